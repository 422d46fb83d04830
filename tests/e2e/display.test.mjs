// The customer display on the restaurant edition's sample shop: a till's second screen follows
// the table the cashier has open (lines, totals, the transfer QR of the due), thanks the guest
// with the change after the payment and then welcomes again; long bills show their last lines;
// the display speaks the shop's bill language. The cashier's dialog stores whether the display
// opens at start, a report page posted from the shop's page lands in the report folder, and the
// settings' slide buttons reorder and delete the slides.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { LANG_CODES, Server, emvFields, launchBrowser, loginAs, newPage, openApp, readDict, readQR, waitFor } from './harness.mjs';

const TILL = { width: 1280, height: 800 };
const DISPLAY = { width: 1024, height: 640 };
const PHONE = { width: 390, height: 844 };
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64'
);

let server;
let browser;
let token;
let opener;

before(async () => {
  // A recording opener first on PATH: the report launcher opens its page with it.
  opener = fs.mkdtempSync(path.join(os.tmpdir(), 'brovi-opener-'));
  fs.writeFileSync(path.join(opener, 'xdg-open'), '#!/bin/sh\necho "$@" >> "$(dirname "$0")/opened"\n', { mode: 0o755 });
  process.env.PATH = opener + ':' + process.env.PATH;
  server = await Server.start({
    edition: 'restaurant',
    prepare: (db) => {
      const s = db.settings;
      s.shiftOff = true;
      s.shopName = 'Quán <b>Gió</b>';
      s.bankBin = '970436';
      s.bankAcc = '0071000123456';
      s.bankOwner = 'NGUYEN VAN A';
    },
  });
  token = await server.login();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(opener, { recursive: true, force: true });
});

async function pageAt(viewport, where = '/') {
  const p = await newPage(browser, { viewport });
  p.on('dialog', (d) => {
    p.errors.push('dialog: ' + d.message());
    d.dismiss();
  });
  if (where.startsWith('/khach.html')) await p.goto(server.url + where);
  else await openApp(p, server, where);
  return p;
}
const state = async () => (await server.call('/api/state', undefined, token)).body;
const itemNamed = async (name) => (await state()).items.find((i) => i.name === name);
const tableNamed = async (name) => (await state()).tables.find((t) => t.name === name);
const shows = (p, screen) => p.evaluate((s) => !!document.querySelector('#kh-' + s + '.on'), screen);
const money = (text) => Number(String(text).replace(/[^\d-]/g, ''));

