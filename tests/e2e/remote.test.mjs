// The connection panel, the remote-access tab and the password screens on the restaurant sample:
// an owner who forgot the password gets it back with the provider's unlock code and must choose
// a new one; a chain-manager phone pairs, reads today's sales, is listed and revoked; the QR codes
// carry the addresses they show; a till in the shop (a ".local" name) sees the remote tab
// read-only; and the screens in every language at a phone's and a till's size.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import jsQR from 'jsqr';
import { ChainClient } from '../peers/chain_client.mjs';
import { ADMIN, LANG_CODES, Server, launchBrowser, loginAs, loginUI, newPage, openApp, readQR, recordPrinting, waitFor } from './harness.mjs';

// The provider's support key and prefix of this test shop ("hotro.json" in its data folder).
const SUPPORT = { key: 'a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90', prefix: 'BRVT01' };
const NGROK_DOMAIN = 'quan-thu.ngrok-free.app';
const SHOP_NAME = 'quan.local';
const TILL = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

// Crockford base32 as the request and unlock codes write it.
const B32 = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
function b32decode(text) {
  let bits = 0;
  let acc = 0;
  const out = [];
  for (const ch of text.toUpperCase().replace(/[-\s]/g, '')) {
    acc = (acc << 5) | B32.indexOf(ch);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push((acc >> bits) & 0xff);
    }
  }
  return Buffer.from(out);
}
function b32encode(bytes) {
  let bits = 0;
  let acc = 0;
  let out = '';
  for (const b of bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += B32[(acc >> bits) & 31];
    }
  }
  if (bits) out += B32[(acc << (5 - bits)) & 31];
  return out;
}
// What the provider's support computes from a request code read over the phone.
function unlockFor(requestCode) {
  const bytes = b32decode(requestCode);
  const msg = SUPPORT.prefix + bytes.subarray(0, 6).toString('hex');
  const mac = crypto.createHmac('sha256', Buffer.from(SUPPORT.key, 'hex')).update(msg).digest();
  return b32encode(mac.subarray(0, 5));
}

let server;
let browser;
let adminPw = ADMIN.password;
// The reset and pairing routes answer JSON, also to refuse; a build without them answers the
// frame's plain 404.
const routes = { reset: false, chain: false };
const SKIP_RESET = 'this build has no password-reset routes';
const SKIP_CHAIN = 'this build has no chain-manager routes';

