// The client's own helpers and the translation engine, run in the real page (the older script
// forms the start page loads) through page.evaluate. Dictionaries here are small ones of the
// test's own, so the cases do not depend on the wording of the shipped ones.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Server, launchBrowser, newPage, openApp } from './harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await Server.start();
  browser = await launchBrowser();
  page = await newPage(browser);
  await openApp(page, server);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const run = (fn, arg) => page.evaluate(fn, arg);

describe('number and text helpers', () => {
  test('quantity and money fields read the Vietnamese way', async () => {
    const got = await run(() => ({
      qty: ['0,8', '0.8', '1.000,5', '1.234.5', '2', ' 3 ', '', 'abc', '-1,5'].map(qtyVal),
      num: ['1.200.000', '12,5', '', 'x', '150.000', '-20.000'].map(numVal),
    }));
    assert.deepEqual(got.qty, [0.8, 0.8, 1000.5, 1234.5, 2, 3, 0, 0, -1.5]);
    assert.deepEqual(got.num, [1200000, 12.5, 0, 0, 150000, -20000]);
  });

  test('money, quantities and escapes', async () => {
    const got = await run(() => ({
      money: [0, 999, 1000, 1234567, -1500, 2.5, -2.5, 1e12].map(money),
      qty: [2, 0.5, 1.23456, 10, 0.1 + 0.2].map(qtyFmt),
      esc: esc(`<b a="x">'&`),
      escNull: esc(null),
    }));
    assert.deepEqual(got.money, ['0', '999', '1.000', '1.234.567', '-1.500', '3', '-3', '1.000.000.000.000']);
    assert.deepEqual(got.qty, ['2', '0,5', '1,235', '10', '0,3']);
    assert.equal(got.esc, '&lt;b a=&quot;x&quot;&gt;&#39;&amp;');
    assert.equal(got.escNull, '');
  });

  test('clock texts follow the shop clock, durations the minute format', async () => {
    const got = await run(() => {
      const saved = S;
      const out = {};
      const at = [new Date(2024, 0, 5, 9, 5), new Date(2024, 0, 5, 13, 30), new Date(2024, 0, 5, 0, 10), new Date(2024, 0, 5, 12, 0)];
      S = { clock: '24' };
      out.h24 = at.map(fmtHM);
      out.t24 = fmtTime(at[0]);
      S = { clock: '12' };
      out.h12 = at.map(fmtHM);
      out.t12 = fmtTime(at[1]);
      out.zero = [fmtTime('0001-01-01T00:00:00Z'), fmtHM(''), fmtTime('junk')];
      S = saved;
      out.dur = [0, 45, 60, 61, 150, 600].map(fmtDur);
      out.day = dstr(new Date(2024, 1, 29, 23, 59));
      return out;
    });
    assert.deepEqual(got.h24, ['09:05', '13:30', '00:10', '12:00']);
    assert.equal(got.t24, '09:05 05/01/2024');
    assert.deepEqual(got.h12, ['9:05 AM', '1:30 PM', '12:10 AM', '12:00 PM']);
    assert.equal(got.t12, '1:30 PM 05/01/2024');
    assert.deepEqual(got.zero, ['', '', '']);
    assert.deepEqual(got.dur, ['0p', '45p', '1g', '1g01p', '2g30p', '10g']);
    assert.equal(got.day, '2024-02-29');
  });

  test('payment texts, transfer texts and letters', async () => {
    const got = await run(() => {
      const one = { method: 'transfer', total: 120000 };
      const none = { total: 50000 };
      const two = { total: 120000, payments: [{ method: 'cash', amount: 50000 }, { method: 'transfer', amount: 70000 }], change: 20000, received: 999 };
      return {
        text: [payText(one), payText(none), payText(two)],
        rows: payRowsOf(none),
        cash: [cashGiven(two), cashGiven({ received: 200000 })],
        due: [ticketDue({ total: 100000, payments: [{ amount: 30000 }] }), ticketDue({ total: 100000, payments: [{ amount: 150000 }] })],
        qr: [qrMsg('Bàn 1'), qrMsg('Phòng VIP có tên rất là dài', 'HD000123'), qrMsg('Bàn 1', 7)],
        ticket: [ticketQrMsg({ payCode: 'QR12', invoiceNo: 'HD1' }), ticketQrMsg({ invoiceNo: 'HD1' }), ticketQrMsg({ table: 'Phòng 2' })],
        letters: ['123', 'Bàn', '合计', '— 5%', ''].map(hasLetter),
      };
    });
    assert.deepEqual(got.text, ['Chuyển khoản', 'Tiền mặt', 'Tiền mặt 50.000 + Chuyển khoản 70.000']);
    assert.deepEqual(got.rows, [{ name: 'Tiền mặt', amount: 50000 }]);
    assert.deepEqual(got.cash, [70000, 200000]);
    assert.deepEqual(got.due, [70000, 0]);
    assert.equal(got.qr[0], 'Bàn 1');
    assert.equal(got.qr[1], 'Phòng VIP có tên HD000123');
    assert.ok(got.qr[1].length <= 25);
    assert.equal(got.qr[2], 'Bàn 1 7');
    assert.deepEqual(got.ticket, ['QR12', 'HD1', 'Ban Phòng 2']);
    assert.deepEqual(got.letters, [false, true, true, false, false]);
  });
});

