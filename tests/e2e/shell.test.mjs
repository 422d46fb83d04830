// The shell against the real server: device identity, login, the frame and navigation by
// permission, the end of a session, the state poll across browsers, the language switch, texts
// from the server shown as text, and a page without script errors.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN, Server, addUsers, launchBrowser, loginAs, loginUI, newPage, openApp, waitFor } from './harness.mjs';

const PW = ADMIN.password;
const MARKUP_NAME = '<img src=x onerror="window.__pwn=1">Lan';
const USERS = [
  { username: 'thungan', name: 'Thu ngân Hoa', role: 'cashier' },
  { username: 'phucvu', name: 'Phục vụ Nam', role: 'waiter' },
  { username: 'bep', name: 'Bếp Tư', role: 'kitchen' },
  { username: 'khoa', name: 'Khóa', role: 'cashier', active: false },
  { username: 'mk', name: MARKUP_NAME, role: 'waiter' },
  { username: 'ngonngu', name: 'Chủ quán', role: 'admin' },
];

let server;
let browser;
const pages = [];

before(async () => {
  // The shift question at login has its own tests; here it would cover the shell.
  server = await Server.start({
    prepare: (db) => {
      addUsers(db, USERS);
      db.settings.shiftOff = true;
    },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function page(opts) {
  const p = await newPage(browser, opts);
  pages.push(p);
  return p;
}
const user = (username) => ({ username, password: PW });
const storage = (p, k) => p.evaluate((key) => localStorage.getItem(key), k);
const topNav = (p) => p.$$eval('#topnav .nav-btn', (els) => els.map((e) => e.textContent));
// No script error and no failed request, except the refusals a test provokes (the browser
// reports each answer with an error status on its console).
const noErrors = (p, ...statuses) =>
  assert.deepEqual(
    p.errors.filter((e) => !statuses.some((st) => e.includes('the server responded with a status of ' + st + ' '))),
    []
  );

describe('device identity', () => {
  test('a new browser makes its device id once and keeps it; the server registers it', async () => {
    const p = await page();
    await openApp(p, server);
    const dev = await storage(p, 'qdm_dev');
    assert.match(dev, /^dt-[0-9a-z]{6}$/);
    const polls = [];
    p.on('request', (r) => {
      if (r.url().includes('/api/state')) polls.push({ url: new URL(r.url()), token: r.headers()['x-token'] });
    });
    await loginAs(p);
    const token = await storage(p, 'qdm_token');
    assert.equal(polls[0].url.searchParams.get('d'), dev);
    assert.equal(polls[0].url.searchParams.get('dn'), 'Trình duyệt');
    assert.equal(polls[0].token, token, 'the state poll, a GET, carries the session token');
    await p.reload();
    await p.waitForSelector('#main');
    assert.equal(await storage(p, 'qdm_dev'), dev);
    const st = await server.call('/api/state?d=', undefined, token);
    assert.ok(st.body.devices.some((d) => d.id === dev && d.name === 'Trình duyệt' && d.kind === 'phone'));
    noErrors(p);
  });

  test('a window opened for a PC stores the id and name it was given and shows "/"', async () => {
    const p = await page();
    await openApp(p, server, '/?thietbi=pc-quay-1&tbn=' + encodeURIComponent('Quầy 1'));
    assert.equal(await p.evaluate(() => location.pathname + location.search), '/');
    assert.equal(await storage(p, 'qdm_dev'), 'pc-quay-1');
    assert.equal(await storage(p, 'qdm_devname'), 'Quầy 1');
    await openApp(p, server, '/');
    assert.deepEqual(await p.evaluate(() => [DEV, KET, DEVNAME, IS_PC]), ['pc-quay-1', 'pc-quay-1', 'Quầy 1', true]);
    noErrors(p);
  });

  test('without storage the page works with the device "dt-tam" and a till of its own per load', async () => {
    const p = await page();
    await p.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', { get: () => { throw new Error('storage off'); } });
    });
    await openApp(p, server);
    const first = await p.evaluate(() => [DEV, KET]);
    await openApp(p, server);
    const second = await p.evaluate(() => [DEV, KET]);
    assert.equal(first[0], 'dt-tam');
    assert.match(first[1], /^k[0-9a-z]{9,}$/);
    assert.notEqual(first[1], second[1]);
    await loginAs(p);
    assert.ok(await p.isVisible('#topnav'));
    noErrors(p);
  });
});

describe('login', () => {
  test('a wrong password shows the server sentence and keeps nothing; the right one opens the frame', async () => {
    const p = await page();
    await openApp(p, server);
    assert.equal(await p.textContent('#lg-title'), 'Phần mềm Karaoke - Bida');
    await waitFor(() => p.isVisible('#lg-hint'), 'the first-use hint');
    assert.equal((await p.textContent('#lg-hint')).replace(/\s+/g, ' '), 'Lần đầu dùng: admin / pelto · ');
    await loginUI(p, 'admin', 'sai-mat-khau');
    await waitFor(async () => (await p.textContent('#lg-err')) !== '', 'the error line');
    assert.equal(await p.textContent('#lg-err'), 'Sai tên đăng nhập hoặc mật khẩu');
    assert.equal(await storage(p, 'qdm_token'), null);
    assert.equal(await p.inputValue('#lg-user'), 'admin');

    await p.fill('#lg-pass', PW);
    await p.click('#lg-btn');
    await p.waitForSelector('#main');
    assert.match(await storage(p, 'qdm_token'), /^[0-9a-f]{32}$/);
    assert.equal(await storage(p, 'qdm_user'), 'admin');
    assert.equal(await p.title(), 'Phần mềm Karaoke - Bida');
    assert.equal(await p.textContent('#tb-short'), 'Karaoke - Bida');
    assert.equal(await p.textContent('#tb-ver'), 'v4.4.1');
    await p.reload();
    await p.waitForSelector('#main');
    noErrors(p, 401);
  });

  test('a locked account is refused with its own sentence', async () => {
    const p = await page();
    await openApp(p, server);
    await loginUI(p, 'khoa', PW);
    await waitFor(async () => (await p.textContent('#lg-err')) !== '', 'the error line');
    assert.equal(await p.textContent('#lg-err'), 'Tài khoản đã bị khóa');
    noErrors(p, 403);
  });

  test('the frame and the start screen follow the permissions of each role', async () => {
    const cases = [
      {
        who: 'admin',
        nav: ['Tổng quan', 'Bán hàng', 'Màn hình bếp', 'Khách hàng', 'Báo cáo & Hóa đơn', 'Thực đơn', 'Kho', 'Nhân viên & Phân quyền', 'Cài đặt'],
        start: 'tables', cash: true, role: 'Quản trị',
      },
      { who: 'thungan', nav: ['Tổng quan', 'Bán hàng', 'Khách hàng', 'Báo cáo & Hóa đơn', 'Kho'], start: 'tables', cash: true, role: 'Thu ngân' },
      { who: 'phucvu', nav: ['Bán hàng', 'Khách hàng'], start: 'tables', cash: false, role: 'Phục vụ' },
      { who: 'bep', nav: ['Bán hàng', 'Màn hình bếp'], start: 'kds', cash: false, role: 'Bếp / Bar' },
    ];
    const p = await page();
    for (const c of cases) {
      await openApp(p, server);
      await loginAs(p, user(c.who));
      assert.deepEqual(await topNav(p), c.nav, c.who);
      assert.equal(await p.evaluate(() => view), c.start, c.who);
      assert.equal(await p.textContent('#topnav .on'), c.start === 'kds' ? 'Màn hình bếp' : 'Bán hàng', c.who);
      assert.equal(await p.isVisible('#tb-cash'), c.cash, c.who);
      assert.equal(await p.textContent('#tb-acc .acc-role'), c.role, c.who);
      await p.evaluate(() => logout());
    }
    // A print-loop claim still on its way when the session ends is refused with 403, a state
    // poll with 401; neither touches the next account's session.
    noErrors(p, 401, 403);
  });
});

describe('navigation', () => {
  test('the top navigation switches screens', async () => {
    const p = await page();
    await openApp(p, server);
    await loginAs(p);
    await p.click('#topnav [data-nav="menu"]');
    assert.equal(await p.textContent('#topnav .on'), 'Thực đơn');
    await p.waitForSelector('#main #mn-search');
    await p.click('#topnav [data-nav="settings"]');
    assert.deepEqual(await p.evaluate(() => [view, settingsTab]), ['settings', 'shop']);
    noErrors(p);
  });

  test('the bottom bar keeps to its room and puts the rest under "Khác"', async () => {
    const cases = [
      { width: 500, shown: ['Tổng quan', 'Bán hàng', 'Bếp', 'Khách hàng', 'Khác'], more: ['Báo cáo', 'Thực đơn', 'Kho', 'Nhân viên', 'Cài đặt'] },
      { width: 1000, shown: ['Tổng quan', 'Bán hàng', 'Bếp', 'Khách hàng', 'Báo cáo', 'Thực đơn', 'Kho', 'Khác'], more: ['Nhân viên', 'Cài đặt'] },
    ];
    for (const c of cases) {
      const p = await page({ viewport: { width: c.width, height: 800 } });
      await openApp(p, server);
      await loginAs(p);
      assert.equal(await p.isVisible('#topnav'), false);
      const labels = await p.$$eval('#botnav .bn span', (els) => els.map((e) => e.textContent));
      assert.deepEqual(labels, c.shown, 'width ' + c.width);
      await p.click('#bn-more');
      assert.equal(await p.textContent('.modal .mh h3'), 'Chức năng khác');
      assert.deepEqual(await p.$$eval('.modal .bn span', (els) => els.map((e) => e.textContent)), c.more);
      await p.click('.modal [data-nav="settings"]');
      assert.equal(await p.evaluate(() => [view, modalOpen()].join()), 'settings,false');
      assert.equal(await p.getAttribute('#bn-more', 'class'), 'bn on');
      noErrors(p);
      await p.context().close();
    }
  });

  test('the bottom bar follows a window resize', async () => {
    const p = await page({ viewport: { width: 1000, height: 800 } });
    await openApp(p, server);
    await loginAs(p);
    assert.equal(await p.$$eval('#botnav .bn', (els) => els.length), 8);
    await p.setViewportSize({ width: 500, height: 800 });
    await waitFor(async () => (await p.$$eval('#botnav .bn', (els) => els.length)) === 5, 'the narrow bar');
    noErrors(p);
  });
});

describe('start-up', () => {
  test('a page opened with a session draws its frame from the one state it asked for while loading', async () => {
    const p = await page();
    await openApp(p, server);
    await loginAs(p);
    const states = [];
    p.on('request', (r) => {
      if (r.url().includes('/api/state')) states.push(new URL(r.url()).searchParams);
    });
    await p.reload();
    await p.waitForSelector('#main .tmap');
    // The first poll 2 seconds later asks with the version it holds.
    assert.equal(states.filter((q) => !q.has('v')).length, 1);
    assert.equal(states[0].get('d'), await storage(p, 'qdm_dev'));
    noErrors(p, 403);
  });
});

describe('the end of a session', () => {
  test('a 401 from the state poll returns to the login screen', async () => {
    const p = await page();
    await openApp(p, server);
    await loginAs(p);
    const token = await storage(p, 'qdm_token');
    await server.call('/api/logout', {}, token);
    await p.waitForSelector('#lg-form', { timeout: 8000 });
    assert.equal(await storage(p, 'qdm_token'), null);
    assert.equal(await p.evaluate(() => S), null);
    assert.equal(await p.inputValue('#lg-user'), 'admin');
    // The print loop's claim of this local page may come first: without a session it is refused with 403.
    noErrors(p, 401, 403);
  });

  test('a page opened on an ended session shows the login screen from its first answer', async () => {
    const p = await page();
    await openApp(p, server);
    await loginAs(p);
    await server.call('/api/logout', {}, await storage(p, 'qdm_token'));
    await p.reload();
    await p.waitForSelector('#lg-form');
    assert.equal(await storage(p, 'qdm_token'), null);
    assert.equal(await p.evaluate(() => S), null);
    noErrors(p, 401, 403);
  });

  test('the logout button asks, ends the session on the server and shows the login screen', async () => {
    const p = await page();
    await openApp(p, server);
    await loginAs(p, user('thungan'));
    const token = await storage(p, 'qdm_token');
    await p.click('#tb-logout');
    assert.equal(await p.textContent('.modal .mh h3'), 'Đăng xuất');
    assert.equal((await p.textContent('.modal .mb p')).trim(), 'Đăng xuất tài khoản Thu ngân Hoa để đăng nhập tài khoản khác?');
    await p.click('#lo-ok');
    await p.waitForSelector('#lg-form');
    assert.equal(await storage(p, 'qdm_token'), null);
    assert.equal((await server.call('/api/state', undefined, token)).status, 401);
    assert.equal(await p.evaluate(() => document.activeElement.id), 'lg-pass');
    // A poll or print claim in flight at the logout finds its session ended.
    noErrors(p, 401, 403);
  });
});

describe('languages and the state poll', () => {
  test('a language chosen in one browser reaches the frame, the account and another browser of it', async () => {
    const a = await page();
    const b = await page();
    await openApp(a, server);
    await loginAs(a, user('ngonngu'));
    await openApp(b, server);
    await loginAs(b, user('ngonngu'));
    assert.equal(await b.textContent('#topnav .on'), 'Bán hàng');

    await a.click('#tb-lang');
    const rows = await a.$$eval('.lang-row', (els) => els.map((e) => e.textContent.trim()));
    assert.deepEqual(rows, ['🇻🇳 Tiếng Việt ✓', '🇬🇧 English', '🇨🇳 简体中文', '🇰🇷 한국어', '🇯🇵 日本語']);
    await Promise.all([a.waitForEvent('load'), a.click('[data-lang="en"]')]);
    await a.waitForSelector('#main');
    await waitFor(async () => (await a.textContent('#topnav .on')) === 'Sales', 'the English frame');
    assert.equal(await a.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await a.textContent('#tb-lang'), '🌐 EN');
    assert.equal(await a.title(), 'Karaoke & Billiards Software');
    assert.equal(await storage(a, 'qdm_lang'), 'en');

    // The other browser's poll sees the account's new language and reloads once in it.
    await waitFor(async () => {
      try {
        return (await b.textContent('#topnav .on')) === 'Sales';
      } catch {
        return false;
      }
    }, 'the other browser in English', 10000);
    assert.equal(await storage(b, 'qdm_lang'), 'en');

    await a.reload();
    await a.waitForSelector('#main');
    await waitFor(async () => (await a.textContent('#topnav .on')) === 'Sales', 'English after a reload');
    await a.click('#tb-logout');
    await a.waitForSelector('.modal');
    assert.equal(await a.textContent('.modal .mh h3'), 'Log out');
    await a.click('#lo-ok');
    await a.waitForSelector('#lg-form');
    await waitFor(async () => (await a.textContent('#lg-btn')) === 'Log in', 'the English login');
    noErrors(a, 401, 403);
    noErrors(b);
  });

  test('an account language that differs reloads a browser session only once', async () => {
    await server.call('/api/action', { type: 'user.lang', note: 'ko' }, await server.login(user('ngonngu')));
    const p = await page();
    // This browser session has already reloaded once for the account's language.
    await p.addInitScript(() => {
      if (!sessionStorage.getItem('t-seen')) {
        sessionStorage.setItem('t-seen', '1');
        sessionStorage.setItem('qdm_lr', '1');
      }
    });
    let loads = 0;
    p.on('load', () => loads++);
    await openApp(p, server);
    await loginAs(p, user('ngonngu'));
    await p.waitForTimeout(2500); // one more poll with the same answer
    assert.equal(loads, 1);
    assert.equal(await p.evaluate(() => LANG), 'vi');
    assert.equal(await p.textContent('#topnav .on'), 'Bán hàng');
    noErrors(p);
  });

  test('a page whose dictionary cannot be fetched works in Vietnamese', async () => {
    const p = await page();
    await p.addInitScript(() => localStorage.setItem('qdm_lang', 'ja'));
    await p.route('**/lang/ja.json*', (r) => r.abort());
    await openApp(p, server);
    assert.equal(await p.textContent('#lg-btn'), 'Đăng nhập');
    await loginAs(p, user('phucvu'));
    assert.deepEqual(await topNav(p), ['Bán hàng', 'Khách hàng']);
    assert.equal(await p.evaluate(() => LANG), 'ja');
  });
});

test('without the translation script the page runs in Vietnamese', async () => {
  const p = await page();
  await p.addInitScript(() => localStorage.setItem('qdm_lang', 'en'));
  await p.route('**/i18n.c.js*', (r) => r.abort());
  await openApp(p, server);
  await loginAs(p, user('phucvu'));
  assert.deepEqual(await topNav(p), ['Bán hàng', 'Khách hàng']);
  assert.equal(await p.evaluate(() => tr('Bán hàng')), 'Bán hàng');
  assert.deepEqual(p.errors.filter((e) => !e.includes('ERR_FAILED')), []);
});

describe('texts from the server are shown as text', () => {
  test('a typed name stays text in the frame, the account panel and the logout dialog', async () => {
    const p = await page();
    await openApp(p, server);
    await loginAs(p, user('mk'));
    assert.equal(await p.textContent('#tb-acc .acc-name'), MARKUP_NAME);
    await p.click('#tb-acc');
    assert.equal(await p.textContent('.modal .mh h3'), 'Tài khoản: ' + MARKUP_NAME);
    await p.click('#ac-logout');
    await p.waitForSelector('#lo-ok');
    assert.equal(await p.textContent('.modal .mb b'), MARKUP_NAME);
    assert.equal(await p.$$eval('img[src="x"]', (els) => els.length), 0);
    assert.equal(await p.evaluate(() => window.__pwn), undefined);
    noErrors(p);
  });

  test('sentences of the login and of actions stay text', async () => {
    const p = await page();
    const evil = '<img src=x onerror="window.__pwn=2"><b>Lỗi</b>';
    await p.route('**/api/login', (r) => r.fulfill({ status: 401, contentType: 'application/json', body: JSON.stringify({ error: evil }) }));
    await openApp(p, server);
    await loginUI(p, 'admin', PW);
    await waitFor(async () => (await p.textContent('#lg-err')) !== '', 'the error line');
    assert.equal(await p.textContent('#lg-err'), evil);
    await p.unroute('**/api/login');
    await loginAs(p);
    await p.route('**/api/action', (r) => r.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ error: evil }) }));
    assert.equal(await p.evaluate(() => act('user.lang', { note: 'vi' })), null);
    assert.equal(await p.textContent('#toast .toast-msg span'), evil);
    assert.equal(await p.$$eval('img[src="x"]', (els) => els.length), 0);
    assert.equal(await p.evaluate(() => window.__pwn), undefined);
  });
});

