// A table served from the map to the receipt on the restaurant edition's sample shop, at a
// till's and at a phone's size: a waiter orders, sends to the kitchen and prints the pre-bill
// (the page's own print loop prints them); the cashier shows the transfer QR, read back with a
// real decoder, and takes the payment in cash. Plus the screens' own rules: typed names stay text, a refused payment
// keeps the screen, one confirmation is one payment.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Server, addUsers, emvFields, launchBrowser, loginAs, openApp, readQR, recordPrinting, waitFor } from './harness.mjs';

const SIZES = [
  ['till', { width: 1280, height: 800 }],
  ['phone', { width: 390, height: 844 }],
];
const WAITER = { username: 'pv', password: 'pelto' };

let server;
let browser;
let token;

before(async () => {
  server = await Server.start({
    edition: 'restaurant',
    prepare: (db) => {
      addUsers(db, [{ username: 'pv', name: 'Phục vụ Lan', role: 'waiter' }]);
      const s = db.settings;
      s.shiftOff = true;
      s.bankBin = '970436';
      s.bankAcc = '0071000123456';
      s.bankOwner = 'NGUYEN VAN A';
      const drinks = db.categories.filter((c) => /uống/i.test(c.name)).map((c) => c.id);
      s.optGroups.push({ id: 'top', name: 'Topping', choices: ['Trân châu', 'Thạch'], prices: { 'Trân châu': 5000, Thạch: 7000 }, multi: true, cats: drinks, items: [] });
      db.tables.push({ ...db.tables[0], id: 9001, name: '<img src=x onerror=alert(1)>', x: 0, y: 0, w: 0, h: 0 });
    },
  });
  token = await server.login();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function pageAt(viewport) {
  const ctx = await browser.newContext({ viewport, timezoneId: 'Asia/Ho_Chi_Minh' });
  const page = await ctx.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && page.errors.push('console: ' + m.text()));
  page.on('dialog', (d) => {
    page.errors.push('dialog: ' + d.message());
    d.dismiss();
  });
  await openApp(page, server);
  return page;
}
const state = async () => (await server.call('/api/state', undefined, token)).body;
// A money text as the screen shows it ("170.000 ₫") as a number.
const money = (text) => Number(String(text).replace(/[^\d-]/g, ''));
// Whether the page drew tickets of each "kind station" named.
const drawn = (page, ...what) => page.evaluate((what) => what.every((w) => DRAWN.some((d) => d.kind + ' ' + d.station === w)), what);
const tableNamed = async (name) => (await state()).tables.find((t) => t.name === name);

describe('a table from the map to the receipt', () => {
  for (const [label, viewport] of SIZES) {
    test('at the ' + label + "'s size", async () => {
      const tableName = label === 'till' ? 'Bàn 2' : 'Bàn 3';
      const t = await tableNamed(tableName);
      const waiter = await pageAt(viewport);
      await loginAs(waiter, WAITER);
      await recordPrinting(waiter);
      await waiter.click('.tcell[data-t="' + t.id + '"]');
      await waiter.waitForSelector('#or-search');

      // "bll" and Enter adds Bò lúc lắc.
      await waiter.fill('#or-search', 'bll');
      await waiter.press('#or-search', 'Enter');
      await waitFor(async () => ((await state()).orders.find((o) => o.tableId === t.id)?.lines || []).some((l) => l.name === 'Bò lúc lắc'), 'the first line');
      assert.equal(await waiter.inputValue('#or-search'), '');

      // A drink with a size and a priced topping through the picker.
      await waiter.fill('#or-search', 'tra sua');
      await waiter.click('.icard >> nth=0');
      await waiter.waitForSelector('.modal [data-size]');
      await waiter.click('.modal [data-size="L"]');
      await waiter.click('.modal [data-c="Trân châu"]');
      assert.match(await waiter.textContent('#pk-ok'), /25\.000/);
      await waiter.click('#pk-ok');
      let o;
      await waitFor(async () => (o = (await state()).orders.find((x) => x.tableId === t.id)) && o.lines.length === 2, 'the drink');
      const drink = o.lines.find((l) => l.size === 'L');
      assert.equal(drink.price, 25000);
      assert.match(drink.note, /Trân châu/);

      // A line note, typed as markup, stays text.
      if (label === 'phone') await waiter.click('#or-torder');
      await waiter.click('.oline[data-line="' + drink.id + '"] .ol-note');
      const note = drink.note + ', <b>ít ngọt</b>';
      await waiter.fill('#ln-note', note);
      await waiter.click('#ln-ok');
      await waitFor(async () => (await state()).orders.find((x) => x.tableId === t.id).lines.find((l) => l.id === drink.id).note === note, 'the note');
      await waitFor(async () => (await waiter.textContent('.oline[data-line="' + drink.id + '"] .ol-note')).includes('<b>ít ngọt</b>'), 'the note as text');

      // Send to the kitchen: the page's own print loop claims, draws and confirms both tickets.
      await waiter.click('#ob-send');
      await waitFor(() => drawn(waiter, 'kitchen bep', 'kitchen bar'), 'the kitchen tickets drawn');
      await waitFor(async () => ((await state()).pendingJobs || 0) === 0, 'the kitchen tickets confirmed');
      const kitchen = await waiter.evaluate(() => DRAWN.filter((d) => d.kind === 'kitchen'));
      assert.deepEqual(kitchen.map((d) => d.station + ': ' + d.lines.map((l) => l.name).join(', ')).sort(), ['bar: Trà sữa trân châu (L)', 'bep: Bò lúc lắc']);
      assert.ok(kitchen.every((d) => d.h > 200), 'pictures with content');
      // The pre-bill, printed the same way; then the map shows it printed.
      await waiter.click('#ob-bill');
      await waitFor(() => drawn(waiter, 'bill bill'), 'the pre-bill drawn');
      await waitFor(async () => ((await state()).pendingJobs || 0) === 0, 'the pre-bill confirmed');
      assert.equal(await waiter.evaluate(() => PRINTED.length), 3);
      await waiter.click(label === 'phone' ? '#or-back2' : '#or-back');
      await waitFor(async () => (await waiter.textContent('.tcell[data-t="' + t.id + '"]')).includes('🧾 Đã in tạm tính'), 'the printed mark');
      assert.match(await waiter.getAttribute('.tcell[data-t="' + t.id + '"]', 'class'), /billed/);
      assert.deepEqual(waiter.errors, []);
      await waiter.context().close();

      // The cashier: transfer first, whose QR carries the due and the bill's number; then cash
      // with a quick amount.
      const cashier = await pageAt(viewport);
      await loginAs(cashier);
      await cashier.click('.tcell[data-t="' + t.id + '"]');
      if (label === 'phone') {
        await cashier.waitForSelector('#or-torder');
        await cashier.click('#or-torder');
      }
      await cashier.click('#ob-pay');
      await cashier.waitForSelector('#pay-root .paybox');
      const due = 145000 + 25000;
      assert.match(await cashier.textContent('.paysums .grand'), /170\.000/);
      await cashier.click('[data-m="transfer"]');
      await waitFor(async () => (await cashier.textContent('.payhead')).includes('HĐ'), 'the reserved invoice number');
      const no = await cashier.evaluate(() => PAY.bank.no);
      assert.match(no, /^HD\d+$/);
      const qr = emvFields(await readQR(cashier, '.payqr .qr svg'));
      assert.equal(qr['54'], String(due));
      assert.ok(qr['62.08'].endsWith(' ' + no), 'the transfer message ' + JSON.stringify(qr['62.08']) + ' names the bill');
      await cashier.click('[data-m="cash"]');
      await cashier.click('[data-cash="200000"]');
      const shown = { due: money(await cashier.textContent('.paysums .grand b')), change: money(await cashier.textContent('#py-change')) };
      assert.deepEqual(shown, { due, change: 30000 });
      await cashier.click('.payfoot [data-confirm="0"]');
      await waitFor(async () => !(await state()).orders.find((x) => x.tableId === t.id), 'the paid table');
      await cashier.waitForSelector('#pay-root', { state: 'detached' });
      const inv = (await server.call('/api/invoices', undefined, token)).body;
      const list = Array.isArray(inv) ? inv : inv.invoices || inv.list || [];
      const mine = list.find((i) => i.tableName === tableName);
      assert.ok(mine, 'the invoice');
      assert.deepEqual({ no: mine.no, total: mine.total, change: mine.change }, { no, total: shown.due, change: shown.change });
      assert.deepEqual(cashier.errors, []);
      await cashier.context().close();
    });
  }
});

describe('the screens keep to the bill', () => {
  test('a typed table name is text on the map and on the ordering screen', async () => {
    const p = await pageAt({ width: 1280, height: 800 });
    await loginAs(p);
    await p.waitForSelector('.tcell[data-t="9001"]');
    assert.equal(await p.$$eval('#main img[src="x"]', (e) => e.length), 0);
    assert.match(await p.textContent('.tcell[data-t="9001"] .tn'), /<img src=x/);
    await p.click('.tcell[data-t="9001"]');
    await p.waitForSelector('.ohead h2');
    assert.match(await p.textContent('.ohead h2'), /<img src=x/);
    assert.deepEqual(p.errors, []);
    await p.context().close();
  });

  test('one confirmation is one payment, and a refusal keeps the screen with fresh figures', async () => {
    const t = await tableNamed('Bàn 4');
    const cola = (await state()).items.find((i) => i.name === 'Coca Cola');
    const add = () => server.call('/api/action', { type: 'order.add', tableId: t.id, itemId: cola.id, qty: 1 }, token);
    await add();
    const p = await pageAt({ width: 1280, height: 800 });
    await loginAs(p);
    await p.evaluate((id) => openPay(id), t.id);
    await p.waitForSelector('#pay-root .paybox');
    // Two taps at once send one payment.
    const n0 = ((await server.call('/api/invoices', undefined, token)).body.invoices || []).length;
    await p.evaluate(() => {
      payConfirm(false);
      payConfirm(false);
    });
    await waitFor(async () => !(await state()).orders.find((x) => x.tableId === t.id), 'the paid table');
    const after1 = (await server.call('/api/invoices', undefined, token)).body;
    assert.equal((after1.invoices || []).length, n0 + 1);

    // Typed cash for a bill that grew in the meantime is refused; the screen stays with the new sum.
    await add();
    await p.evaluate(() => refresh(true));
    await p.evaluate((id) => openPay(id), t.id);
    await p.waitForSelector('#pay-root .paybox');
    await p.evaluate(() => {
      PAY.received = 20000;
      PAY.typed = true;
    });
    await add();
    await p.click('.payfoot [data-confirm="0"]');
    await waitFor(async () => (await p.textContent('.paysums')).includes('40.000'), 'the fresh sum');
    assert.ok(await p.isVisible('#pay-root .paybox'));
    assert.ok((await state()).orders.find((x) => x.tableId === t.id));
    // The refused payment answers 400, which the browser reports on its console.
    assert.deepEqual(p.errors.filter((e) => !e.includes('the server responded with a status of 400 ')), []);
    await p.context().close();
  });
});
