// The menu screen in headless Chromium on the real server: the draw of a menu of 2,000 items in
// 40 categories (two sizes and three recipe lines each) beside one of 20 items, and one search
// keystroke on each, in Vietnamese and in English. Prints medians of N runs in milliseconds.
import { Server, launchBrowser, loginAs, newPage, openApp } from '../tests/e2e/harness.mjs';

const N = Number(process.env.BENCH_MENU_RUNS || 20);

function menuOf(db, count, cats) {
  let id = 900000;
  db.categories = [];
  db.items = [];
  db.ingredients = [];
  for (let g = 0; g < 30; g++) db.ingredients.push({ id: id++, name: 'Nguyên liệu ' + g, unit: 'g', stock: 1000, minStock: 10, cost: 100 });
  for (let c = 0; c < cats; c++) db.categories.push({ id: id++, name: 'Nhóm ' + c, vatRate: null, stations: [], sort: c });
  for (let i = 0; i < count; i++) {
    const cat = db.categories[i % cats];
    db.items.push({
      id: id++, code: 'M' + i, name: 'Món thử số ' + i + ' sốt đặc biệt', catId: cat.id, price: 30000, unit: 'ly', active: true,
      recipe: [0, 1, 2].map((k) => ({ ingId: db.ingredients[(i + k) % 30].id, qty: 1.5 })), image: '', timed: false, blockMin: 0, minMin: 0, slots: [],
      sizes: [{ name: 'M', price: 30000 }, { name: 'L', price: 35000 }],
    });
  }
  db.nextId = id;
  db.settings.shiftOff = true;
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(browser, server, lang) {
  const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
  await openApp(p, server);
  await loginAs(p);
  if (lang !== 'vi') {
    await p.evaluate((l) => langSave(l), lang);
    await p.reload();
    await p.waitForSelector('#main');
    await p.waitForFunction((l) => LANG === l, lang);
  }
  await p.evaluate(() => go('menu'));
  const out = await p.evaluate(async (n) => {
    // A macrotask later, so the translation of the new nodes is counted too.
    const settle = () => new Promise((r) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => r();
      ch.port2.postMessage(0);
    });
    const draw = [];
    const key = [];
    const main = document.getElementById('main');
    for (let i = 0; i < n; i++) {
      search = '';
      let t = performance.now();
      renderMenu(main);
      await settle();
      draw.push(performance.now() - t);
      const input = document.getElementById('mn-search');
      input.value = 'so';
      t = performance.now();
      input.dispatchEvent(new Event('input'));
      await settle();
      key.push(performance.now() - t);
    }
    return { draw: draw, key: key };
  }, N);
  await p.context().close();
  return { draw: median(out.draw), key: median(out.key) };
}

const big = await Server.start({ prepare: (db) => menuOf(db, 2000, 40) });
const small = await Server.start({ prepare: (db) => menuOf(db, 20, 4) });
const browser = await launchBrowser();
try {
  for (const lang of ['vi', 'en']) {
    const b = await measure(browser, big, lang);
    const s = await measure(browser, small, lang);
    console.log(`${lang}_big_draw_ms ${b.draw.toFixed(2)} ${lang}_small_draw_ms ${s.draw.toFixed(2)} ${lang}_big_key_ms ${b.key.toFixed(2)} ${lang}_small_key_ms ${s.key.toFixed(2)}`);
  }
} finally {
  await browser.close();
  await big.close();
  await small.close();
}
