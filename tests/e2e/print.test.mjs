// Tickets and the print loop in the real page of the restaurant edition: kitchen tickets and a
// pre-bill queued by actions over HTTP are claimed, drawn and confirmed by the page's own loop;
// a ticket that could not be drawn or sent stays queued and the page says so once; and the
// drawing operations of each kind of ticket, as data.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import jsQR from 'jsqr';
import { Server, launchBrowser, loginAs, newPage, openApp, recordPrinting, waitFor } from './harness.mjs';

const TABLE = 3; // "Bàn 1" of the sample restaurant
let server;
let browser;
let page;
let token;

before(async () => {
  server = await Server.start({
    edition: 'restaurant',
    prepare: (db) => {
      Object.assign(db.settings, { bankBin: '970436', bankAcc: '1012345678', bankOwner: 'QUAN NGON', autoPrintKitchen: true });
      const ks = db.settings.kitchens;
      ks.find((k) => k.id === 'bar').mode = 'off';
      ks.push({ ...ks[0], id: 'nuong', name: 'Lò nướng', mode: 'lan', ip: '127.0.0.1', port: 9 });
      const beef = db.items.find((i) => i.id === 33);
      const cat = { ...db.categories.find((c) => c.id === beef.catId), id: 900, name: 'Đồ nướng', stations: ['nuong'] };
      db.categories.push(cat);
      db.items.push({ ...beef, id: 901, name: 'Sườn nướng', catId: 900 });
    },
  });
  token = await server.login();
  browser = await launchBrowser();
  page = await newPage(browser);
  await openApp(page, server);
  await loginAs(page);
  await recordPrinting(page);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const act = (type, body) => server.act(token, type, body);
const pending = () => server.pendingJobs(token);

describe('the print loop', () => {
  test('kitchen tickets and a pre-bill are claimed, drawn, printed and confirmed', async () => {
    await act('order.open', { tableId: TABLE, guests: 2 });
    await act('order.add', { tableId: TABLE, itemId: 33, qty: 1, note: '<b>Ít cay</b>' });
    await act('order.add', { tableId: TABLE, itemId: 40, qty: 2, size: 'L' });
    await act('order.send', { tableId: TABLE });
    await act('order.bill', { tableId: TABLE, paper: '58' });
    await waitFor(async () => (await pending()) === 0, 'every job confirmed', 15000);
    const got = await page.evaluate(() => ({ printed: window.PRINTED, drawn: window.DRAWN, failed: Object.keys(JOBFAIL) }));
    // The bar prints nowhere ("off"): its ticket is confirmed without a drawing.
    assert.deepEqual(got.drawn.map((d) => d.kind + ' ' + d.station + ' ' + d.w), ['kitchen bep 576', 'bill bill 384']);
    assert.ok(got.drawn.every((d) => d.h > 200), 'pictures with content');
    assert.equal(got.printed.length, 2);
    assert.match(got.printed[0], /size:80mm auto/);
    assert.match(got.printed[0], /width:72mm/);
    assert.match(got.printed[1], /size:58mm auto/);
    assert.match(got.printed[1], /width:48mm/);
    for (const p of got.printed) assert.match(p, /<img src="data:image\/png;base64,/);
    assert.deepEqual(got.failed, []);
  });

  test('a ticket taller than the browser can draw stays queued, and the page says so once', async () => {
    const before = await pending();
    await page.evaluate(() => (TICKET_MAX_H = 100));
    await act('order.add', { tableId: TABLE, itemId: 33, qty: 1 });
    await act('order.send', { tableId: TABLE });
    const toast = await waitFor(() => page.textContent('#toast').then((t) => (t.indexOf('Máy in lỗi') >= 0 ? t : '')), 'the printer warning');
    assert.match(toast, /⚠ Máy in lỗi: Phiếu quá dài, trình duyệt không vẽ được \(\d+ điểm ảnh\) – phiếu sẽ tự in lại khi máy in hoạt động/);
    // Checked before the limit returns: the next claim of the loop would print the ticket.
    assert.equal(await pending(), before + 1, 'the ticket is still queued');
    assert.equal(await page.evaluate(() => Object.keys(JOBFAIL).length), 1);
    await waitFor(() => page.isVisible('#prn-warn'), 'the warning of the top bar');
    await page.evaluate(() => (TICKET_MAX_H = 32000));
  });

  test('a network printer that does not answer fails with a sentence and keeps its ticket', async () => {
    const before = await pending();
    await act('order.add', { tableId: TABLE, itemId: 901, qty: 1 });
    await act('order.send', { tableId: TABLE });
    await waitFor(() => page.textContent('#toast').then((t) => t.indexOf('Không kết nối được máy in 127.0.0.1') >= 0), 'the printer warning', 20000);
    assert.equal(await pending(), before + 1);
  });

  test('what the browser itself cannot draw is refused, not printed blank', async () => {
    const got = await page.evaluate(() => {
      TICKET_MAX_H = 1e9; // past the browser's own limit of the canvas area
      const ops = [];
      for (let i = 0; i < 20000; i++) ops.push({ op: 'text', text: 'dòng ' + i, a: 'l', z: 1 });
      try {
        ticketPNG(renderOps(ops, {}, { paper: '80' }));
        return 'drawn';
      } catch (e) {
        return e.message;
      } finally {
        TICKET_MAX_H = 32000;
      }
    });
    assert.equal(got, 'Trình duyệt không vẽ được phiếu');
  });
});

// Operations as short texts: kind, alignment and content.
function opsText(ops) {
  return ops.map((o) => {
    if (o.op === 'text') return o.a + ' ' + o.text;
    if (o.op === 'lr') return o.l + ' | ' + o.r + (o.strike ? ' ~' : '');
    if (o.op === 'hr') return '---' + (o.dash ? ' dash' : '') + (o.thick ? ' thick' : '') + (o.thin ? ' thin' : '');
    if (o.op === 'note') return '▌' + o.text;
    if (o.op === 'cols') return o.cells.map((c) => c.t + (c.strike ? '~' : '')).join(' ¦ ');
    if (o.op === 'box') return '[' + o.text + '] ' + o.right;
    if (o.op === 'qr') return 'QR ' + o.m.length;
    return o.op;
  });
}

describe('ticket drawing operations', () => {
  const ops = (ticket, settings) =>
    page.evaluate(
      ({ t, st }) => {
        try {
          const r = ticketOps(t, st);
          return { ops: r.ops, style: r.style };
        } catch (e) {
          return { error: e.message };
        }
      },
      { t: ticket, st: settings }
    );
  const base = { shopName: 'Quán <Ngon>', address: '12 Lê Lợi', phone: '0901', paper: '80', billLangs: ['vi'], kitchens: [{ id: 'bep', name: 'Bếp' }] };
  const time = '2026-03-14T19:05:00';
  const opened = '2026-03-14T18:30:00';

  test('a receipt template of one title block prints the block text; a pre-bill its second text', async () => {
    const st = { ...base, templates: { receipt: { style: { scale: 90 }, blocks: [{ t: 'title', a: 'c', text: 'HÓA ĐƠN', text2: 'TẠM TÍNH' }] } } };
    const cases = [
      [{ kind: 'receipt', title: 'Khác' }, st, ['c HÓA ĐƠN']],
      [{ kind: 'bill' }, st, ['c TẠM TÍNH']],
      [{ kind: 'bill' }, { ...base, templates: { receipt: [{ t: 'title' }] } }, ['l PHIẾU TẠM TÍNH']],
      [{ kind: 'receipt', reprint: true }, { ...base, templates: { receipt: [{ t: 'title' }] } }, ['l HÓA ĐƠN THANH TOÁN (IN LẠI)']],
    ];
    for (const [t, s, want] of cases) assert.deepEqual(opsText((await ops(t, s)).ops), want, JSON.stringify(t));
    assert.equal((await ops({ kind: 'bill' }, st)).style.scale, 90);
  });

  test('a template that cannot be read is the basic preset of its kind', async () => {
    for (const bad of [null, 'x', { blocks: [] }, { blocks: [{ nope: 1 }] }, []]) {
      const r = await ops({ kind: 'kitchen', station: 'bep', title: 'PHIẾU BẾP', table: 'Bàn 1', time, staff: 'An', lines: [] }, { ...base, templates: { kitchen: bad } });
      assert.deepEqual(opsText(r.ops).slice(0, 2), ['c PHIẾU BẾP', 'c Bàn 1'], JSON.stringify(bad));
      assert.deepEqual(r.style, { font: 'Arial', scale: 100, gap: 100, margin: 6 });
    }
  });

  test('a kitchen ticket: pieces and copies, cancel and edit lines, notes as typed', async () => {
    const t = {
      kind: 'kitchen', station: 'bep', title: 'PHIẾU BẾP', table: 'Bàn 1', area: 'Tầng 1', staff: 'An', time, part: 2, parts: 3, copy: 1, copyOf: 2,
      orderNote: 'Khách <VIP>',
      lines: [
        { name: 'Bò lúc lắc', qty: 1, note: '<img src=x onerror=alert(1)>' },
        { name: 'Phở bò', qty: 2, cancel: true, note: 'Khách đổi ý' },
        { name: 'Cơm chiên', qty: 1.5, edit: true, note: 'Ít mặn' },
      ],
    };
    const r = await ops(t, base);
    assert.deepEqual(opsText(r.ops), [
      'c PHIẾU BẾP', 'c Phiếu 2/3 · Liên 1/2', 'c Bàn 1 - Tầng 1', '19:05 14/03/2026 | An', '---',
      '▌GHI CHÚ BÀN: Khách <VIP>', 'l 1 x Bò lúc lắc', '▌→ <img src=x onerror=alert(1)>',
      'l [HỦY] 2 x Phở bò', '▌→ Khách đổi ý', 'l [SỬA GHI CHÚ] 1,5 x Cơm chiên', '▌→ Ít mặn', '---',
    ]);
  });

  test('a pre-bill with a recorded transfer asks for what is still due', async () => {
    const t = {
      kind: 'bill', station: 'bill', table: 'Bàn 1', area: 'Tầng 1', staff: 'An', time, openedAt: opened, invoiceNo: 'HD000125', payCode: 'HD000125',
      lines: [{ name: 'Lẩu thái', qty: 1, price: 500000, amount: 500000 }], subtotal: 500000, total: 500000,
      pays: [{ method: 'transfer', amount: 200000 }],
    };
    const st = { ...base, bankBin: '970436', bankAcc: '1012345678', bankOwner: 'QUAN NGON',
      templates: { receipt: [{ t: 'total' }, { t: 'qr', a: 'c' }] } };
    const r = await ops(t, st);
    const text = opsText(r.ops);
    assert.match(text[3], /^QR \d+$/);
    text[3] = 'QR';
    assert.deepEqual(text, ['TỔNG CỘNG | 500.000', 'Đã nhận chuyển khoản | -200.000', 'Còn phải trả | 300.000', 'QR', 'c Vietcombank - 1012345678 - QUAN NGON']);
    const m = r.ops[3].m;
    const px = new Uint8ClampedArray((m.length + 8) ** 2 * 16 * 4).fill(255);
    const n = (m.length + 8) * 4;
    m.forEach((row, y) => row.forEach((dark, x) => {
      if (!dark) return;
      for (let a = 0; a < 4; a++) for (let b = 0; b < 4; b++) px.fill(0, (((y + 4) * 4 + a) * n + (x + 4) * 4 + b) * 4, (((y + 4) * 4 + a) * n + (x + 4) * 4 + b) * 4 + 3);
    }));
    const code = jsQR(px, n, n);
    assert.ok(code, 'the ticket QR decodes');
    assert.match(code.data, /5406300000/, 'the amount due');
    assert.match(code.data, /0812Ban 1 HD000125|HD000125/, 'the bill number');
  });

  test('a receipt: the basic preset from the shop name to the change', async () => {
    const t = {
      kind: 'receipt', station: 'bill', table: 'Bàn 1', area: 'Tầng 1', staff: 'An', time, openedAt: opened, invoiceNo: 'HD000126', guests: 2,
      lines: [
        { name: 'Cà phê sữa (L)', qty: 2, price: 35000, amount: 70000, disc: 7000, discPct: 10, note: '50% đường' },
        { name: 'Bò lúc lắc', qty: 1, price: 150000, amount: 150000 },
      ],
      subtotal: 220000, discount: 17000, service: 10150, servicePct: 5, vat: 17000, vatPct: 8,
      vatLines: [{ rate: 8, base: 150000, amount: 12000 }, { rate: 10, base: 50000, amount: 5000 }],
      promos: [{ id: 1, name: 'Giờ vàng', amount: 10000 }], total: 230150, method: 'cash', received: 250000, change: 19850,
    };
    const r = await ops(t, { ...base, footer: 'Cảm ơn quý khách', bankInfo: 'VCB 1012345678\nQUAN NGON' });
    assert.deepEqual(opsText(r.ops), [
      'c Quán <Ngon>', 'c 12 Lê Lợi', 'c ĐT: 0901', '---', 'c HÓA ĐƠN THANH TOÁN', 'c Số: HD000126', 'l Bàn: Bàn 1 (Tầng 1)',
      'l Giờ vào: 18:30 14/03/2026', 'l Giờ ra: 19:05 14/03/2026', 'l Thu ngân: An', '---',
      'Món | Thành tiền', '---',
      'l Cà phê sữa (L)', '2 x 35.000 | 70.000 ~', '   Giảm 10% | 63.000', 'l * 50% đường',
      'l Bò lúc lắc', '1 x 150.000 | 150.000', '---',
      'Tạm tính | 220.000', 'Giảm giá | -17.000', 'KM: Giờ vàng | -10.000', 'Phí dịch vụ (5%) | 10.150',
      'VAT 8% | 12.000', 'VAT 10% | 5.000', 'TỔNG CỘNG | 230.150', 'Hình thức | Tiền mặt', 'Khách đưa | 250.000', 'Trả lại | 19.850', '---',
      'c VCB 1012345678', 'c QUAN NGON', 'c Cảm ơn quý khách',
    ]);
  });

  test('column layouts, the table box and the split VAT', async () => {
    const t = {
      kind: 'bill', station: 'bill', table: 'Bàn 1', area: 'Tầng 1', staff: 'An', time,
      lines: [{ name: 'Trà đào', unit: 'ly', qty: 3, price: 30000, amount: 90000, disc: 9000 }], subtotal: 90000, discount: 9000, vat: 6480, vatPct: 8,
    };
    const st = { ...base, templates: { receipt: { blocks: [
      { t: 'tableBox', right: 'title' }, { t: 'items', layout: 'B', head: true, sep: true }, { t: 'discount', pct: true }, { t: 'vat', split: true }, { t: 'totalQty', a: 'c' },
    ] } } };
    assert.deepEqual(opsText((await ops(t, st)).ops), [
      '[BÀN 1] PHIẾU TẠM TÍNH', 'Mặt hàng ¦ ĐVT ¦ SL ¦ Giá ¦ T tiền', '--- thick', 'Trà đào ¦ ly ¦ 3 ¦ 30.000 ¦ 90.000~',
      '   Giảm giá ¦  ¦  ¦  ¦ 81.000', '--- thin', 'Giảm giá 10% | -9.000', 'Tiền thuế GTGT | 6.480', 'Thuế GTGT (8%) | 6.480', 'c Tổng số lượng: 3',
    ]);
  });

  test('shift reports in their fixed layout; cash slips from the cash book', async () => {
    const shift = {
      kind: 'shift', station: 'bill', title: 'PHIẾU CHỐT CA', table: 'Lan', area: 'Quầy 1', staff: 'Quản lý', time, openedAt: opened, orderNote: 'Thiếu 5 nghìn',
      lines: [{ name: 'TIỀN MẶT', note: 'h' }, { name: 'Số hóa đơn', qty: 12, note: 'n' }, { name: 'CHÊNH LỆCH', price: 5000 }, { name: 'Tiền lẻ', price: 2000, note: 'm' }],
    };
    const r = await ops(shift, base);
    assert.deepEqual(opsText(r.ops), [
      'c Quán <Ngon>', 'c PHIẾU CHỐT CA', 'Thu ngân | Lan', 'Máy | Quầy 1', 'Mở ca | 18:30 14/03/2026', 'Chốt ca | 19:05 14/03/2026', 'Người chốt | Quản lý',
      '--- dash', 'l TIỀN MẶT', 'Số hóa đơn | 12', 'CHÊNH LỆCH | +5.000', 'Tiền lẻ | 2.000', '--- dash', 'l Ghi chú: Thiếu 5 nghìn', '---', 'Người giao | Người nhận', 'l  ', 'l  ', 'l  ',
    ]);
    assert.ok(r.ops[10].b && !r.ops[9].b && r.ops[11].z === 0.9);
    const cash = { kind: 'cash', station: 'bill', title: 'PHIẾU CHI', invoiceNo: 'PC000007', staff: 'Lan', time, total: 50000, lines: [{ name: 'Mua đá', amount: 50000, note: 'Đá <viên>' }] };
    assert.deepEqual(opsText((await ops(cash, base)).ops), [
      'c Quán <Ngon>', 'c PHIẾU CHI', 'Số phiếu | PC000007', 'Thời gian | 19:05 14/03/2026', 'Người lập | Lan', '--- thin',
      'Lý do | Mua đá', 'l Nội dung: Đá <viên>', 'SỐ TIỀN | 50.000 đ', '---', 'Người lập | Người nhận', 'l  ', 'l  ', 'l  ',
    ]);
  });

  test('languages: a kitchen in its own, bills in the shop bill languages, two of them side by side', async () => {
    const got = await page.evaluate(async (st) => {
      await loadLangs(['ko', 'en']);
      const bill = { kind: 'bill', station: 'bill', total: 1000, lines: [] };
      const one = { ...st, templates: { receipt: [{ t: 'total' }] } };
      return {
        langs: [
          ticketLangs({ kind: 'kitchen', station: 'bep' }, { kitchens: [{ id: 'bep', lang: 'en' }] }),
          ticketLangs({ kind: 'test', station: 'x' }, st),
          ticketLangs(bill, { billLangs: [] }),
          ticketLangs(bill, { billLangs: ['vi', 'ko'] }),
        ],
        vi: ticketOps(bill, { ...one, billLangs: ['vi'] }).ops[0].l,
        viko: ticketOps(bill, { ...one, billLangs: ['vi', 'ko'] }).ops[0].l,
        en: ticketOps(bill, { ...one, billLangs: ['en'] }).ops[0].l,
        ko: tr('TỔNG CỘNG', 'ko'),
      };
    }, base);
    assert.deepEqual(got.langs, [['en'], ['vi'], ['vi'], ['vi', 'ko']]);
    assert.equal(got.vi, 'TỔNG CỘNG');
    assert.notEqual(got.ko, 'TỔNG CỘNG');
    assert.equal(got.viko, 'TỔNG CỘNG / ' + got.ko);
    assert.equal(got.en, 'TOTAL');
  });

  test('geometry: 384 pixels on 58 mm paper, 576 on 80 mm, a taller picture for more lines', async () => {
    const got = await page.evaluate(() => {
      const ops = (n) => Array.from({ length: n }, (_, i) => ({ op: 'text', text: 'Dòng ' + i, a: 'l', z: 1 }));
      const a = renderOps(ops(5), {}, { paper: '58' });
      const b = renderOps(ops(5), {}, { paper: '80' });
      const c = renderOps(ops(10), { gap: 100, scale: 100, margin: 6 }, { paper: '80' });
      return [a.width, b.width, b.height, c.height];
    });
    assert.deepEqual(got.slice(0, 2), [384, 576]);
    // 5 lines of round(25 × 1.3) pixels, the margin twice and 30 below.
    assert.equal(got[2], 6 + 5 * 33 + 6 + 30);
    assert.equal(got[3] - got[2], 5 * 33);
  });
});