describe('messages and dialogs', () => {
  test('messages show their text as text, count repeats and keep at most three', async () => {
    const got = await run(() => {
      document.getElementById('toast').innerHTML = '';
      toasts.splice(0).forEach((t) => clearTimeout(t.timer));
      toast('<img src=x onerror="window.__hit=1">Lỗi', true);
      toast('<img src=x onerror="window.__hit=1">Lỗi', true);
      toast('A');
      toast('B');
      toast('C');
      const els = Array.from(document.querySelectorAll('#toast .toast-msg'));
      return { texts: els.map((e) => e.textContent), imgs: document.querySelectorAll('#toast img').length };
    });
    assert.deepEqual(got.texts, ['A', 'B', 'C']);
    assert.equal(got.imgs, 0);
    const repeat = await run(() => {
      toast('Đã lưu');
      toast('Đã lưu');
      toast('Đã lưu');
      return Array.from(document.querySelectorAll('#toast .toast-msg')).pop().textContent;
    });
    assert.equal(repeat, 'Đã lưu (×3)');
    assert.equal(await run(() => window.__hit), undefined);
  });

  test('confirm and prompt dialogs answer and show their texts as text', async () => {
    const yes = run(() => confirmBox('<b>T</b>', '<i>xoá?</i>', 'Xóa', true));
    await page.waitForSelector('#cf-ok');
    assert.equal(await page.textContent('.modal .msg'), '<i>xoá?</i>');
    assert.equal(await page.textContent('.modal .mh h3'), '<b>T</b>');
    assert.match(await page.getAttribute('#cf-ok', 'class'), /danger/);
    await page.click('#cf-ok');
    assert.equal(await yes, true);

    const no = run(() => confirmBox('Hỏi', 'Tiếp tục?'));
    await page.waitForSelector('#cf-ok');
    assert.equal(await page.textContent('#cf-ok'), 'Đồng ý');
    await page.click('.modal [data-close].btn');
    assert.equal(await no, false);

    const typed = run(() => promptBox('Tên', '<u>Tên bàn</u>', 'Bàn 1'));
    await page.waitForSelector('#pb-in');
    assert.equal(await page.textContent('.pb-label'), '<u>Tên bàn</u>');
    assert.equal(await page.textContent('#pb-ok'), 'Lưu');
    await page.fill('#pb-in', 'Bàn 2');
    await page.press('#pb-in', 'Enter');
    assert.equal(await typed, 'Bàn 2');

    const dropped = run(() => promptBox('Tên', 'Tên bàn'));
    await page.waitForSelector('#pb-in');
    await page.mouse.click(5, 5); // the dimmed overlay
    assert.equal(await dropped, null);
    assert.equal(await run(() => modalOpen()), false);
  });
});