describe('a till and its customer display', () => {
  test('the display follows the table, thanks with the change for a while, then welcomes', async () => {
    const till = await pageAt(TILL);
    await loginAs(till);
    const dev = await till.evaluate(() => DEV);
    const display = await pageAt(DISPLAY, '/khach.html?d=' + encodeURIComponent(dev));
    await waitFor(() => shows(display, 'idle'), 'the welcome');
    const hello = await display.textContent('#kh-welcome');
    assert.match(hello, /Xin chào quý khách!/);
    assert.match(hello, /Quán <b>Gió<\/b>/, 'the shop name is text');

    const t = await tableNamed('Bàn 1');
    const rice = await itemNamed('Cơm chiên bò');
    const coke = await itemNamed('Coca Cola');
    await till.click('.tcell[data-t="' + t.id + '"]');
    await till.waitForSelector('#or-search');
    await till.evaluate(
      async ({ tid, a, b }) => {
        await act('order.add', { tableId: tid, itemId: a, qty: 2, note: '<i>ít cay</i>' });
        await act('order.add', { tableId: tid, itemId: b, qty: 1 });
      },
      { tid: t.id, a: rice.id, b: coke.id }
    );
    const due = 2 * rice.price + coke.price;
    await waitFor(async () => (await shows(display, 'order')) && (await display.$$('#kh-order tbody tr')).length === 2, 'the bill on the display');
    assert.equal(await display.textContent('.kh-table'), 'Bàn 1');
    const rows = await display.$$eval('#kh-order tbody tr', (trs) => trs.map((tr) => Array.from(tr.children).map((td) => td.textContent)));
    assert.deepEqual(rows[0], ['Cơm chiên bò<i>ít cay</i>', '2', rice.price.toLocaleString('de-DE'), (2 * rice.price).toLocaleString('de-DE')]);
    assert.equal(money(await display.textContent('.kh-total')), due);
    const qr = emvFields(await readQR(display, '#kh-pay svg'));
    assert.equal(qr['54'], String(due));
    assert.equal(qr['38.01'].slice(-13), '0071000123456');
    assert.equal(qr['62.08'], 'Ban 1');
    assert.match(await display.textContent('#kh-pay'), /Quét mã để chuyển khoản/);

    // The cashier takes 200.000 in cash.
    await till.click('#ob-pay');
    await till.waitForSelector('#pay-root .paybox');
    await till.click('[data-m="cash"]');
    await till.click('[data-cash="200000"]');
    await till.click('.payfoot [data-confirm="0"]');
    await waitFor(() => shows(display, 'thanks'), 'the thank-you');
    const thanks = await display.textContent('#kh-thanks');
    assert.match(thanks, /Cảm ơn quý khách!/);
    assert.match(thanks, new RegExp('Khách đưa 200\\.000 đ · Tiền thừa' + (200000 - due).toLocaleString('de-DE').replace('.', '\\.') + ' đ'));
    const since = Date.now();
    await waitFor(() => shows(display, 'idle'), 'the welcome after the thank-you', 20000);
    assert.ok(Date.now() - since > 8000, 'the thank-you stayed for a while');
    assert.deepEqual(till.errors, []);
    assert.deepEqual(display.errors, []);
    await till.context().close();
    await display.context().close();
  });

  test('a long bill shows its last 14 lines on a phone, in the shop bill language', async () => {
    const t = await tableNamed('Bàn 2');
    const coke = await itemNamed('Coca Cola');
    for (let i = 1; i <= 20; i++) await server.act(token, 'order.add', { tableId: t.id, itemId: coke.id, qty: 1, note: 'ly ' + i });
    const set = await server.call('/api/display/set', { d: 'dt-dai', tableId: t.id }, token);
    assert.equal(set.status, 200);
    const display = await pageAt(PHONE, '/khach.html?d=dt-dai');
    await waitFor(() => shows(display, 'order'), 'the long bill');
    const rows = await display.$$eval('#kh-order tbody tr', (trs) => trs.map((tr) => tr.textContent));
    assert.equal(rows.length, 15);
    assert.equal(rows[0], 'Coca Colaly 7' + '1' + '20.000' + '20.000', 'the 7th line first, its note under its name');
    assert.equal(rows[14], '... và 6 món khác');
    const fits = await display.evaluate(() => document.querySelector('.kh-lines').getBoundingClientRect().right <= innerWidth + 1);
    assert.ok(fits, 'the lines fit the phone');

    // Each interface language in turn as the bill language: the page translates itself.
    const s = (await state()).settings;
    for (const code of LANG_CODES) {
      await server.act(token, 'settings.save', { data: { ...s, billLangs: [code] } });
      const dict = readDict(code);
      await waitFor(async () => (await display.textContent('.kh-lines th')) === dict['Món'], 'the column in ' + code);
      assert.equal(await display.evaluate(() => document.documentElement.lang), code);
    }
    await server.act(token, 'settings.save', { data: { ...s, billLangs: ['vi'] } });
    await waitFor(async () => (await display.textContent('.kh-lines th')) === 'Món', 'the column in Vietnamese again');
    assert.deepEqual(display.errors, []);
    await display.context().close();
  });

  test('without the server the display keeps its screen and says it is trying again', async () => {
    const display = await pageAt(DISPLAY, '/khach.html?d=dt-dai');
    await waitFor(() => shows(display, 'order'), 'the bill');
    await display.route('**/api/display/state**', (r) => r.abort());
    await waitFor(() => display.isVisible('#kh-off'), 'the connection notice');
    assert.ok(await shows(display, 'order'), 'the last screen stays');
    await display.unroute('**/api/display/state**');
    await waitFor(async () => !(await display.isVisible('#kh-off')), 'the notice gone');
    await display.context().close();
  });
});

