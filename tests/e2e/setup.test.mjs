// The first-start page against two fresh programs on loopback: one becomes the shop's server
// from "Máy chủ", the other finds it under "Máy con" (its scan aimed at 127.0.0.1 and a
// discovery port of this test's own) and connects; the page in every language at a phone's and
// a till's size; and the server's remote-access listener on a port of this test's own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { LANG_CODES, Server, collectTexts, freePort, launchBrowser, newPage, untranslated, waitFor } from './harness.mjs';

let browser;
let shop;
let till;
let discoveryPort;
let remotePort;

before(async () => {
  discoveryPort = await freePort();
  remotePort = await freePort();
  browser = await launchBrowser();
  shop = await Server.start({ setup: true, discoveryPort, remotePort });
  till = await Server.start({ setup: true, discoveryPort });
});
after(async () => {
  await browser?.close();
  await shop?.close();
  await till?.close();
});

test('a fresh start becomes the shop server from "Máy chủ"', async () => {
  const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
  await p.goto(shop.url + '/');
  await p.waitForSelector('#su-app:has-text("Phần mềm Karaoke - Bida")');
  assert.match(p.url(), /\/setup\.html$/);
  assert.equal(await p.title(), 'Phần mềm Karaoke - Bida - Kết nối');
  await p.click('#su-pick-server');
  assert.equal(await p.textContent('#su-first'), 'admin / pelto');
  assert.ok(await p.isChecked('#su-fw'));
  await p.click('#su-start');
  await p.waitForSelector('#lg-form');
  const who = await (await fetch(shop.url + '/api/whoami')).json();
  assert.equal(who.mode, 'server');
  assert.deepEqual(p.errors, []);
});

test('"Máy con" lists the server found on the network and "Kết nối" opens its login page', async () => {
  const p = await newPage(browser, { viewport: { width: 390, height: 844 } });
  await p.goto(till.url + '/');
  await p.waitForSelector('#su-app:has-text("Phần mềm Karaoke - Bida")');
  await p.click('#su-pick-client');
  const row = p.locator('.su-row', { hasText: shop.url });
  await row.waitFor({ timeout: 10000 });
  assert.match(await row.textContent(), /TÊN QUÁN CỦA BẠN/);  // the sample shop's name, as text
  await row.locator('button').click();
  await p.waitForURL((u) => u.href.startsWith(shop.url + '/?maycon=' + till.port), { timeout: 10000 });
  await p.waitForSelector('#lg-form');
  const who = await (await fetch(till.url + '/api/whoami')).json();
  assert.equal(who.mode, 'client');
  assert.deepEqual(p.errors, []);
});

test('a typed address that is no server is refused with the reason', async () => {
  const p = await newPage(browser);
  await p.goto(till.url + '/setup.html');
  await p.waitForSelector('#su-client:not([hidden])');  // a client PC opens on its panel
  await p.fill('#su-addr', '127.0.0.1:' + till.port);
  await p.press('#su-addr', 'Enter');
  await p.waitForSelector('.toast-msg.err');
  assert.match(await p.textContent('.toast-msg.err'), /chính máy này/);
  // The refusal this test provokes is the only error the browser reports.
  assert.deepEqual(p.errors.filter((e) => !e.includes('status of 400')), []);
});

test('the page in every language, at a phone and a till', async () => {
  const fresh = await Server.start({ setup: true });
  try {
    const texts = new Set();
    for (const lang of ['vi', ...LANG_CODES]) {
      for (const viewport of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
        const p = await newPage(browser, { viewport });
        await p.addInitScript((l) => localStorage.setItem('qdm_lang', l), lang);
        await p.goto(fresh.url + '/setup.html?loi=1');
        await p.waitForSelector('#su-app:has-text("Phần mềm Karaoke - Bida")');
        await p.click('#su-pick-server');
        if (lang === 'vi') (await collectTexts(p)).forEach((t) => texts.add(t));
        await p.click('#su-pick-client');
        await waitFor(() => p.isVisible('#su-found p'), 'the scan result');
        await waitFor(async () => !(await p.textContent('#su-found')).includes('...'), 'the end of the scan', 10000);
        if (lang === 'vi') (await collectTexts(p)).forEach((t) => texts.add(t));
        else assert.ok(!(await p.textContent('#su-client h2')).includes('Chọn máy chủ'), lang + ' is translated');
        const wide = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(wide <= 0, lang + ' at ' + viewport.width + ': ' + wide + 'px too wide');
        assert.deepEqual(p.errors, [], lang);
        await p.context().close();
      }
    }
    const p = await newPage(browser);
    await p.goto(fresh.url + '/setup.html');
    await p.waitForSelector('#su-app:has-text("Phần mềm Karaoke - Bida")');
    assert.deepEqual(await untranslated(p, [...texts, 'Phần mềm Karaoke - Bida - Kết nối', 'Đã kết nối máy chủ',
      'Đang mở tường lửa, nếu Windows hỏi hãy bấm Yes', 'Không kết nối được máy chủ http://192.168.1.10:8978.']), []);
  } finally {
    await fresh.close();
  }
});

test('the remote-access listener refuses the shop-only paths, marks the rest and throttles by tunnel', async () => {
  const base = 'http://127.0.0.1:' + remotePort;
  const setup = await fetch(base + '/api/setup/info');
  assert.equal(setup.status, 403);
  assert.deepEqual(await setup.json(), { error: 'Chức năng này chỉ dùng tại quán' });
  const state = await fetch(base + '/api/state');
  assert.equal(state.headers.get('x-frame-options'), 'DENY');
  assert.equal(state.headers.get('referrer-policy'), 'no-referrer');
  const codes = [];
  for (let i = 0; i < 9; i++) {
    const r = await fetch(base + '/api/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Forwarded-For': '198.51.100.' + i },
      body: JSON.stringify({ username: 'admin', password: 'sai-roi' }),
    });
    codes.push(r.status);
  }
  assert.deepEqual(codes, [401, 401, 401, 401, 401, 401, 401, 401, 429]);
  const st = await (await fetch(shop.url + '/api/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: 'pelto' }),
  })).json();
  assert.ok(st.token, 'the shop still logs in');
});