test('package alerts warn once before the end and once at the end of a package', async () => {
  const got = await run(() => {
    const saved = S;
    const zero = '0001-01-01T00:00:00Z';
    const ago = (min) => new Date(Date.now() - min * 60000 - 5000).toISOString();
    const line = (id, start, pkg, pkgEnd, extra) => Object.assign({ id, timed: true, start: ago(start), end: zero, pkg, pkgEnd, pauses: [] }, extra);
    S = {
      edition: 'time',
      perms: ['order.add'],
      settings: { time: { warnMin: 5 } },
      tables: [{ id: 1, name: 'Phòng 1' }, { id: 2, name: 'Bida 2' }, { id: 3, name: 'VIP 1' }],
      orders: [
        { id: 10, tableId: 1, lines: [line(1, 61, 60, 'stop')] },
        { id: 11, tableId: 2, lines: [line(2, 57, 60, 'continue', { staff: 'Lan' })] },
        // Paused for 20 minutes: 40 active minutes of 60, no alert yet.
        { id: 12, tableId: 3, lines: [line(3, 60, 60, 'continue', { pauses: [{ from: ago(30), to: ago(10) }] })] },
      ],
    };
    document.getElementById('toast').innerHTML = '';
    toasts.splice(0).forEach((t) => clearTimeout(t.timer));
    pkgAlerts();
    pkgAlerts();
    const texts = Array.from(document.querySelectorAll('#toast .toast-msg')).map((e) => e.textContent);
    S = saved;
    return texts;
  });
  assert.deepEqual(got, ['⏰ Phòng 1: đã hết gói 1g - giờ đã tự dừng', '⏳ Bida 2 · Lan: còn 3p là hết gói 1g']);
});

test('a current engine keeps its flex gaps', async () => {
  assert.equal(await run(() => document.documentElement.classList.contains('nogap')), false);
});