describe('the launchers and the slides', () => {
  test("the cashier's dialog stores auto-open and a posted report lands in the report folder", async () => {
    const till = await pageAt(TILL);
    await loginAs(till);
    await till.click('#tb-acc');
    await till.click('#ac-display');
    await till.waitForSelector('.modal [data-disp]');
    const config = () => JSON.parse(fs.readFileSync(path.join(server.dir, 'cauhinh.json'), 'utf8')).customerDisplay;
    for (const [label, want] of [['Tự mở khi khởi động', true], ['Tắt tự mở', false]]) {
      const popup = till.waitForEvent('popup');
      await till.click('.modal [data-disp] >> text=' + label);
      const win = await popup;
      assert.match(win.url(), new RegExp('/mo-man-hinh-khach\\?open=0&auto=' + (want ? 1 : 0) + '$'));
      await waitFor(() => config() === want, 'auto-open ' + want);
      // The launcher's window closes itself (the next button would reuse it).
      if (!win.isClosed()) await win.waitForEvent('close');
    }
    await till.evaluate(() => closeModals());

    await till.evaluate(() => {
      const f = document.createElement('form');
      f.method = 'POST';
      f.action = launcherBase() + '/in-bao-cao';
      f.target = '_blank';
      const i = document.createElement('input');
      i.type = 'hidden';
      i.name = 'html';
      i.value = '<h1>Doanh thu tháng</h1>';
      f.appendChild(i);
      document.body.appendChild(f);
      f.submit();
      f.remove();
    });
    const folder = path.join(server.dir, 'BaoCao');
    const reports = () => (fs.existsSync(folder) ? fs.readdirSync(folder).filter((n) => /^baocao-\d{8}-\d{6}\.html$/.test(n)) : []);
    await waitFor(() => reports().length === 1, 'the report page');
    assert.equal(fs.readFileSync(path.join(folder, reports()[0]), 'utf8'), '<h1>Doanh thu tháng</h1>');
    await waitFor(() => fs.existsSync(path.join(opener, 'opened')), 'the report opened');
    assert.match(fs.readFileSync(path.join(opener, 'opened'), 'utf8'), new RegExp(reports()[0]));
    assert.deepEqual(till.errors, []);
    await till.context().close();
  });

  test('the slide buttons reorder and delete the slides, which the idle display shows', async () => {
    for (let i = 0; i < 3; i++) {
      const r = await fetch(server.url + '/api/display/upload?name=anh' + i + '.png', { method: 'POST', headers: { 'X-Token': token }, body: PNG });
      assert.equal(r.status, 200);
    }
    const first = (await state()).settings.displayImages;
    assert.equal(first.length, 3);
    const display = await pageAt(DISPLAY, '/khach.html?d=dt-khong-ban');
    await waitFor(async () => (await display.$$('#kh-slides img')).length === 3, 'the slides');

    const p = await pageAt(TILL);
    await loginAs(p);
    await p.evaluate(() => go('settings'));
    await p.click('[data-stab="display"]');
    await p.waitForSelector('.dp-img');
    await p.click('[data-mv="0"][data-d="1"]');
    await waitFor(async () => (await state()).settings.displayImages[0] === first[1], 'the first slide moved right');
    assert.deepEqual((await state()).settings.displayImages, [first[1], first[0], first[2]]);
    await p.click('[data-del="2"]');
    await p.waitForSelector('.modal #cf-ok');
    assert.match(await p.textContent('.modal'), /Xóa ảnh này khỏi màn hình khách\?/);
    await p.click('.modal #cf-ok');
    await waitFor(async () => (await state()).settings.displayImages.length === 2, 'the slide deleted');
    assert.equal((await fetch(server.url + '/media/' + first[2])).status, 404);
    await waitFor(async () => (await display.$$('#kh-slides img')).length === 2, 'the display with two slides');
    assert.deepEqual(p.errors, []);
    assert.deepEqual(display.errors, []);
    await p.context().close();
    await display.context().close();
  });
});
