// Rooms billed by the minute in the browser: the charge of a timed line from the cases the
// server's tests read too (tests/fixtures/timed.json), in both clock formats, the rate a table
// bills with, and a till whose clock is off still showing the server's charge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, Server, launchBrowser, loginAs, openApp, waitFor } from './harness.mjs';

const cases = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests/fixtures/timed.json'), 'utf8')).cases;

let server;
let browser;
const pages = {}; // time zone -> page

before(async () => {
  server = await Server.start({
    prepare: (db) => {
      db.settings.shiftOff = true;
      db.settings.time.cleanOn = true;
    },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function pageIn(zone) {
  if (pages[zone]) return pages[zone];
  const ctx = await browser.newContext({ timezoneId: zone });
  const page = await ctx.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await openApp(page, server);
  pages[zone] = page;
  return page;
}

// A 24-hour clock text in the 12-hour clock: "17:30" -> "5:30 PM".
function to12(s) {
  return s.replace(/\b(\d\d):(\d\d)\b/g, (_, h, m) => (+h % 12 || 12) + ':' + m + ' ' + (+h < 12 ? 'AM' : 'PM'));
}
function in12(want) {
  const w = JSON.parse(JSON.stringify(want));
  w.info = to12(w.info);
  for (const s of [...w.segs, ...w.billSegs]) {
    s.from = to12(s.from);
    s.to = to12(s.to);
  }
  return w;
}

// Runs one case in the page with a state made of the case's settings and one open order.
function charge(page, c, clock) {
  return page.evaluate(
    ({ c, clock }) => {
      const saved = S;
      const line = Object.assign({ timed: true, rate: c.rate || undefined }, c.line);
      S = {
        edition: 'time',
        clock: clock,
        settings: { time: c.time, dayCutoff: c.cutoff, timeRates: [] },
        orders: [{ id: 1, tableId: 1, openedAt: c.openedAt || '0001-01-01T00:00:00Z', lines: [line] }],
      };
      try {
        const got = calcTimed(line, new Date(c.now));
        return {
          mins: got.mins, bill: got.bill, amount: got.amount, hours: got.hours, price: got.price, info: got.info,
          running: got.running, segs: got.segs, billSegs: billSegsOf(got),
          activeMin: activeMin(line, new Date(c.now)), pausedMin: pausedMin(line, new Date(c.now)),
        };
      } finally {
        S = saved;
      }
    },
    { c, clock }
  );
}

describe('the charge of a timed line in the browser', () => {
  for (const c of cases) {
    test(c.name, async () => {
      const page = await pageIn(c.zone);
      assert.deepEqual(await charge(page, c, c.clock), c.want);
      if (c.clock === '24') assert.deepEqual(await charge(page, c, '12'), in12(c.want), 'in the 12-hour clock');
    });
  }

  test('a start typed a year back bills every minute and keeps the till responsive', async () => {
    const page = await pageIn('Asia/Ho_Chi_Minh');
    const got = await page.evaluate(() => {
      const saved = S;
      S = { edition: 'time', clock: '24', settings: { time: { roundTo: 1 }, dayCutoff: 4 } };
      try {
        const l = { timed: true, price: 60000, start: '2025-12-16T20:00:00+07:00', end: '2026-12-16T20:00:00+07:00' };
        const c = calcTimed(l, new Date());
        return { mins: c.mins, amount: c.amount, segs: c.segs.length };
      } finally {
        S = saved;
      }
    });
    assert.deepEqual(got, { mins: 365 * 1440, amount: 365 * 24 * 60000, segs: 1 });
  });

  test('the package minutes left', async () => {
    const page = await pageIn('Asia/Ho_Chi_Minh');
    const left = await page.evaluate(() => {
      const saved = S;
      S = { edition: 'time', clock: '24', settings: { time: {}, dayCutoff: 0 } };
      try {
        const l = { timed: true, price: 60000, start: '2026-12-16T20:00:00+07:00', end: '0001-01-01T00:00:00Z', pkg: 60 };
        return [55, 60, 75].map((m) => calcTimed(l, new Date(Date.parse(l.start) + m * 60000)).left).concat(calcTimed({ ...l, pkg: 0 }, new Date()).left);
      } finally {
        S = saved;
      }
    });
    assert.deepEqual(left, [5, 0, -15, null]);
  });
});

describe('the rate of a table', () => {
  const rates = [
    { id: 'ra', name: 'Phòng thường', lineName: 'Giờ hát', blockMin: 15, minMin: 60, pkgs: [60, 90], days: { wd: { price: 120000, slots: [] } } },
    { id: 'rb', name: 'VIP', lineName: 'Giờ VIP', blockMin: 5, minMin: 0, pkgs: [], days: { wd: { price: 250000, slots: [] } } },
  ];
  const table = [
    ['mode 0 takes the area rate', 'time', 'ra', { timedMode: 0 }, { id: 'ra' }],
    ['mode 0 in an area without rate is not timed', 'time', '', { timedMode: 0 }, null],
    ['mode -1 is never timed', 'time', 'ra', { timedMode: -1, rate: 'rb' }, null],
    ['mode 2 takes its own rate', 'time', 'ra', { timedMode: 2, rate: 'rb' }, { id: 'rb' }],
    ['mode 2 with a rate gone falls back to the area', 'time', 'ra', { timedMode: 2, rate: 'rx' }, { id: 'ra' }],
    ['mode 1 without a price falls back to the area', 'time', 'ra', { timedMode: 1, timedPrice: 0 }, { id: 'ra' }],
    [
      'mode 1 keeps the area rate’s line name, block, minimum and packages',
      'time', 'ra', { timedMode: 1, timedPrice: 90000 },
      { id: '', name: 'P1', lineName: 'Giờ hát', blockMin: 15, minMin: 60, pkgs: [60, 90], wd: 90000 },
    ],
    [
      'mode 1 in an area without rate',
      'time', '', { timedMode: 1, timedPrice: 90000 },
      { id: '', name: 'P1', lineName: 'Tiền giờ', blockMin: 15, minMin: 0, pkgs: [], wd: 90000 },
    ],
    ['the restaurant edition bills no time', 'restaurant', 'ra', { timedMode: 2, rate: 'rb' }, null],
  ];
  for (const [name, edition, areaRate, tb, want] of table) {
    test(name, async () => {
      const page = await pageIn('Asia/Ho_Chi_Minh');
      const got = await page.evaluate(
        ({ rates, edition, areaRate, tb }) => {
          const saved = S;
          S = { edition: edition, settings: { timeRates: rates }, areas: [{ id: 1, name: 'A', rate: areaRate }], tables: [] };
          try {
            const r = tableRateOf(Object.assign({ id: 5, areaId: 1, name: 'P1' }, tb));
            if (!r) return null;
            if (r.id) return { id: r.id };
            return { id: r.id, name: r.name, lineName: r.lineName, blockMin: r.blockMin, minMin: r.minMin, pkgs: r.pkgs, wd: r.days.wd.price };
          } finally {
            S = saved;
          }
        },
        { rates, edition, areaRate, tb }
      );
      assert.deepEqual(got, want);
    });
  }
});

describe('a till whose clock is off', () => {
  test('bills a running room by the server’s clock', async () => {
    const ctx = await browser.newContext({ timezoneId: 'Asia/Ho_Chi_Minh' });
    await ctx.clock.install({ time: Date.now() + 3 * 3600 * 1000 });
    const page = await ctx.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openApp(page, server);
    await loginAs(page);
    await waitFor(() => page.evaluate(() => Math.abs(clockSkew + 3 * 3600 * 1000) < 3000), 'the clock skew');
    const token = await server.login();
    const st = (await server.call('/api/state', undefined, token)).body;
    const room = st.tables.find((t) => t.name === 'Phòng 2');
    // Half a minute past 47, so the skew the till measured (within 3 s) cannot cross a minute.
    const start = new Date(Date.now() - 47 * 60000 - 30000).toISOString();
    const r = await server.call('/api/action', { type: 'order.open', tableId: room.id, start, guests: 2, note: '', pkg: 0, pkgEnd: '' }, token);
    assert.equal(r.status, 200, r.text);
    const mins = await waitFor(
      () => page.evaluate((id) => {
        const o = orderOf(id);
        const l = o && o.lines.find((x) => x.timed && x.room);
        return l ? activeMin(l) + 1 : 0;
      }, room.id),
      'the room line on the till'
    );
    assert.equal(mins - 1, 47);
    await server.call('/api/action', { type: 'order.cancel', tableId: room.id, note: 'thử' }, token);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('a karaoke room from opening to the touch POS', () => {
  for (const [label, viewport] of [['till', { width: 1280, height: 800 }], ['phone', { width: 390, height: 844 }]]) {
    test('at the ' + label + '’s size', async () => {
      const ctx = await browser.newContext({ viewport, timezoneId: 'Asia/Ho_Chi_Minh' });
      const p = await ctx.newPage();
      const errors = [];
      p.on('pageerror', (e) => errors.push(e.message));
      p.on('dialog', (d) => (errors.push('dialog: ' + d.message()), d.dismiss()));
      await openApp(p, server);
      await loginAs(p);
      await p.waitForSelector('.tcell');
      const token = await server.login();
      const st = (await server.call('/api/state', undefined, token)).body;
      const room = st.tables.find((t) => t.name === (label === 'till' ? 'Phòng 1' : 'Phòng 6'));
      const nv = st.items.find((i) => i.code === 'NV');
      const beer = st.items.find((i) => i.code === 'TG');
      const order = async () => (await server.call('/api/state', undefined, token)).body.orders.find((o) => o.tableId === room.id);

      // Opening with a 60-minute package and a start 15 minutes back.
      await p.click('.tcell[data-t="' + room.id + '"]');
      await p.waitForSelector('.modal #to-ok');
      await p.click('.modal [data-back="15"]');
      await p.click('.modal [data-pkg="60"]');
      assert.ok(await p.isVisible('.modal .pkgend'));
      await p.click('#to-ok');
      if (label === 'phone') await p.click('#or-torder');
      await p.waitForSelector('.oline.timed');
      const o1 = await order();
      const line = o1.lines.find((l) => l.timed && l.room);
      assert.equal(line.pkg, 60);
      assert.ok(Math.abs(Date.now() - 15 * 60000 - Date.parse(line.start)) < 90000, 'the start is 15 minutes back');
      const text = await p.textContent('.oline.timed');
      assert.match(text, /đang chạy/);
      assert.match(text, /⏳ còn 4\dp/);
      assert.match(await p.textContent('.oline.timed .ol-amt'), /\d{3}\.000/);

      // Pause and resume.
      await p.click('.oline.timed [data-tact="pause"]');
      await p.waitForSelector('.oline.timed [data-tact="resume"]');
      assert.match(await p.textContent('.oline.timed'), /đang dừng/);
      await p.click('.oline.timed [data-tact="resume"]');
      await p.waitForSelector('.oline.timed [data-tact="pause"]');

      // An hourly service for a staff member, from the menu.
      if (label === 'phone') await p.click('#or-tmenu');
      await p.click('.icard[data-item="' + nv.id + '"]');
      await p.waitForSelector('.modal #ts-ok');
      await p.click('.modal [data-staff="Quản lý"]');
      await p.click('#ts-ok');
      await waitFor(async () => (await order()).lines.some((l) => l.timed && l.staff === 'Quản lý'), 'the service clock');
      await call(token, 'order.add', { tableId: room.id, itemId: beer.id, qty: 2 });
      if (label === 'phone') await p.evaluate(() => ((showOrder = true), render()));
      await waitFor(async () => (await p.locator('.oline.timed').count()) === 2, 'two time lines');
      await waitFor(() => p.evaluate((id) => orderOf(id).lines.length === 3, room.id), 'the drinks on the till');

      // Pay the amount shown; the invoice agrees.
      await p.evaluate((id) => openPay(id), room.id);
      await p.waitForSelector('#pay-root .paybox');
      const shown = await p.evaluate((id) => totals(orderOf(id)).total, room.id);
      await p.evaluate(() => {
        window.TOASTS = [];
        const t0 = toast;
        toast = (m, e) => (window.TOASTS.push(String(m)), t0(m, e));
      });
      await p.click('.payfoot [data-confirm="0"]');
      await waitFor(async () => !(await order()), 'the paid room').catch(async (e) => {
        throw new Error(e.message + ': ' + (await p.evaluate(() => window.TOASTS.join(' / '))));
      });
      const invs = (await server.call('/api/invoices', undefined, token)).body.invoices;
      const inv = invs.find((v) => v.tableName === room.name);
      assert.equal(inv.total, shown);

      // The paid room waits to be cleaned; the map cleans it.
      await p.evaluate(() => go('tables'));
      await p.waitForSelector('.tcell[data-t="' + room.id + '"].dirty');
      await p.click('.tcell[data-t="' + room.id + '"]');
      await p.click('.modal #cl-done');
      await waitFor(async () => !(await server.call('/api/state', undefined, token)).body.tables.find((t) => t.id === room.id).dirty, 'the cleaned room');

      // The touch POS sells a drink from a tile.
      await p.evaluate(() => (lsSet('qdm_ui', 'pos2'), render()));
      await p.waitForSelector('.p2t[data-t="' + room.id + '"]');
      await p.click('.p2t[data-t="' + room.id + '"]');
      await p.waitForSelector('.modal #to-ok');
      await p.click('#to-ok');
      await p.waitForSelector('.p2tile[data-item="' + beer.id + '"]');
      await p.click('.p2tile[data-item="' + beer.id + '"]');
      await waitFor(async () => ((await order()) || { lines: [] }).lines.some((l) => l.itemId === beer.id), 'the drink on the bill');
      await call(token, 'order.cancel', { tableId: room.id, note: 'thử' });
      await p.evaluate(() => lsDel('qdm_ui'));
      assert.deepEqual(errors, []);
      await ctx.close();
    });
  }
});

describe('the touch POS rules', () => {
  test('short prices, chairs, and the shop default', async () => {
    const page = await pageIn('Asia/Ho_Chi_Minh');
    const got = await page.evaluate(() => {
      const saved = S;
      try {
        const chairs = [2, 9, 0, 20].map((n) => p2Chairs(n));
        S = Object.assign({}, saved, { edition: 'time', settings: Object.assign({}, saved && saved.settings, { uiDefault: 'pos2' }) });
        const on = ui2On();
        S.edition = 'spa';
        return { k: [999, 20000, 12500, 55000, 1500000, 1980000].map(fmtK), chairs, on, spa: ui2On() };
      } finally {
        S = saved;
      }
    });
    assert.deepEqual(got.k, ['999', '20K', '12.5K', '55K', '1.5M', '1.98M']);
    assert.deepEqual(got.chairs, [
      { top: 1, bottom: 1, left: 0, right: 0 },
      { top: 4, bottom: 3, left: 1, right: 1 },
      { top: 2, bottom: 2, left: 1, right: 1 },
      { top: 4, bottom: 4, left: 1, right: 1 },
    ]);
    assert.equal(got.on, true);
    assert.equal(got.spa, false);
  });
});

describe('the time dialogs’ reckonings', () => {
  test('an amount off the time charge spreads over the room lines; a package extension counts the minutes used', async () => {
    const page = await pageIn('Asia/Ho_Chi_Minh');
    const got = await page.evaluate(() => ({
      spread: spreadTimeDisc([{ id: 1 }, { id: 2 }, { id: 3 }], [60000, 80000, 50000], 'amt', 100000),
      pct: spreadTimeDisc([{ id: 1 }], [60000], 'pct', 20),
      ext: [pkgExtend(60, 75, 60), pkgExtend(120, 75, 30), pkgExtend(0, 10, 30)],
    }));
    assert.deepEqual(got.spread, [
      { lineId: 1, discountType: 'amt', discountValue: 60000 },
      { lineId: 2, discountType: 'amt', discountValue: 40000 },
      { lineId: 3, discountType: 'pct', discountValue: 0 },
    ]);
    assert.deepEqual(got.pct, [{ lineId: 1, discountType: 'pct', discountValue: 20 }]);
    assert.deepEqual(got.ext, [135, 150, 40]);
  });
});

function call(token, type, body) {
  return server.call('/api/action', { type, ...body }, token);
}

describe('the settings pieces of time billing', () => {
  test('the rate tab saves its draft, and refuses a rate without a weekday price', async () => {
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'Asia/Ho_Chi_Minh' });
    const p = await ctx.newPage();
    const errors = [];
    p.on('pageerror', (e) => errors.push(e.message));
    await openApp(p, server);
    await loginAs(p);
    await p.evaluate(() => {
      const box = document.createElement('div');
      box.id = 'rt-box';
      document.getElementById('main').replaceChildren(box);
      rateTab(box);
    });
    await p.fill('.rcard[data-r="0"] .r-name', 'Phòng thường mới');
    await p.click('#rt-add');
    await p.click('#rt-save');
    await waitFor(() => p.textContent('#toast').then((t) => t.indexOf('nhập giá / giờ ngày thường') >= 0), 'the refusal');
    await p.click('.rcard[data-r="2"] [data-del]');
    await p.click('.modal #cf-ok');
    await p.click('#rt-save');
    const token = await server.login();
    await waitFor(async () => (await server.call('/api/state', undefined, token)).body.settings.timeRates[0].name === 'Phòng thường mới', 'the saved rates');
    // The switch dialog saves the table's switch; the timing field reads the choice.
    const room = (await server.call('/api/state', undefined, token)).body.tables.find((t) => t.name === 'Phòng 7');
    await p.evaluate((id) => relayModal(tableById(id)), room.id);
    await p.selectOption('#rl-type', 'tasmota');
    await p.fill('#rl-addr', ' 192.168.1.60 ');
    await p.click('#rl-save');
    await waitFor(async () => ((await server.call('/api/state', undefined, token)).body.tables.find((t) => t.id === room.id).relay || {}).ip === '192.168.1.60', 'the saved switch');
    const timing = await p.evaluate((id) => {
      closeModals();
      const m = modal('x', tableTimingField(tableById(id)) + areaRateField(areaById(tableById(id).areaId)));
      bindTableTiming(m.el);
      const out = [tableTimingVal(m.el, true)];
      m.el.querySelector('.tt-price').value = '90.000';
      m.el.querySelector('.tt-price').oninput();
      out.push(tableTimingVal(m.el, true));
      m.el.querySelector('input[name="tt-mode"][value="2"]').checked = true;
      out.push(tableTimingVal(m.el, true));
      out.push(areaRateVal(m.el));
      out.push(modelCardHTML().indexOf('🎤 Karaoke') >= 0);
      m.close();
      return out;
    }, room.id);
    assert.deepEqual(timing.slice(0, 3), [{ timedMode: 0, timedPrice: 0, rate: '' }, { timedMode: 1, timedPrice: 90000, rate: '' }, { error: 'Chọn bảng giá giờ' }]);
    assert.equal(timing[3].timed, true);
    assert.equal(timing[4], true);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