describe('translation engine', () => {
  // Loads a test dictionary for each language and item names for English.
  before(async () => {
    await run(() => {
      setDict('en', {
        'Tổng cộng': 'Total',
        'Bàn {0}': 'Table {0}',
        'Đã gửi {0} món tới {1}': 'Sent {0} items to {1}',
        'Bếp': 'Kitchen',
        'Bán hàng': 'Sales',
        'Giảm giá:': 'Discount:',
        'Cà phê': 'Coffee',
        'Xin chào': 'Hello',
        'Trà': 'Tea',
      });
      setDict('zh', { 'Tổng cộng': '合计', 'Cà phê': '咖啡', 'Trà': '茶', 'Bàn {0}': '{0}号桌' });
      setDict('ja', { 'Cà phê': 'コーヒー', 'Trà': 'お茶' });
      setDict('ko', { 'Tổng cộng': '합계', 'Bò lúc lắc': '소고기 볶음' });
      setNames([{ name: 'Bò lúc lắc', names: { en: 'Shaking beef' } }, { name: 'Trà sữa', names: { en: 'Milk tea', ko: '밀크티' } }], [{ name: 'Đồ uống', names: { en: 'Drinks' } }]);
    });
  });

  test('rules of one text', async () => {
    const cases = [
      ['Tổng cộng: 120.000', 'en', 'Total: 120.000'],
      ['Bàn 12', 'en', 'Table 12'],
      ['Đã gửi 2 món tới Bếp', 'en', 'Sent 2 items to Kitchen'],
      ['Đã gửi 2 món tới Quầy Nam', 'en', 'Sent 2 items to Quầy Nam'],
      ['Trà sữa (L)', 'en', 'Milk tea (L)'],
      ['Trà sữa', 'en', 'Milk tea'],
      ['Đồ uống', 'en', 'Drinks'],
      ['Bò lúc lắc', 'en', 'Shaking beef'],
      ['🍽️ Bán hàng', 'en', '🍽️ Sales'],
      ['Bán hàng!', 'en', 'Sales!'],
      ['  Bán hàng  ', 'en', '  Sales  '],
      ['Giảm giá: 10%', 'en', 'Discount: 10%'],
      ['Tổng cộng: Bò kho', 'en', 'Tổng cộng: Bò kho'],
      ['Bán hàng · Bếp', 'en', 'Sales · Kitchen'],
      ['Bán hàng · ABC', 'en', 'Sales · ABC'],
      ['Bán hàng · Bò kho', 'en', 'Bán hàng · Bò kho'],
      ['Bàn 1\nTổng cộng: 5', 'en', 'Table 1\nTotal: 5'],
      ['Không có trong từ điển', 'en', 'Không có trong từ điển'],
      ['12:30', 'en', '12:30'],
      ['Tổng cộng: 50', 'zh', '合计：50'],
      ['Bàn 3', 'zh', '3号桌'],
      ['Cà phê, Trà', 'zh', '咖啡、茶'],
      ['Cà phê, Trà', 'ja', 'コーヒー、お茶'],
      ['Cà phê, Trà', 'en', 'Coffee, Tea'],
      ['Tổng cộng', 'vi', 'Tổng cộng'],
    ];
    const got = await run((cs) => cs.map(([t, c]) => tr(t, c)), cases);
    assert.deepEqual(got, cases.map((c) => c[2]));
  });

  test('bilingual print texts', async () => {
    const cases = [
      ['Tổng cộng: 100.000', ['vi', 'ko'], 'Tổng cộng / 합계: 100.000'],
      ['Tổng cộng: 100.000', ['ko'], '합계: 100.000'],
      ['Bò lúc lắc', ['vi', 'ko'], 'Bò lúc lắc / 소고기 볶음'],
      ['Trà sữa', ['vi', 'en'], 'Trà sữa / Milk tea'],
      ['Tổng cộng:', ['vi', 'en'], 'Tổng cộng / Total:'],
      ['Không dịch', ['vi', 'en'], 'Không dịch'],
      ['12.000', ['vi', 'ko'], '12.000'],
    ];
    const got = await run((cs) => cs.map(([t, c]) => trBi(t, c)), cases);
    assert.deepEqual(got, cases.map((c) => c[2]));
  });

  test('printed documents are translated outside the parts marked not to be', async () => {
    const html = await run(() =>
      trHTML('<html><body><p>Tổng cộng: 5</p><p data-notr>Tổng cộng</p><script>var x = "Tổng cộng";</script></body></html>', ['vi', 'ko'])
    );
    assert.match(html, /^<!DOCTYPE html>/);
    assert.match(html, /<p>Tổng cộng \/ 합계: 5<\/p>/);
    assert.match(html, /<p data-notr="">Tổng cộng<\/p>/);
    assert.match(html, /var x = "Tổng cộng";/);
    assert.equal(await run(() => trHTML('<p>Tổng cộng</p>', ['vi'])), '<p>Tổng cộng</p>');
  });

  test('the page is translated as it changes, except where marked', async () => {
    const got = await run(async () => {
      LANG = 'en';
      startDomTr();
      const box = document.createElement('div');
      box.innerHTML =
        '<p id="t1">Bán hàng</p><p id="t2" data-notr>Bán hàng</p><input id="t3" placeholder="Tổng cộng" title="Bếp">' +
        '<input id="t4" type="button" value="Xin chào"><textarea id="t5">Bán hàng</textarea><span id="t6" contenteditable="true">Bếp</span>';
      document.body.appendChild(box);
      const tick = () => new Promise((r) => setTimeout(r, 30));
      await tick();
      const first = {
        t1: document.getElementById('t1').textContent,
        t2: document.getElementById('t2').textContent,
        ph: document.getElementById('t3').getAttribute('placeholder'),
        title: document.getElementById('t3').getAttribute('title'),
        btn: document.getElementById('t4').value,
        area: document.getElementById('t5').value,
        edit: document.getElementById('t6').textContent,
      };
      document.getElementById('t1').textContent = 'Bếp';
      document.getElementById('t3').setAttribute('title', 'Tổng cộng');
      await tick();
      const later = { t1: document.getElementById('t1').textContent, title: document.getElementById('t3').getAttribute('title') };
      box.remove();
      LANG = 'vi';
      return { first, later };
    });
    assert.deepEqual(got.first, { t1: 'Sales', t2: 'Bán hàng', ph: 'Total', title: 'Kitchen', btn: 'Hello', area: 'Bán hàng', edit: 'Bếp' });
    assert.deepEqual(got.later, { t1: 'Kitchen', title: 'Total' });
  });

  test('item names follow their edits', async () => {
    const got = await run(() => {
      const before = tr('Bò lúc lắc', 'en');
      setNames([{ name: 'Bò lúc lắc', names: { en: 'Beef cubes' } }], []);
      const afterEdit = tr('Bò lúc lắc', 'en');
      setNames([{ name: 'Bò lúc lắc' }], []);
      return [before, afterEdit, tr('Bò lúc lắc', 'en')];
    });
    assert.deepEqual(got, ['Shaking beef', 'Beef cubes', 'Bò lúc lắc']);
  });
});

test('the page met no script error', () => {
  assert.deepEqual(page.errors, []);
});
