// The sales screens in headless Chromium on a busy shop (60 tables, 300 items with sizes and
// options, 40 open orders of 10 lines):
// (1) a fresh tab's navigation to the first interactive table map (every cell drawn and a tap
//     answered) beside a fresh tab opening a static file of the same server;
// (2) the redraw of the open ordering screen on a changed state beside the client's own fetch
//     and parse of that state.
// Runs on the server program named by BROVI_BIN (bench/screens.sh gives the release build).
import { Server, launchBrowser, loginAs, openApp } from '../tests/e2e/harness.mjs';

const TABLES = 60;
const ITEMS = 300;
const ORDERS = 40;
const LINES = 10;
const RUNS = Number(process.env.SCREENS_RUNS || 21);

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[s.length >> 1];
};

// The busy shop, written into the sample shop's data file before the server serves it.
function busyShop(db) {
  const area = db.areas[0];
  const t0 = db.tables[0];
  db.tables = [];
  for (let i = 0; i < TABLES; i++) {
    db.tables.push({ ...t0, id: 5000 + i, areaId: area.id, name: 'Bàn ' + (i + 1), timedMode: -1, rate: '', x: 20 + (i % 10) * 110, y: 20 + Math.floor(i / 10) * 110, w: 90, h: 90, placed: true });
  }
  const cats = db.categories.slice(0, 4).map((c) => c.id);
  const i0 = db.items.find((i) => !i.timed) || db.items[0];
  db.items = db.items.filter((i) => i.timed);
  for (let i = 0; i < ITEMS; i++) {
    const price = 20000 + (i % 20) * 5000;
    db.items.push({
      ...i0,
      id: 6000 + i,
      name: 'Món thử ' + (i + 1),
      code: 'M' + (i + 1),
      catId: cats[i % cats.length],
      price,
      timed: false,
      active: true,
      sizes: [{ name: 'M', price }, { name: 'L', price: price + 5000 }],
    });
  }
  db.settings.optGroups = [
    { id: 'g1', name: 'Đường', choices: ['Ít', 'Vừa', 'Nhiều'], required: false, multi: false, def: 'Vừa', prices: {}, cats, items: [] },
    { id: 'g2', name: 'Topping', choices: ['Trân châu', 'Thạch', 'Kem'], required: false, multi: true, def: '', prices: { 'Trân châu': 5000, Thạch: 7000, Kem: 10000 }, cats, items: [] },
  ];
  db.settings.shiftOff = true;
  db.orders = [];
}

async function openOrders(server, token) {
  for (let o = 0; o < ORDERS; o++) {
    for (let l = 0; l < LINES; l++) {
      const r = await server.call('/api/action', { type: 'order.add', tableId: 5000 + o, itemId: 6000 + ((o * LINES + l) * 7) % ITEMS, qty: 1 + (l % 3), size: l % 2 ? 'L' : 'M', note: l % 3 ? 'Trân châu' : '' }, token);
      if (r.status !== 200) throw new Error('order.add: ' + r.text);
    }
  }
}

// (1): wall time of the navigation in a newly opened tab until its condition, for each; the
// tabs share the browser cache, as the tabs of a till do. The condition is watched by a script
// the page runs from its start (see watchInPage) and reported on the console: the tool's own
// in-page wait injects a helper of its own into each fresh tab, which costs more than a small
// page and is nothing a till runs.
async function navigation(ctx, server) {
  const map = [];
  const file = [];
  const small = [];
  const until = async (page, url) => {
    const seen = new Promise((resolve) => page.on('console', (m) => m.text() === 'bench: ready' && resolve()));
    const t = performance.now();
    page.goto(url).catch(() => {}); // the page may close before it has loaded every picture
    await seen;
    return performance.now() - t;
  };
  for (let i = 0; i < RUNS; i++) {
    let page = await ctx.newPage();
    map.push(await until(page, server.url + '/?bench=map'));
    await page.close();

    page = await ctx.newPage();
    const t = performance.now();
    await page.goto(server.url + '/logo.png');
    file.push(performance.now() - t);
    await page.close();

    // The share of the measurement itself: a small page of the same server (the listing of
    // the dictionaries) with the same watch.
    page = await ctx.newPage();
    small.push(await until(page, server.url + '/lang/?bench=small'));
    await page.close();
  }
  return { map: median(map.slice(1)), file: median(file.slice(1)), small: median(small.slice(1)) };
}

// Runs in every page of the context from its start: on "?bench=map" it taps a table as soon as
// every cell is drawn and reports once its ordering screen is up; on "?bench=small" it reports
// once the page has a link. Checked before each frame, as a person would see it.
function watchInPage(tables) {
  const mode = new URLSearchParams(location.search).get('bench');
  if (!mode) return;
  const step = () => {
    if (mode === 'small' ? document.querySelector('a') : document.getElementById('or-search')) return console.log('bench: ready');
    if (mode === 'map' && document.querySelectorAll('.tcell').length === tables) document.querySelector('.tcell[data-t="5000"]').click();
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

// (2): measured inside the page, with the client's own request and drawing.
async function redraw(page, server, token) {
  const fetches = [];
  const draws = [];
  for (let i = 0; i < RUNS; i++) {
    // A change elsewhere in the shop, so the state the till fetches is a new one.
    await server.call('/api/action', { type: 'order.add', tableId: 5000 + ORDERS - 1, itemId: 6000, qty: 1, size: 'M' }, token);
    const r = await page.evaluate(async () => {
      const a = performance.now();
      const st = await api('/api/state?d=' + encodeURIComponent(DEV) + '&dn=' + encodeURIComponent(DEVNAME) + '&v=' + encodeURIComponent(S.version));
      const b = performance.now();
      S = st;
      render();
      const c = performance.now();
      return { same: !!st.same, fetch: b - a, draw: c - b };
    });
    if (r.same) throw new Error('the state did not change');
    fetches.push(r.fetch);
    draws.push(r.draw);
  }
  return { fetch: median(fetches.slice(1)), draw: median(draws.slice(1)) };
}

const server = await Server.start({ prepare: busyShop });
const browser = await launchBrowser();
try {
  const token = await server.login();
  await openOrders(server, token);
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await ctx.addInitScript(watchInPage, TABLES);
  const first = await ctx.newPage();
  await openApp(first, server);
  await loginAs(first);
  await first.close();

  const nav = await navigation(ctx, server);
  console.log(`first interactive map ${nav.map.toFixed(1)} ms, static file ${nav.file.toFixed(1)} ms: ${(nav.map / nav.file).toFixed(2)} x  (goal <= 6)`);
  console.log(`  of which the wait alone: a small page with the same wait ${nav.small.toFixed(1)} ms: ${(nav.small / nav.file).toFixed(2)} x`);

  const page = await ctx.newPage();
  await page.goto(server.url + '/');
  await page.waitForSelector('.tcell');
  await page.evaluate(() => openTable(5000));
  await page.waitForSelector('#or-search');
  const rd = await redraw(page, server, token);
  console.log(`ordering screen redraw ${rd.draw.toFixed(2)} ms, fetch and parse of the state ${rd.fetch.toFixed(2)} ms: ${(rd.draw / rd.fetch).toFixed(2)} x  (goal <= 1.5)`);
  await ctx.close();
} finally {
  await browser.close();
  await server.close();
}
