// The back-office screens on the restaurant edition's sample shop: a manager sets up the menu,
// the stock, the floor plan, a receipt label and the shop's name, and another browser's poll
// sees it all; typed markup stays text; a user who may only edit the floor plan sees only its
// tabs. Plus the pure helpers of these screens through tables of cases.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ADMIN, Server, WEB, addUsers, backOfficeLoaded, launchBrowser, loginAs, newPage, openApp, waitFor } from './harness.mjs';

const MANAGER = { username: 'ql', password: 'pelto' };
const PLANNER = { username: 'sodo', password: 'pelto' };
const MARKUP = '<img src=x onerror="window.__x=1">';
const MANAGER_PERMS = ['order.add', 'order.send', 'order.bill', 'menu.manage', 'stock.view', 'stock.manage', 'layout.edit', 'settings.manage', 'user.manage', 'notes.edit', 'report.export'];

let server;
let browser;

before(async () => {
  server = await Server.start({
    edition: 'restaurant',
    prepare: (db) => {
      db.settings.shiftOff = true;
      db.roles.push({ id: 'manager', name: 'Quản lý ca', perms: MANAGER_PERMS, system: false });
      db.roles.push({ id: 'planner', name: 'Sơ đồ', perms: ['layout.edit'], system: false });
      addUsers(db, [
        { username: 'ql', name: 'Quản lý Hà', role: 'manager' },
        { username: 'sodo', name: 'Người xếp bàn', role: 'planner' },
      ]);
    },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function pageAt(viewport) {
  const p = await newPage(browser, { viewport });
  p.on('dialog', (d) => {
    p.errors.push('dialog: ' + d.message());
    d.dismiss();
  });
  await openApp(p, server);
  return p;
}
const ok = async (p, sel) => {
  await p.click(sel);
  await p.waitForSelector('.modal', { state: 'detached' });
};

describe('the back office', () => {
  test('a manager sets up the shop and a second browser sees it', async () => {
    const p = await pageAt({ width: 1280, height: 800 });
    const watcher = await pageAt({ width: 390, height: 844 });
    await loginAs(p, MANAGER);
    await loginAs(watcher, ADMIN);

    // A category whose name is markup.
    await p.evaluate(() => go('menu'));
    await p.click('#mn-addcat');
    await p.fill('#ct-name', 'Trà ' + MARKUP);
    await ok(p, '#ct-ok');
    const catId = await waitFor(() => p.evaluate((n) => (S.categories.find((c) => c.name === n) || {}).id, 'Trà ' + MARKUP), 'the category');

    // An item with sizes, a photo and a recipe line.
    await p.evaluate(() => go('stock'));
    await p.click('#sk-add');
    await p.fill('#ig-name', 'Lá trà');
    await p.fill('#ig-unit', 'g');
    await p.fill('#ig-stock', '500');
    await ok(p, '#ig-ok');
    await p.evaluate(() => go('menu'));
    await p.click('#mn-additem');
    await p.fill('#it-name', 'Trà sen ' + MARKUP);
    await p.selectOption('#it-cat', String(catId));
    await p.fill('#it-price', '30000');
    await p.check('#it-sizeson');
    assert.deepEqual(await p.$$eval('.sz-row .sz-p', (els) => els.map((e) => e.value)), ['30.000', '35.000', '40.000']);
    await p.setInputFiles('#it-file', { name: 'tra.png', mimeType: 'image/png', buffer: fs.readFileSync(path.join(WEB, 'icon-192.png')) });
    await p.click('#it-addrc');
    const ingId = await p.evaluate(() => S.ingredients.find((g) => g.name === 'Lá trà').id);
    await p.selectOption('[data-rc="0"] .rc-i', String(ingId));
    await p.fill('[data-rc="0"] .rc-q', '2,5');
    await ok(p, '#it-ok');
    const item = await waitFor(() => p.evaluate(() => S.items.find((i) => i.name.indexOf('Trà sen') === 0 && i.image)), 'the item with its photo');
    assert.deepEqual(item.sizes.map((s) => [s.name, s.price]), [['M', 30000], ['L', 35000], ['XL', 40000]]);
    assert.deepEqual(item.recipe, [{ ingId: ingId, qty: 2.5 }]);
    assert.equal((await fetch(server.url + '/media/' + item.image)).headers.get('content-type'), 'image/png');

    // An option group for the new category, prices typed in its choices.
    await p.click('#mn-opt');
    await p.click('#og-add');
    const card = '[data-og]:last-child';
    await p.fill(card + ' .og-name', 'Độ ngọt');
    await p.fill(card + ' .og-choices', 'Ít đường, Thêm đường 5k');
    await p.check(card + ' .og-cat[value="' + catId + '"]');
    await ok(p, '#og-ok');
    const group = await p.evaluate(() => S.settings.optGroups.find((g) => g.name === 'Độ ngọt'));
    assert.deepEqual([group.choices, group.prices, group.cats], [['Ít đường', 'Thêm đường'], { 'Thêm đường': 5000 }, [catId]]);

    // Typed markup shows as text on the menu screen.
    const row = await p.textContent('#mn-body');
    assert.ok(row.includes(MARKUP), row);
    assert.equal(await p.$$eval('img[src="x"]', (els) => els.length), 0);

    // Stocktake of the tea leaves.
    await p.evaluate(() => go('stock'));
    await p.click('[data-sk="kiemke"][data-g="' + ingId + '"]');
    await p.fill('#sl-qty', '420');
    await ok(p, '#sl-ok');
    await waitFor(() => p.evaluate((id) => S.ingredients.find((g) => g.id === id).stock === 420, ingId), 'the counted stock');
    await p.waitForSelector('#sk-hist td:has-text("Kiểm kê")');

    // A new table in the designer, dragged and saved.
    await p.evaluate(() => go('settings'));
    await p.click('[data-stab="tables"]');
    const area = await p.evaluate(() => S.areas[0]);
    await p.click('[data-design="' + area.id + '"]');
    await p.waitForSelector('#ly-plan');
    const before = await p.evaluate(() => S.tables.length);
    await p.click('[data-addt="square"]');
    await waitFor(() => p.evaluate((n) => S.tables.length === n + 1 && !!selTable(), before), 'the new table');
    const t = await p.evaluate(() => Object.assign({}, selTable()));
    const box = await p.locator('[data-ti="' + t.id + '"]').boundingBox();
    const scale = (await p.locator('#ly-plan').boundingBox()).width / 1000;
    await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await p.mouse.down();
    await p.mouse.move(box.x + box.width / 2 + 103 * scale, box.y + box.height / 2 + 41 * scale, { steps: 5 });
    await p.mouse.up();
    const moved = await p.evaluate((id) => Object.assign({}, LD.tables[id]), t.id);
    assert.deepEqual([moved.x % 5, moved.y % 5], [0, 0]);
    assert.ok(Math.abs(moved.x - t.x - 103) <= 5 && Math.abs(moved.y - t.y - 41) <= 5, JSON.stringify([t, moved]));
    await p.click('#ly-save');
    await waitFor(() => p.evaluate(({ id, x, y }) => S.tables.some((tb) => tb.id === id && tb.x === x && tb.y === y), moved), 'the saved plan');
    await p.click('#ly-exit');
    await p.waitForSelector('[data-stab="tables"].on');

    // A receipt label, and the preview follows.
    await p.click('[data-stab="tpl"]');
    await p.waitForSelector('#tp-prev canvas');
    const shot = () => p.evaluate(() => document.querySelector('#tp-prev canvas').toDataURL());
    const first = await shot();
    const totalRow = await p.evaluate(() => getTplDraft('receipt').blocks.findIndex((b) => b.t === 'total'));
    await p.fill('[data-bi="' + totalRow + '"] .tpb-label', 'THANH TOÁN NGAY');
    await waitFor(async () => (await shot()) !== first, 'the preview redrawn');

    // The shop's name, on another tab of the same draft.
    await p.click('[data-stab="shop"]');
    await p.fill('#st-name', 'Quán Sen ' + MARKUP);
    await p.click('#st-ok');
    await waitFor(() => p.evaluate(() => S.settings.shopName.indexOf('Quán Sen') === 0), 'the saved settings');

    // The other browser's poll.
    await waitFor(
      () =>
        watcher.evaluate(({ catId, tableId, x }) => {
          const st = S.settings;
          const tpl = ((st.templates && st.templates.receipt && st.templates.receipt.blocks) || []).find((b) => b.t === 'total');
          return (
            S.categories.some((c) => c.id === catId) &&
            S.items.some((i) => i.name.indexOf('Trà sen') === 0 && i.image && i.sizes.length === 3 && i.recipe.length === 1) &&
            st.optGroups.some((g) => g.name === 'Độ ngọt') &&
            S.ingredients.some((g) => g.name === 'Lá trà' && g.stock === 420) &&
            S.tables.some((t) => t.id === tableId && t.x === x) &&
            tpl && tpl.label === 'THANH TOÁN NGAY' &&
            st.shopName.indexOf('Quán Sen') === 0
          );
        }, { catId, tableId: t.id, x: moved.x }),
      'the second browser to see every change',
      15000
    );
    await watcher.evaluate(() => go('menu'));
    assert.ok((await watcher.textContent('#mn-body')).includes(MARKUP));
    assert.equal(await watcher.evaluate(() => window.__x || 0), 0);
    assert.equal(await p.evaluate(() => window.__x || 0), 0);
    assert.deepEqual(p.errors, []);
    assert.deepEqual(watcher.errors.filter((e) => !/display\/(set|state)|404/.test(e)), []);
    await p.context().close();
    await watcher.context().close();
  });

  test('the back office loads on first use; a load that fails says so, keeps the sales screens and tries again', async () => {
    const p = await pageAt({ width: 1280, height: 800 });
    let refuse = true;
    await p.route(/\/settings\.c\.js/, (r) => (refuse ? r.abort() : r.continue()));
    await loginAs(p);
    await p.evaluate(() => go('settings'));
    await p.waitForSelector('#bo-retry');
    assert.match(await p.textContent('#main'), /Không tải được màn hình này, hãy kiểm tra kết nối rồi thử lại/);
    await p.evaluate(() => go('tables'));
    await p.waitForSelector('.tcell');
    await p.evaluate(() => go('settings'));
    await p.waitForSelector('#bo-retry');
    refuse = false;
    await p.click('#bo-retry');
    await p.waitForSelector('[data-stab].on');
    // Each script came once, the failed one included.
    const loaded = await p.$$eval('script[src]', (els) => els.map((e) => e.getAttribute('src').split('.')[0]));
    assert.deepEqual(loaded.filter((n) => n === 'settings' || n === 'menu'), ['menu', 'settings']);
    assert.deepEqual(p.errors.filter((e) => !/ERR_FAILED/.test(e)), []);
    await p.context().close();
  });

  test('a user who may only edit the floor plan sees its tabs and the connection tab', async () => {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      const p = await pageAt(viewport);
      await loginAs(p, PLANNER);
      await backOfficeLoaded(p);
      // A remembered tab the user may not see falls back to the first visible one.
      await p.evaluate(() => {
        go('settings');
        settingsTab = 'shop';
        render();
      });
      assert.deepEqual(await p.$$eval('[data-stab]', (els) => els.map((e) => e.getAttribute('data-stab'))), ['tables', 'phone']);
      assert.equal(await p.getAttribute('[data-stab].on', 'data-stab'), 'tables');
      assert.equal(await p.$$eval('#st-name, #st-ok', (els) => els.length), 0);
      assert.deepEqual(p.errors, []);
      await p.context().close();
    }
  });

  test('a save the server refuses keeps the draft and its dialog', async () => {
    const p = await pageAt({ width: 1280, height: 800 });
    await loginAs(p);
    await p.evaluate(() => go('settings'));
    await p.click('[data-stab="printers"]');
    await p.click('#pr-addk');
    const id = await p.evaluate(() => SD.s.kitchens[SD.s.kitchens.length - 1].id);
    await p.selectOption('#pr-k-' + id + '-mode', 'lan');
    await p.fill('#pr-k-' + id + '-name', 'Bar <b>2</b>');
    await p.click('#st-ok');
    await p.waitForSelector('.toast-msg.err:has-text("Nhập IP máy in của Bar <b>2</b>")');
    assert.equal(await p.getAttribute('[data-stab].on', 'data-stab'), 'printers');
    assert.equal(await p.inputValue('#pr-k-' + id + '-name'), 'Bar <b>2</b>');
    // The server's own refusal: a repeated user name keeps the account dialog open.
    await p.evaluate(() => go('users'));
    await p.click('#us-add');
    await p.fill('#us-name', 'Lan');
    await p.fill('#us-user', 'admin');
    await p.fill('#us-pass', 'abc123');
    assert.equal(await p.getAttribute('#us-pass', 'type'), 'password');
    await p.click('#us-ok');
    await p.waitForSelector('.toast-msg.err:has-text("Tên đăng nhập đã tồn tại")');
    assert.equal(await p.inputValue('#us-name'), 'Lan');
    assert.deepEqual(p.errors.filter((e) => !/status of 400/.test(e)), []);
    await p.context().close();
  });
});

describe('the helpers of the back-office screens', () => {
  let p;
  before(async () => {
    p = await newPage(browser);
    await openApp(p, server);
    await loginAs(p);
    await backOfficeLoaded(p);
  });
  after(async () => p.context().close());

  test('the price written after an option choice', async () => {
    const cases = [
      ['Trân châu 5k', 'Trân châu', 5000],
      ['Đào miếng +7000', 'Đào miếng', 7000],
      ['Combo 2', 'Combo 2', null],
      ['Thạch = 5.000đ', 'Thạch', 5000],
      ['Size 500', 'Size 500', null],
      ['Kem 1,5k', 'Kem', 1500],
      ['Phô mai : 12.000 vnđ', 'Phô mai', 12000],
      ['Sữa 10 nghìn', 'Sữa', 10000],
      ['Ít đá', 'Ít đá', null],
    ];
    const got = await p.evaluate((cs) => cs.map((c) => parseOptPrice(c[0])), cases);
    assert.deepEqual(got, cases.map((c) => ({ name: c[1], price: c[2] })));
    const read = await p.evaluate(() => readChoices('Trân châu 5k, Đào miếng +7000; Combo 2\nThạch = 5.000đ, Kem', { kem: 3000 }));
    assert.deepEqual(read, { choices: ['Trân châu', 'Đào miếng', 'Combo 2', 'Thạch', 'Kem'], prices: { 'Trân châu': 5000, 'Đào miếng': 7000, Thạch: 5000, Kem: 3000 } });
  });

  test('the designer geometry', async () => {
    const got = await p.evaluate(() => ({
      rightEdge: moveBox({ x: 800, y: 100, w: 100, h: 100 }, 400, 3),
      snap: moveBox({ x: 0, y: 0, w: 100, h: 100 }, 12, 13),
      roundResize: resizeBox({ x: 900, y: 500, w: 100, h: 100 }, 90, 30, true, 'round'),
      rectResize: resizeBox({ x: 0, y: 0, w: 170, h: 100 }, 500, 500, true, 'rect'),
      decorMin: resizeBox({ x: 0, y: 0, w: 50, h: 50 }, -100, -100, false),
      toRect: shapeSize({ w: 100, h: 100 }, 'rect'),
      longToSquare: shapeSize({ w: 140, h: 100 }, 'square'),
      wideToSquare: shapeSize({ w: 200, h: 100 }, 'square'),
      free: freeSpot(100, 100, [{ x: 0, y: 0, w: 200, h: 200 }]),
      full: freeSpot(100, 100, [{ x: 0, y: 0, w: 1000, h: 625 }]),
      next: nextTableName('Bàn', ['Bàn 1', 'Bàn 3']),
      order: autoArrange([{ name: 'Bàn 10' }, { name: 'Bàn 2', shape: 'rect' }], []).map((t) => [t.name, t.x, t.y, t.w]),
    }));
    assert.deepEqual(got, {
      rightEdge: { x: 900, y: 105 },
      snap: { x: 10, y: 15 },
      roundResize: { w: 100, h: 100 },
      rectResize: { w: 400, h: 400 },
      decorMin: { w: 10, h: 10 },
      toRect: { w: 170, h: 100 },
      longToSquare: { w: 100, h: 100 },
      wideToSquare: { w: 110, h: 110 },
      free: { x: 220, y: 20 },
      full: { x: 20, y: 20 },
      next: 'Bàn 4',
      order: [['Bàn 2', 20, 20, 170], ['Bàn 10', 200, 20, 100]],
    });
  });

  test('the settings fields read back what they show', async () => {
    await p.evaluate(() => go('settings'));
    for (const tab of ['shop', 'printers', 'display', 'tpl', 'tables', 'phone']) {
      await p.click('[data-stab="' + tab + '"]');
      // A fresh draft, then the fields on screen read into it: nothing may change.
      const diff = await p.evaluate(() => {
        initDraft();
        const fresh = JSON.parse(JSON.stringify(SD.s));
        syncDraft();
        const read = JSON.parse(JSON.stringify(SD.s));
        // A field the shop never set reads back empty or as its default.
        const DEFAULTS = { baud: 9600, copies: 1, billCopies: 1, preBillCopies: 1, lang: 'vi', shiftWarn: 50000 };
        const norm = (v) => {
          if (Array.isArray(v)) return v.map(norm);
          if (!v || typeof v !== 'object') return v;
          const out = {};
          Object.keys(v).sort().forEach((k) => {
            if (v[k] === '' || v[k] === false || v[k] === null || v[k] === undefined || DEFAULTS[k] === v[k]) return;
            out[k] = norm(v[k]);
          });
          return out;
        };
        // The template editor makes a missing template whole first; after that it reads back as drawn.
        syncDraft();
        const again = JSON.stringify(SD.s.templates);
        if (JSON.stringify(read.templates) !== again) return [['templates read twice', read.templates, SD.s.templates]];
        delete fresh.templates;
        delete read.templates;
        const a = norm(fresh);
        const b = norm(read);
        return Object.keys(Object.assign({}, a, b)).filter((k) => JSON.stringify(a[k]) !== JSON.stringify(b[k])).map((k) => [k, a[k], b[k]]);
      });
      assert.deepEqual(diff, [], tab);
    }
    const texts = await p.evaluate(() => ({
      invoice: invoicePreview('HD{YY}{MM}-', 4, 7, new Date(2026, 10, 27)),
      daily: invoicePreview('HD{YY}{MM}{DD}-', 3, 1, new Date(2026, 10, 27)),
      digits: invoicePreview('HD', '', 0, new Date(2026, 10, 27)),
      tables: tableNames('Phòng ', 5, 3),
      cutoff: cutoffHint(4).indexOf('trước 4h sáng') > 0 && cutoffHint(4).indexOf('{0}') < 0,
      csv: stockCSVText([{ name: '=HYPERLINK("x")', unit: '@u', stock: -2, minStock: 0, cost: 1000 }, { name: '-Đá', unit: '+kg', stock: 1.5, minStock: 1, cost: 3000 }]),
    }));
    assert.equal(texts.invoice, 'HD2611-0007');
    assert.equal(texts.daily, 'HD261127-001');
    assert.equal(texts.digits, 'HD000001');
    assert.deepEqual(texts.tables, ['Phòng 5', 'Phòng 6', 'Phòng 7']);
    assert.ok(texts.cutoff);
    const rows = texts.csv.replace(/^\uFEFF/, '').trim().split('\r\n');
    assert.equal(rows[1], '"\'=HYPERLINK(""x"")","\'@u","-2","0","1000","-2000"');
    assert.equal(rows[2], '"\'-Đá","\'+kg","1.5","1","3000","4500"');
  });
});