describe('actions', () => {
  test('an action posts the device and the till, takes the fresh state, and shows a refusal', async () => {
    const p = await page();
    await openApp(p, server);
    await loginAs(p, user('thungan'));
    const posted = [];
    p.on('request', (r) => {
      if (r.url().endsWith('/api/action')) posted.push(JSON.parse(r.postData()));
    });
    const before = await p.evaluate(() => S.version);
    assert.equal(await p.evaluate(() => act('user.lang', { note: 'vi' })), true);
    assert.ok((await p.evaluate(() => S.version)) > before);
    const dev = await storage(p, 'qdm_dev');
    assert.deepEqual(posted[0], { type: 'user.lang', device: dev, till: dev, note: 'vi' });
    assert.equal(await p.evaluate(() => act('user.lang', { note: 'xx' })), null);
    assert.equal(await p.textContent('#toast .toast-msg.err span'), 'Ngôn ngữ không hợp lệ');
    noErrors(p, 400);
  });

  test('changing the password from the account panel ends the other sessions of the account', async () => {
    const elsewhere = await server.login(user('phucvu'));
    const p = await page();
    await openApp(p, server);
    await loginAs(p, user('phucvu'));
    await p.click('#tb-acc');
    await p.fill('#ac-old', 'khong-dung');
    await p.fill('#ac-new', 'moi123');
    await p.click('#ac-save');
    await waitFor(() => p.isVisible('#toast .toast-msg.err'), 'the refusal');
    assert.equal(await p.textContent('#toast .toast-msg.err span'), 'Mật khẩu cũ không đúng');
    assert.ok(await p.isVisible('#ac-old'), 'the panel stays open');
    await p.fill('#ac-old', PW);
    await p.click('#ac-save');
    await waitFor(async () => !(await p.isVisible('#ac-old')), 'the panel to close');
    assert.match(await p.textContent('#toast'), /Đã đổi mật khẩu/);
    assert.equal((await server.call('/api/login', { username: 'phucvu', password: 'moi123' })).status, 200);
    assert.equal((await server.call('/api/state?d=', undefined, elsewhere)).status, 401, 'the other session ended');
    assert.equal((await server.call('/api/state?d=', undefined, await storage(p, 'qdm_token'))).status, 200, 'this one goes on');
    noErrors(p, 400);
  });
});
