// Screens in headless Chromium on a 60-table shop: (1) the touch POS table grid beside the
// classic map, first interactive from the page's load, same shop and browser; (2) the kitchen
// display with 300 open and 150 done tickets: its redraw after a changed poll beside that
// poll's own fetch and parse. Goals: (1) within 1.2 times the classic map; (2) at most 2 times.
// Usage: node bench/screens.mjs BUILD_DIR
import path from 'node:path';

const build = path.resolve(process.argv[2] || 'build/bench');
process.env.BROVI_BIN = process.env.BROVI_BIN || path.join(build, 'brovi');
const { Server, launchBrowser } = await import('../tests/e2e/harness.mjs');

const RUNS = 7;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function shop(db) {
  db.settings.shiftOff = true;
  const area = db.areas[0];
  let id = (db.nextId || 1000) + 10;
  db.tables = db.tables.filter((t) => t.areaId === area.id).slice(0, 1);
  for (let i = db.tables.length; i < 60; i++) db.tables.push({ ...db.tables[0], id: id++, name: 'Phòng ' + (i + 1), x: 0, y: 0, w: 0, h: 0 });
  const now = Date.now();
  db.kds = [];
  for (let i = 0; i < 450; i++) {
    const done = i >= 300;
    db.kds.push({
      id: id++,
      time: new Date(now - (450 - i) * 20000).toISOString(),
      station: i % 2 ? 'bar' : 'bep',
      table: 'Phòng ' + ((i % 60) + 1),
      staff: 'Lan',
      lines: [
        { name: 'Bia Tiger lon', qty: 2, note: 'ít đá' },
        { name: 'Đĩa trái cây', qty: 1 },
        { name: 'Khô mực nướng', qty: 1, cancel: i % 7 === 0 },
      ],
      done: done,
      doneAt: done ? new Date(now - 60000).toISOString() : '0001-01-01T00:00:00Z',
      doneBy: done ? 'Bếp Tư' : '',
    });
  }
  db.nextId = id;
}

const server = await Server.start({ prepare: shop });
const token = await server.login();
const browser = await launchBrowser();
try {
  // (1) First interactive grid: from navigation to a tappable cell of every table drawn.
  const firstGrid = async (ui, sel) => {
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await ctx.addInitScript(
      ({ token, ui }) => {
        localStorage.setItem('qdm_token', token);
        localStorage.setItem('qdm_tmode', 'grid');
        if (ui) localStorage.setItem('qdm_ui', ui);
      },
      { token, ui }
    );
    const page = await ctx.newPage();
    const t0 = Date.now();
    await page.goto(server.url + '/');
    await page.waitForFunction((sel) => document.querySelectorAll(sel).length >= 60, sel, { polling: 'raf' });
    const ms = Date.now() - t0;
    await ctx.close();
    return ms;
  };
  const classic = [];
  const touch = [];
  for (let i = 0; i < RUNS; i++) {
    classic.push(await firstGrid('classic', '.tcell[data-t]'));
    touch.push(await firstGrid('pos2', '.p2t[data-t]'));
  }
  const c = median(classic);
  const t = median(touch);
  console.log(`touch_grid_first_ms ${t} classic_map_first_ms ${c} ratio ${(t / c).toFixed(2)} (goal <= 1.20)`);

  // (2) The kitchen display: a changed poll's fetch and parse, then the redraw it causes.
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await ctx.addInitScript((token) => {
    localStorage.setItem('qdm_token', token);
    localStorage.setItem('qdm_kds', '1');
    localStorage.setItem('qdm_kdsopt', JSON.stringify({ beep: false, read: false }));
  }, token);
  const page = await ctx.newPage();
  await page.goto(server.url + '/');
  await page.waitForSelector('#kds .kcard');
  const figs = await page.evaluate(async (runs) => {
    const fetchMs = [];
    const drawMs = [];
    for (let i = 0; i < runs; i++) {
      let t0 = performance.now();
      const res = await fetch('/api/kds?v=0', { headers: { 'X-Token': TOKEN } });
      const r = JSON.parse(await res.text());
      fetchMs.push(performance.now() - t0);
      // A changed poll: one open ticket's line ticked or unticked since the last one.
      const open = r.tickets.filter((tk) => !tk.done);
      const line = open[i % open.length].lines[0];
      line.done = i % 2 === 0;
      KDS.v = 0;
      t0 = performance.now();
      kdsTake(r, false);
      kdsDraw();
      document.body.offsetHeight; // the layout the redraw causes
      drawMs.push(performance.now() - t0);
    }
    const med = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return { fetch: med(fetchMs), draw: med(drawMs), cards: document.querySelectorAll('.kcard').length };
  }, RUNS);
  console.log(
    `kds_redraw_ms ${figs.draw.toFixed(1)} kds_poll_fetch_parse_ms ${figs.fetch.toFixed(1)} ratio ${(figs.draw / figs.fetch).toFixed(2)} cards ${figs.cards} (goal <= 2.00)`
  );
  await ctx.close();
} finally {
  await browser.close();
  await server.close();
}
