// Cashier shifts in the browser on the restaurant sample shop with shifts on: the login asks to
// open a shift, two bills are paid (cash and transfer) on the payment screen, a cash-out is
// written through "💵 Thu chi", the panel shows the shift, the close counts the drawer short
// and asks a reason, and the till's own print loop prints the shift report. Then over HTTP: the next
// opening proposes the cash left, the cash book and the audit hold the vouchers and the close,
// and payment is refused until a shift is open again. Every text of these dialogs has its
// translations.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Server, addUsers, collectTexts, errorsBesidesLogout, launchBrowser, loginAs, newPage, openApp, recordPrinting, untranslated, waitFor } from './harness.mjs';

let server;
let browser;
before(async () => {
  server = await Server.start({ edition: 'restaurant', prepare: (db) => addUsers(db, [{ username: 'thu', name: 'Thu Ngân Hai', role: 'cashier' }]) });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const today = () => {
  const d = new Date();
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
};

test('typed money reads as the cashier means it', async () => {
  const p = await newPage(browser);
  await openApp(p, server);
  const cases = [
    ['50k', 50000],
    [' 1,5tr ', 1500000],
    ['1.200.000', 1200000],
    ['500K', 500000],
    ['', 0],
    ['abc', 0],
    ['xk', 0],
    ['2.5k', 2500],
  ];
  for (const [text, want] of cases) assert.equal(await p.evaluate((t) => moneyIn(t), text), want, JSON.stringify(text));
  await p.context().close();
});

test('a shift from the login question to the close with a short count', async () => {
  const texts = new Set();
  const take = async (pg) => (await collectTexts(pg)).forEach((t) => texts.add(t));
  for (const size of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const p = await newPage(browser, { viewport: size });
    await openApp(p, server);
    await loginAs(p);
    await p.waitForSelector('#sh-cash');
    await take(p);
    assert.equal(await p.inputValue('#sh-cash'), '0');
    await p.evaluate(() => closeModals());
    assert.deepEqual(p.errors, []);
    await p.context().close();
  }

  const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
  await openApp(p, server);
  await loginAs(p);
  await recordPrinting(p);
  await p.waitForSelector('#sh-cash');
  await p.fill('#sh-cash', '500k');
  await p.click('#sh-open');
  await waitFor(() => p.evaluate(() => !!(SH && SH.mine)), 'the open shift');
  assert.equal(await p.evaluate(() => SH.mine.shift.openCash), 500000);
  await waitFor(() => p.isVisible('#sh-badge'), 'the shift badge');
  assert.match(await p.textContent('#sh-badge'), /Ca \d\d:\d\d/);

  // Two bills on the payment screen: 2 Coca paid in cash (50,000 given), 1 Coca by transfer.
  const token = await server.login();
  const payOnScreen = async (tableId, qty, method, quick) => {
    await p.evaluate(({ tableId, qty }) => act('order.add', { tableId, itemId: 38, qty }), { tableId, qty });
    await p.evaluate((id) => openPay(id), tableId);
    await p.waitForSelector('#pay-root .paybox');
    await p.click('[data-m="' + method + '"]');
    if (quick) await p.click('[data-cash="' + quick + '"]');
    await p.click('.payfoot [data-confirm="0"]');
    await p.waitForSelector('#pay-root', { state: 'detached' });
  };
  await payOnScreen(3, 2, 'cash', 50000);
  await payOnScreen(4, 1, 'transfer');
  const shiftId = await p.evaluate(() => SH.mine.shift.id);
  const bills = ((await server.call('/api/invoices', undefined, token)).body.invoices || []).filter((i) => i.shiftId === shiftId);
  assert.deepEqual(bills.map((i) => i.total + ' ' + i.change).sort(), ['20000 0', '40000 10000']);

  // A cash-out for ice through the top bar.
  await p.click('#tb-cash');
  await p.waitForSelector('#cm-amt');
  await take(p);
  await p.click('#cm-cats button:has-text("Tiền đá")');
  await p.fill('#cm-amt', '20k');
  await p.uncheck('#cm-print');
  await p.click('#cm-save');
  await waitFor(async () => (await p.textContent('#cm-list')).includes('PC000001'), 'the voucher in the list');
  assert.match(await p.textContent('#toast'), /Đã lưu PC000001 · 20\.000/);
  await take(p);
  await p.evaluate(() => closeModals());

  // The panel: bills, vouchers and the expected cash.
  await p.click('#sh-badge');
  await p.waitForSelector('#sh-close');
  const panel = await p.textContent('.modal');
  assert.match(panel, /Số hóa đơn\s*2/);
  assert.match(panel, /Tiền mặt phải có trong két\s*520\.000/);
  assert.match(panel, /PC000001\s*Chi: Tiền đá/);
  await take(p);

  // The close: notes first, then a typed total 60,000 short.
  await p.click('#sh-close');
  await p.waitForSelector('#sc-total');
  await p.fill('[data-d="500000"]', '3');
  await p.fill('[data-d="10000"]', '2');
  assert.equal(await p.textContent('#sc-counted'), '1.520.000');
  await p.fill('#sc-total', '460.000');
  assert.equal(await p.inputValue('[data-d="500000"]'), '');
  assert.equal(await p.textContent('#sc-counted'), '460.000');
  assert.equal(await p.textContent('#sc-diff'), '-60.000 (thiếu)');
  assert.equal(await p.isVisible('#sc-must'), true);
  assert.equal(await p.textContent('#sc-must'), '(bắt buộc vì lệch ≥ 50.000)');
  await take(p);
  await p.click('#sc-ok');
  await waitFor(async () => (await p.textContent('#toast')).includes('Tiền để lại không được lớn hơn tiền đếm'), 'the leave check');
  await p.fill('#sc-leave', '300.000');
  await p.click('#sc-ok');
  await waitFor(async () => (await p.textContent('#toast')).includes('Chênh lệch -60.000 đ: nhập lý do trước khi chốt ca'), 'the reason asked');
  assert.equal(await p.isVisible('#sc-total'), true, 'a refused close keeps the dialog');
  await p.fill('#sc-note', 'thối nhầm <b>x</b>');
  await p.click('#sc-ok');
  await p.waitForSelector('#rd-diff');
  assert.equal(await p.textContent('#rd-diff'), '-60.000');
  assert.match(await p.textContent('.modal'), /Để lại két\s*300\.000\s*·\s*Nộp chủ\s*160\.000/);
  await take(p);
  await p.click('.modal [data-close]');
  await waitFor(() => p.evaluate(() => !!(SH && !SH.mine)), 'the shift gone from the till');
  // The two refused closes answer 400, which the browser reports on its console.
  assert.deepEqual(p.errors.filter((e) => !e.includes('the server responded with a status of 400 ')), []);

  // Every text these dialogs showed has its four translations.
  assert.deepEqual(await untranslated(p, [...texts]), []);

  // The till's print loop claims the shift report, draws it and confirms it.
  await waitFor(() => p.evaluate(() => DRAWN.some((d) => d.kind === 'shift')), 'the shift report drawn');
  await waitFor(async () => ((await server.call('/api/state', undefined, token)).body.pendingJobs || 0) === 0, 'the shift report confirmed');
  const report = await p.evaluate(() => DRAWN.find((d) => d.kind === 'shift'));
  assert.ok(report.lines.some((l) => l.name === 'CHÊNH LỆCH' && l.amount === -60000));
  assert.equal(report.note, 'thối nhầm <b>x</b>');
  assert.ok(report.h > 200, 'a picture with content');

  // Over HTTP: the next opening proposes what was left; the books hold the voucher and the close.
  const till = await p.evaluate(() => KET);
  const sit = await server.call('/api/shift?till=' + encodeURIComponent(till), undefined, token);
  assert.equal(sit.body.leave, 300000);
  assert.equal(sit.body.leaveBy, 'Quản lý');
  const book = await server.call('/api/cashbook?from=' + today() + '&to=' + today(), undefined, token);
  assert.deepEqual(book.body.map((m) => m.no + ' ' + m.cat + ' ' + m.amount), ['PC000001 Tiền đá 20000']);
  const audit = await server.call('/api/audit?from=' + today() + '&to=' + today(), undefined, token);
  const ca = audit.body.filter((e) => e.kind === 'ca').map((e) => e.content);
  assert.equal(ca.length, 3);
  assert.match(ca[0], /^Mở ca tại .+, tiền đầu ca 500\.000$/);
  assert.equal(ca[1], 'Phiếu chi PC000001 20.000: Tiền đá');
  assert.equal(ca[2], 'Chốt ca: phải có 520.000, đếm 460.000, chênh -60.000, để lại 300.000, nộp 160.000');
  await server.call('/api/action', { type: 'order.add', tableId: 5, itemId: 38, qty: 1, till: till }, token);
  const refused = await server.call('/api/action', { type: 'order.pay', tableId: 5, till: till }, token);
  assert.equal(refused.status, 400);
  assert.match(refused.body.error, /^Chưa mở ca thu ngân trên máy này/);
  const tillLess = await server.call('/api/action', { type: 'order.pay', tableId: 5 }, token);
  assert.match(tillLess.body.error, /^Chưa mở ca thu ngân trên máy này/);
  await p.context().close();
});

test('another cashier on the same browser takes the shift over; another browser cannot', async () => {
  const p = await newPage(browser, { viewport: { width: 390, height: 844 } });
  await openApp(p, server);
  await loginAs(p);
  await p.waitForSelector('#sh-cash');
  await p.fill('#sh-cash', '300.000');
  await p.click('#sh-open');
  await waitFor(() => p.evaluate(() => !!(SH && SH.mine)), 'the open shift');
  const { till, id } = await p.evaluate(() => ({ till: KET, id: SH.mine.shift.id }));

  // A browser elsewhere naming this till gets neither the figures nor the close.
  const other = await server.login({ username: 'thu', password: 'pelto' });
  const peek = await server.call('/api/shift?till=' + encodeURIComponent(till) + '&id=' + id, undefined, other);
  assert.equal(peek.body.view, undefined);
  assert.equal(peek.body.other.id, id);
  const grab = await server.call('/api/action', { type: 'shift.close', id: id, till: till, data: { counted: 0, note: 'x' } }, other);
  assert.equal(grab.body.error, 'Chỉ chốt được ca của mình (hoặc nhận ca trên cùng máy)');

  // On the same browser the next cashier takes it over and opens with the cash just left.
  await p.evaluate(() => logout());
  await loginAs(p, { username: 'thu', password: 'pelto' });
  // The login question comes once per page load; the badge offers the shift.
  await waitFor(async () => (await p.textContent('#tb-shift')).includes('Mở ca'), 'the badge of a till without my shift');
  await p.click('#sh-badge');
  await p.waitForSelector('#sh-take');
  await p.click('#sh-take');
  await p.waitForSelector('#sc-total');
  await p.fill('#sc-total', '300k');
  await p.click('#sc-ok');
  await p.waitForSelector('#rd-diff');
  await p.click('.modal [data-close]');
  await p.waitForSelector('#sh-cash');
  assert.equal(await p.inputValue('#sh-cash'), '300.000');
  assert.deepEqual(errorsBesidesLogout(p), []);
  await p.context().close();
});