before(async () => {
  server = await Server.start({
    edition: 'restaurant',
    prepare: (db) => {
      db.settings.shiftOff = true;
      db.settings.remote = { enabled: false, mode: 'ngrok', ngrokToken: 'luu-san-bi-mat', ngrokDomain: NGROK_DOMAIN, token: '', publicUrl: '' };
    },
  });
  await server.stop();
  fs.writeFileSync(path.join(server.dir, 'hotro.json'), JSON.stringify(SUPPORT));
  await server.run();
  routes.reset = (await server.call('/api/pwreset/request', { username: 'khong-co-tai-khoan-nay' })).body !== null;
  routes.chain = (await server.call('/api/chain/summary')).body !== null;
  browser = await launchBrowser(['--host-resolver-rules=MAP ' + SHOP_NAME + ' 127.0.0.1']);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The refusals a test provokes on purpose reach the console as failed loads.
const pageErrors = (p) => p.errors.filter((e) => !/the server responded with a status of 4\d\d /.test(e));
const toastSeen = (p, text) => waitFor(() => p.evaluate((t) => [...document.querySelectorAll('.toast-msg')].some((m) => m.textContent.includes(t)), text), 'the message ' + text);

describe('a forgotten password', () => {
  test('the owner reads the request code to support, types the unlock code and must choose a new password', async (t) => {
    if (!routes.reset) return t.skip(SKIP_RESET);
    const p = await newPage(browser, { viewport: TILL });
    await openApp(p, server);
    await p.click('#lg-forgot');
    assert.equal(await p.inputValue('#fp-user'), 'admin', 'an empty login field proposes admin');
    await p.click('#fp-req');
    await waitFor(async () => (await p.textContent('#fp-code')).length, 'the request code');
    const code = await p.textContent('#fp-code');
    assert.match(code, /^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/);
    const bytes = b32decode(code);
    assert.equal(bytes[0], 1, 'the restaurant edition tag');
    assert.equal(bytes[6], crypto.createHash('sha256').update(bytes.subarray(0, 6)).digest()[0], 'the check byte');
    assert.ok(await p.isVisible('#fp-unlock'));

    // A wrong code is refused in the dialog, which stays open.
    await p.fill('#fp-unlock', 'ZZZZ-ZZZZ');
    await p.click('#fp-ok');
    await waitFor(async () => /còn 4 lần thử/.test(await p.textContent('#fp-err')), 'the wrong-code sentence');

    const unlock = unlockFor(code);
    await p.fill('#fp-unlock', (unlock.slice(0, 4) + '-' + unlock.slice(4)).toLowerCase());
    await p.click('#fp-ok');
    await p.waitForSelector('.modal', { state: 'detached' });
    await toastSeen(p, 'Đã đặt lại mật khẩu');
    assert.equal(await p.inputValue('#lg-user'), 'admin');
    assert.equal(await p.inputValue('#lg-pass'), '');
    assert.equal(await p.evaluate(() => document.activeElement.id), 'lg-pass');

    // The default password logs in, and the overlay asks for another one before anything else.
    await loginUI(p, 'admin', ADMIN.password);
    await p.waitForSelector('#fpw');
    assert.match(await p.textContent('#fpw'), /admin/);
    const trySave = async (a, b) => {
      await p.fill('#fpw-new', a);
      await p.fill('#fpw-again', b);
      await p.click('#fpw-ok');
    };
    await trySave('ab', 'ab');
    await toastSeen(p, 'Mật khẩu tối thiểu 3 ký tự');
    await trySave('mat-khau-moi', 'mat-khau-khac');
    await toastSeen(p, 'Hai lần nhập không khớp');
    await trySave(ADMIN.password, ADMIN.password);
    await waitFor(() => p.isVisible('.toast-msg.err >> text=/Hãy đặt mật khẩu mới khác/'), 'the refusal of the default password');
    assert.ok(await p.isVisible('#fpw'), 'the overlay stays after a refusal');
    adminPw = 'mat-khau-moi';
    await trySave(adminPw, adminPw);
    await toastSeen(p, 'Đã đổi mật khẩu');
    await p.waitForSelector('#fpw', { state: 'detached' });
    assert.ok(!(await p.evaluate(() => me().mustChange)), 'the account need not change any more');
    await p.reload();
    await p.waitForSelector('#main');
    assert.equal(await p.$('#fpw'), null, 'a reload asks no more');
    assert.equal((await server.call('/api/login', { username: 'admin', password: adminPw })).status, 200);
    assert.deepEqual(pageErrors(p), []);
    await p.context().close();
  });
});

describe('the chain-manager app', () => {
  test('pairs as the admin, reads today\'s sales, is listed under paired phones and loses access when revoked', async (t) => {
    if (!routes.chain || !routes.reset) return t.skip(SKIP_CHAIN);
    const owner = { username: 'admin', password: adminPw };
    const token = await server.login(owner);
    const st = (await server.call('/api/state?d=test', undefined, token)).body;
    const table = st.tables[0].id;
    const item = st.items.find((i) => !(i.sizes || []).length) || st.items[0];
    await server.act(token, 'order.add', { tableId: table, itemId: item.id, qty: 2, size: (item.sizes || [])[0]?.name || '' });
    await server.act(token, 'order.pay', { tableId: table, method: 'cash' });

    const app = new ChainClient(server.url);
    assert.deepEqual(await app.preflight('/api/chain/summary'), { status: 204, allowOrigin: '*' });
    const phone = 'Điện thoại <b>Lan</b>';
    const paired = await app.pair(owner.username, owner.password, phone, 'dev-lan-1');
    assert.equal(paired.status, 200, JSON.stringify(paired.body));
    assert.match(paired.body.token, /^pk_[0-9a-f]{48}$/);
    assert.equal(paired.body.shop, st.settings.shopName);
    const sum = await app.summary('today');
    assert.equal(sum.status, 200);
    const day = sum.body.today;
    const paid = (await server.call('/api/invoices?from=' + day + '&to=' + day, undefined, token)).body.invoices.filter((i) => !i.void);
    assert.ok(paid.length >= 1);
    assert.equal(sum.body.count, paid.length);
    assert.equal(sum.body.revenue, paid.reduce((a, i) => a + i.total, 0));
    assert.equal(sum.body.byMethod.cash, sum.body.revenue);

    const p = await newPage(browser, { viewport: TILL });
    await openApp(p, server);
    await loginAs(p, owner);
    await p.evaluate(() => {
      go('settings');
      settingsTab = 'remote';
      render();
    });
    // The tab settles first: the first polled status redraws it, which may move the list under a click.
    await waitFor(async () => (await p.textContent('#rm-live')).includes('Đang tắt'), 'the polled status');
    const row = p.locator('#rm-pairs tr', { hasText: 'Lan' });
    await row.waitFor();
    assert.match(await row.textContent(), /Điện thoại <b>Lan<\/b>/, 'the phone name is text');
    assert.equal(await p.$$eval('#rm-pairs td b b', (els) => els.length), 0);
    await row.locator('[data-unpair]').click();
    await p.waitForSelector('.modal #up-ok').catch((e) => {
      throw new Error(e.message + '\n' + p.errors.join('\n'));
    });
    assert.match(await p.textContent('.modal'), /Điện thoại <b>Lan<\/b>/);
    await p.click('#up-ok');
    await toastSeen(p, 'Đã thu hồi');
    await waitFor(async () => /Chưa có điện thoại nào/.test(await p.textContent('#rm-pairs')), 'the empty list');
    assert.equal((await app.summary()).status, 401);
    assert.deepEqual(pageErrors(p), []);
    await p.context().close();
  });
});

describe('the connection panel and the remote-access tab', () => {
  test('the connection dialog\'s QR code carries the LAN address it shows, and a second address can be chosen', async () => {
    const p = await newPage(browser, { viewport: TILL });
    await openApp(p, server);
    await loginAs(p, { username: 'admin', password: adminPw });
    const lan = await p.evaluate(() => S.lan || []);
    await p.click('#tb-connect');
    await p.waitForSelector('.modal');
    if (lan.length) {
      assert.equal(await readQR(p, '.modal #cn-qr svg'), lan[0] + '/');
      assert.ok((await p.textContent('.modal')).includes(lan[0]));
      assert.ok(await p.isVisible('.modal #cn-fw'), 'the server\'s own page offers the firewall button');
    } else {
      assert.match(await p.textContent('.modal'), /Máy chủ chưa kết nối mạng wifi\/LAN/);
    }
    await p.evaluate(() => closeModals());

    // Two networks (the state's answers rewritten to list two): picking the second draws its QR
    // code, and the choice stays while the page lives.
    const two = ['http://192.168.1.20:8968', 'http://10.8.0.3:8968'];
    // A poll still on its way when the page closes ends with the page, not as an error.
    await p.route('**/api/state?*', async (route) => {
      try {
        const r = await route.fetch();
        const j = await r.json();
        if (j.lan) j.lan = two;
        await route.fulfill({ response: r, json: j });
      } catch {
        /* the page closed */
      }
    });
    await p.evaluate(() => refresh(true));
    await waitFor(() => p.evaluate((l) => JSON.stringify(S.lan) === JSON.stringify(l), two), 'the state with two networks');
    await p.evaluate(() => connectScreen());
    assert.equal(await readQR(p, '.modal #cn-qr svg'), two[0] + '/');
    await p.click('.modal [data-lan="1"]');
    await waitFor(async () => (await readQR(p, '.modal #cn-qr svg')) === two[1] + '/', 'the second address in the QR code');
    await p.evaluate(() => closeModals());
    await p.evaluate(() => connectScreen());
    assert.equal(await readQR(p, '.modal #cn-qr svg'), two[1] + '/');
    assert.equal(await p.textContent('.modal [data-lan="1"] b'), '10.8.0.3:8968');
    assert.deepEqual(pageErrors(p), []);
    await p.unrouteAll({ behavior: 'ignoreErrors' });
    await p.context().close();
  });

  test('on the server a fixed address shows while the tunnel is off; the saved secrets stay blank and are kept by a save', async () => {
    const p = await newPage(browser, { viewport: TILL });
    await openApp(p, server);
    await loginAs(p, { username: 'admin', password: adminPw });
    await p.evaluate(() => {
      go('settings');
      settingsTab = 'remote';
      render();
    });
    await waitFor(async () => (await p.textContent('#rm-live')).includes('Đang tắt'), 'the polled status');
    const fixed = 'https://' + NGROK_DOMAIN;
    assert.equal(await readQR(p, '#rm-qr svg'), fixed + '/');
    const tags = await p.textContent('#rm-phone');
    assert.ok(tags.includes('Mã QR cố định') && tags.includes('chưa kết nối'), tags);
    assert.equal(await p.inputValue('#rm-ngtok'), '', 'a stored secret never reaches the page');
    assert.match(await p.textContent('.rm-box[data-kind="ngrok"]'), /đã lưu, để trống nếu không đổi/);
    assert.ok(await p.isVisible('#rm-ngdom'));
    assert.ok(!(await p.isVisible('#rm-pub')), 'only the chosen kind\'s box shows');
    assert.ok(await p.isVisible('#st-ok'));
    assert.equal(await p.$('#rm-restart'), null, 'no reconnect while remote access is off');

    await p.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
    await p.click('#rm-copy');
    await toastSeen(p, 'Đã chép địa chỉ');
    assert.equal(await p.evaluate(() => navigator.clipboard.readText()), fixed);

    // The printable picture decodes to the address, and is saved under its file name.
    const pic = await p.evaluate((a) => {
      const c = remoteQRCanvas(a);
      return { w: c.width, h: c.height, px: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data) };
    }, fixed);
    assert.equal(pic.h, pic.w + 110);
    assert.equal(jsQR(Uint8ClampedArray.from(pic.px), pic.w, pic.h).data, fixed + '/');
    await recordPrinting(p);
    await p.click('#rm-print');
    const printed = await waitFor(() => p.evaluate(() => window.PRINTED[0]), 'the printed QR picture');
    assert.match(printed, new RegExp('size:' + (await p.evaluate(() => S.settings.paper || 80)) + 'mm auto'));
    assert.match(printed, /<img src="data:image\/png;base64,/);
    const [dl] = await Promise.all([p.waitForEvent('download'), p.click('#rm-save')]);
    assert.equal(dl.suggestedFilename(), 'ma-qr-quan-ly-tu-xa.png');
    assert.deepEqual([...fs.readFileSync(await dl.path()).subarray(1, 4)], [0x50, 0x4e, 0x47]);

    // Quick mode hides the ngrok box; a save with the token field blank keeps the stored token.
    await p.check('input[name="rm-kind"][value="quick"]');
    assert.ok(!(await p.isVisible('#rm-ngdom')));
    await p.check('input[name="rm-kind"][value="ngrok"]');
    await p.fill('#rm-ngdom', '  quan-moi.ngrok-free.app ');
    await p.click('#st-ok');
    await toastSeen(p, 'Đã lưu cài đặt');
    const after = await p.evaluate(() => ({ r: S.settings.remote, has: S.remoteHasNgrok }));
    assert.equal(after.r.ngrokDomain, 'quan-moi.ngrok-free.app');
    assert.equal(after.r.mode, 'ngrok');
    assert.equal(after.has, true);
    await waitFor(async () => (await readQR(p, '#rm-qr svg')) === 'https://quan-moi.ngrok-free.app/', 'the new fixed address');
    assert.deepEqual(pageErrors(p), []);
    await p.context().close();
  });

  test('on a till in the shop the remote tab is read-only and the connection panel has no firewall button', async () => {
    const p = await newPage(browser, { viewport: TILL });
    const base = 'http://' + SHOP_NAME + ':' + server.port;
    await p.goto(base + '/');
    await loginAs(p, { username: 'admin', password: adminPw });
    assert.equal(await p.evaluate(() => [IS_LOCAL, IS_REMOTE]).then(String), 'false,false');
    await p.evaluate(() => {
      go('settings');
      settingsTab = 'remote';
      render();
    });
    await p.waitForSelector('#rm-tab');
    assert.match(await p.textContent('#rm-tab'), /Chỉ bật\/tắt và đổi cài đặt này được trên máy chủ tại quán/);
    const enabled = await p.$$eval('#rm-tab input', (els) => els.filter((e) => !e.disabled).length);
    assert.equal(enabled, 0, 'every field is disabled');
    for (const sel of ['#st-ok', '#rm-restart', '#rm-pairs']) assert.equal(await p.$(sel), null, sel);
    await waitFor(async () => (await p.textContent('#rm-live')).includes('Đang tắt'), 'the polled status');
    await p.click('#tb-connect');
    await p.waitForSelector('.modal');
    assert.equal(await p.$('.modal #cn-fw'), null);
    assert.deepEqual(pageErrors(p), []);
    await p.context().close();
  });
});

describe('the screens in every language', () => {
  test('at a phone and a till every language fits without page errors', async () => {
    for (const lang of ['vi', ...LANG_CODES]) {
      for (const viewport of [PHONE, TILL]) {
        const p = await newPage(browser, { viewport });
        await p.addInitScript((l) => localStorage.setItem('qdm_lang', l), lang);
        await openApp(p, server);
        await p.click('#lg-forgot');
        await p.click('#fp-req');
        await p.waitForSelector(routes.reset ? '#fp-unlock' : '#fp-err:not(:empty)');
        await fits(p, lang, viewport, 'the forgotten-password dialog');
        await p.evaluate(() => closeModals());
        await loginAs(p, { username: 'admin', password: adminPw });
        await p.click('#tb-connect');
        await p.waitForSelector('.modal');
        await fits(p, lang, viewport, 'the connection dialog');
        await p.evaluate(() => closeModals());
        await p.evaluate(() => {
          go('settings');
          settingsTab = 'remote';
          render();
        });
        await p.waitForSelector('#rm-qr svg');
        await fits(p, lang, viewport, 'the remote tab');
        if (lang !== 'vi') assert.ok(!(await p.textContent('#rm-tab')).includes('Bật truy cập từ xa'), lang + ' is translated');
        await p.evaluate(() => {
          S.me.mustChange = true;
          forcePwModal();
        });
        await p.waitForSelector('#fpw');
        await fits(p, lang, viewport, 'the new-password overlay');
        assert.deepEqual(pageErrors(p), [], lang + ' at ' + viewport.width);
        await p.context().close();
      }
    }
  });
});

// Nothing sticks out sideways: neither the page nor the body of a dialog.
async function fits(p, lang, viewport, what) {
  const wide = await p.evaluate(() =>
    Math.max(document.documentElement.scrollWidth - window.innerWidth, ...[...document.querySelectorAll('.mb')].map((b) => b.scrollWidth - b.clientWidth))
  );
  assert.ok(wide <= 0, what + ' in ' + lang + ' at ' + viewport.width + ': ' + wide + 'px too wide');
}
