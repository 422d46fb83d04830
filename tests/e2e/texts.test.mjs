// The four dictionaries: one form for all, and an entry for every text the shell and the login
// can show. The texts come from walking the screens in Vietnamese and from the lists in texts/
// (server sentences and messages the walk does not draw); a later screen adds its own list there
// and its own walk beside this one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { errorsBesidesLogout } from './harness.mjs';
import path from 'node:path';
import { serverSentencesIn, serverSentences } from './server-texts.mjs';
import { backOfficeTexts } from './backoffice-walk.mjs';
import { remoteTexts } from './remote-walk.mjs';
import { LANG_CODES, Server, addUsers, collectTexts, launchBrowser, loginAs, loginUI, newPage, openApp, readDict, untranslated, waitFor } from './harness.mjs';

const LISTS = path.join(path.dirname(new URL(import.meta.url).pathname), 'texts');
// Opens a dialog by a click, gathers its texts and closes it.
const dialogTaker = (p, take) => async (sel) => {
  await p.click(sel);
  await p.waitForSelector('.modal');
  await take();
  await p.evaluate(() => closeModals());
};
// Every text found has an entry in all four dictionaries, checked on a fresh page of the shop.
async function assertTranslated(texts) {
  const check = await newPage(browser);
  await openApp(check, server);
  assert.deepEqual(await untranslated(check, [...texts]), []);
  await check.context().close();
}
const places = (s) => [...new Set(String(s).match(/\{\d+\}/g) || [])].sort();

let server;
let browser;
before(async () => {
  // Shifts off: the walk goes through the shell, not the question to open a shift.
  server = await Server.start({
    prepare: (db) => {
      db.settings.shiftOff = true;
      addUsers(db, [{ username: 'bep', name: 'Bếp Tư', role: 'kitchen' }]);
    },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('the dictionaries hold the same keys, each with a translation keeping its place-holders', () => {
  const dicts = Object.fromEntries(LANG_CODES.map((c) => [c, readDict(c)]));
  const keys = Object.keys(dicts.en).sort();
  assert.ok(keys.length > 100);
  for (const c of LANG_CODES) {
    assert.equal(typeof dicts[c], 'object');
    assert.deepEqual(Object.keys(dicts[c]).sort(), keys, c + ' has other keys than en');
    for (const k of keys) {
      const v = dicts[c][k];
      assert.equal(typeof v, 'string', c + ': ' + k);
      assert.ok(v.trim(), c + ': empty translation of ' + JSON.stringify(k));
      assert.deepEqual(places(v), places(k), c + ': place-holders of ' + JSON.stringify(k));
    }
  }
  for (const k of keys) assert.equal(k, k.trim(), 'a key is looked up without its surrounding blanks: ' + JSON.stringify(k));
});

test('every sentence the server can answer with has an entry in all four dictionaries', () => {
  const sentences = serverSentences(path.resolve(LISTS, '../../..'));
  assert.ok(sentences.size > 60, 'found ' + sentences.size + ' sentences');
  const missing = [];
  for (const c of LANG_CODES) {
    const dict = readDict(c);
    for (const [s, where] of sentences) if (!(s in dict)) missing.push(c + ': ' + JSON.stringify(s) + ' (' + where + ')');
  }
  assert.deepEqual(missing, []);
});

test('the sentences are found however the code writes them', () => {
  const code = `
    const char* const kGone = "Bàn đã đóng";  // a named sentence
    Order& orderOf(App& app, int64_t id, const char* sentence) { throw Refusal(sentence); }
    void f(Response& res, bool spa, const Item& it) {
      if (x) return fail(res, 403, "Máy này không nhận lệnh in");
      throw Refusal(it.name + " đang có khách", 409);
      throw Refusal(spa ? kGone : "Chức năng chỉ có ở bản Spa");
      throw Refusal(std::string("Chưa đủ tiền: ") + "còn thiếu " + fmtMoneyVN(n));
      orderOf(app, 3, "Bàn nguồn chưa có món");
      throw Refusal(err);  // a sentence made elsewhere
      log->info("Lỗi lưu: {}", e.what());  // the log is not an answer
    }`;
  assert.deepEqual([...serverSentencesIn([{ f: 'sample.cpp', text: code }]).keys()].sort(), [
    'Bàn nguồn chưa có món',
    'Bàn đã đóng',
    'Chưa đủ tiền: còn thiếu {0}',
    'Chức năng chỉ có ở bản Spa',
    'Máy này không nhận lệnh in',
    '{0} đang có khách',
  ]);
});

test('every text of the shell and the login has an entry in all four dictionaries', async () => {
  const texts = new Set();
  const take = async (p) => (await collectTexts(p)).forEach((t) => texts.add(t));

  const p = await newPage(browser);
  await openApp(p, server);
  await waitFor(() => p.isVisible('#lg-hint'), 'the first-use hint');
  await take(p);
  await loginUI(p, 'admin', 'sai');
  await waitFor(async () => (await p.textContent('#lg-err')) !== '', 'the error line');
  await take(p);
  await loginAs(p);
  await take(p);
  for (const id of await p.$$eval('#topnav [data-nav]', (els) => els.map((e) => e.getAttribute('data-nav')))) {
    await p.click('#topnav [data-nav="' + id + '"]');
    await take(p);
  }
  const dialogs = [
    ['#tb-acc'],
    ['#tb-acc', '#ac-display'],
    ['#tb-acc', '#ac-voice'],
    ['#tb-acc', '#ac-ui'],
    ['#tb-logout'],
    ['#tb-lang'],
    ['#tb-connect'],
    ['#tb-cash'],
  ];
  for (const clicks of dialogs) {
    for (const sel of clicks) await p.click(sel);
    await p.waitForSelector('.modal');
    await take(p);
    await p.evaluate(() => closeModals());
  }
  await p.evaluate(() => act('user.lang', { note: 'xx' }));
  await take(p);
  await p.setViewportSize({ width: 500, height: 800 });
  await waitFor(() => p.isVisible('#bn-more'), 'the bottom bar');
  await take(p);
  await p.click('#bn-more');
  await take(p);
  await p.evaluate(() => logout());
  await p.waitForSelector('#lg-form');
  await p.click('#lg-forgot');
  await take(p);
  await p.evaluate(() => closeModals());
  await loginAs(p, { username: 'bep', password: 'pelto' });
  await take(p);

  for (const f of fs.readdirSync(LISTS).filter((n) => n.endsWith('.json'))) {
    const lists = JSON.parse(fs.readFileSync(path.join(LISTS, f), 'utf8'));
    for (const [k, v] of Object.entries(lists)) if (Array.isArray(v)) v.forEach((t) => texts.add(t));
  }
  if (process.env.SHOW_TEXTS) console.log([...texts].join('\n'));
  assert.ok(texts.size > 80, 'the walk found ' + texts.size + ' texts');
  assert.deepEqual(await untranslated(p, [...texts]), []);
});

test('every text of the sales screens and their dialogs has an entry in all four dictionaries', async () => {
  const shop = await Server.start({
    edition: 'restaurant',
    prepare: (db) => {
      db.settings.shiftOff = true;
      db.settings.bankBin = '970436';
      db.settings.bankAcc = '0071000123456';
      db.settings.reprintKitchen = true;
      db.settings.vatOn = true;
      db.settings.vatPercent = 8;
      db.settings.serviceOn = true;
      db.settings.servicePct = 5;
      const drinks = db.categories.filter((c) => /uống/i.test(c.name)).map((c) => c.id);
      db.settings.optGroups.push({ id: 'top', name: 'Topping', choices: ['Trân châu'], prices: { 'Trân châu': 5000 }, required: true, multi: true, cats: drinks, items: [] });
    },
  });
  const texts = new Set();
  try {
    const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
    const take = async () => (await collectTexts(p)).forEach((t) => texts.add(t));
    // A state poll may redraw the screen under a fill, and the field then reads as before:
    // type again until the page searched for the text and the grid shows its result.
    const search = (q, drawn) =>
      waitFor(async () => {
        const ok = (await p.evaluate((q) => search === q, q)) && (await p.evaluate(drawn));
        if (!ok) await p.fill('#or-search', q);
        return ok;
      }, 'the grid searched for ' + JSON.stringify(q));
    const dialog = async (sel) => {
      await p.click(sel);
      await p.waitForSelector('.modal');
      await take();
      await p.evaluate(() => closeModals());
    };
    await openApp(p, shop);
    await loginAs(p);
    await p.waitForSelector('.tcell');
    await take();
    await p.click('[data-mode="grid"]');
    await take();
    const st = await p.evaluate(() => S);
    const [t1, t2] = st.tables;
    const item = (name) => st.items.find((i) => i.name === name).id;
    await p.evaluate((id) => openTable(id), t1.id);
    await p.waitForSelector('#or-search');
    await take();
    await p.evaluate(() => act('order.open', { tableId: curTable }));
    await take();
    await p.evaluate(
      async ({ a, b }) => {
        await act('order.add', { tableId: curTable, itemId: a, qty: 2, size: '' });
        await act('order.add', { tableId: curTable, itemId: b, qty: 1, size: 'L', note: 'Trân châu' });
        await act('order.send', { tableId: curTable });
        await act('order.add', { tableId: curTable, itemId: a, qty: 1, size: '' });
        await act('order.linedisc', { tableId: curTable, lineId: S.orders.find((o) => o.tableId === curTable).lines[0].id, discountType: 'pct', discountValue: 10 });
        await act('order.discount', { tableId: curTable, discountType: 'pct', discountValue: 5 });
      },
      { a: item('Bò lúc lắc'), b: item('Trà sữa trân châu') }
    );
    await take();
    await search('zzzz', () => !document.querySelector('#or-items .icard'));
    await take();
    await search('', () => document.querySelectorAll('#or-items .icard').length === menuItems(catFilter, '').length);
    for (const sel of ['.oline .ol-note >> nth=0', '.oline .qty >> nth=0', '.oline .ol-price >> nth=0', '#ob-reprint', '#ob-move', '#ob-moveitems', '#ob-merge', '#ob-disc', '#ob-cancel', '#ob-note', '#or-guests', '.icard >> nth=8']) {
      await dialog(sel);
    }
    await p.click('.oline .ol-note >> nth=0');
    await p.click('#ln-disc');
    await p.waitForSelector('#ld-v');
    await take();
    await p.evaluate(() => closeModals());
    await p.evaluate((id) => openPay(id), t1.id);
    await p.waitForSelector('#pay-root .paybox');
    await take();
    await p.click('#py-comb');
    await p.click('[data-m="transfer"]');
    await p.click('[data-m="card"]');
    await p.click('[data-m="debt"]');
    await p.waitForTimeout(300);
    await take();
    await p.fill('#py-amt-card', '99.000.000');
    await take();
    await p.click('#py-comb');
    await p.click('#py-split');
    await p.click('[data-sl] [data-sp="1"] >> nth=0');
    await waitFor(() => p.evaluate(() => !!PAY.preview), 'the split preview');
    await take();
    await dialog('#py-ways');
    await p.evaluate(() => {
      PAY.ways = 3;
      payDraw();
    });
    await take();
    await p.evaluate(() => closePay());
    await p.evaluate((id) => openTable(id), t2.id);
    await p.waitForSelector('#or-search');
    await take();
    await p.setViewportSize({ width: 390, height: 844 });
    await p.evaluate(() => render());
    await take();
    await p.click('#or-torder');
    await take();
    await p.evaluate(() => go('tables'));
    await take();
    await p.evaluate(() => act('order.bill', { tableId: S.tables[0].id }));
    await p.evaluate(() => render());
    await take();
    await p.evaluate(() => document.body.insertAdjacentHTML('beforeend', invoiceDoc(Object.assign({ kind: 'bill', paper: 'A4', lines: [{ name: 'x', qty: 1, price: 1, amount: 1, disc: 1, unit: 'ly' }], pays: [{ method: 'cash', amount: 1 }], subtotal: 1, discount: 1, service: 1, sur: 1, vat: 1, vatPct: 8, total: 2, cust: 'A', ptsUsed: 1, ptsEarned: 2 }), S.settings).replace(/^[\s\S]*<body>|<\/body>[\s\S]*$/g, '')));
    await take();
    await p.evaluate(() => document.body.insertAdjacentHTML('beforeend', invoiceDoc({ kind: 'receipt', reprint: true, paper: 'A5', lines: [], total: 5, method: 'cash', received: 10, change: 5, invoiceNo: 'HD1' }, S.settings).replace(/^[\s\S]*<body>|<\/body>[\s\S]*$/g, '')));
    await take();
    await p.context().close();
    if (process.env.SHOW_TEXTS) console.log([...texts].join('\n'));
    assert.ok(texts.size > 80, 'the walk found ' + texts.size + ' texts');
    assert.deepEqual(p.errors, []);
  } finally {
    await shop.close();
  }
  await assertTranslated(texts);
});

test('every text of the shift dialogs, the cash book and their tickets has an entry in all four dictionaries', async () => {
  const shop = await Server.start({ edition: 'restaurant', prepare: (db) => addUsers(db, [{ username: 'thu', name: 'Thu Ngân Hai', role: 'cashier' }]) });
  const texts = new Set();
  try {
    // The admin's shift is open on another till: the login offers to move it here.
    const token = await shop.login();
    const opened = await shop.call('/api/action', { type: 'shift.open', received: 100000, note: 'Quầy 2', till: 'quay-2' }, token);
    assert.equal(opened.status, 200, opened.text);
    const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
    const take = async () => (await collectTexts(p)).forEach((t) => texts.add(t));
    const click = async (sel) => {
      await p.click(sel);
      await take();
    };
    await openApp(p, shop);
    await loginAs(p);
    // The tickets the page prints, as the texts it would draw on them.
    await p.evaluate(() => {
      window.TK_TEXTS = [];
      window.TK_KINDS = [];
      const draw = renderTicket;
      renderTicket = (t, st) => {
        TK_KINDS.push(t.kind);
        // Values (sums, times, names) are no texts to translate; the signature line is.
        ticketOps(t, st).ops.forEach((o) => !o.nt && [o.text, o.l, /\d/.test(o.r) ? '' : o.r].forEach((x) => x && x.trim() && TK_TEXTS.push(x)));
        return draw(t, st);
      };
    });
    await p.waitForSelector('#sh-move');
    await take();
    await p.click('#sh-move');
    await waitFor(() => p.evaluate(() => !!(SH && SH.mine)), 'the shift moved here');
    await take();
    // The panel, the cash book of each kind with a voucher of each, the reasons editor.
    await click('#sh-badge');
    await click('#sh-cashbtn');
    const kinds = [['out', '20k'], ['in', '50k'], ['nop', '10k']];
    for (const [i, [k, amount]] of kinds.entries()) {
      await click('#cm-kind [data-k="' + k + '"]');
      if (k !== 'nop') await p.click('#cm-cats button >> nth=0');
      await p.fill('#cm-amt', amount);
      await p.check('#cm-print');
      await p.click('#cm-save');
      // A voucher that does not show says what the till answered.
      await waitFor(async () => (await p.$$('#cm-list [data-void]')).length === i + 1, 'voucher ' + (i + 1) + ' listed', 20000).catch(async (e) => {
        throw new Error(e.message + '; the till says: ' + (await p.textContent('#toast')));
      });
    }
    await take();
    await click('#cm-list [data-void] >> nth=0');
    await click('#cf-ok');
    await click('#cm-cats-edit');
    await p.evaluate(() => closeModals());
    await click('#sh-badge');
    // The close: by notes, by a typed total, the question for a count of nothing, the result.
    await click('#sh-close');
    await p.fill('[data-d="50000"]', '3');
    await take();
    await p.fill('#sc-total', '1.000.000');
    await take();
    await p.fill('#sc-total', '0');
    await p.fill('#sc-leave', '0');
    await click('#sc-ok');
    await p.waitForSelector('#z-ok');
    await take();
    await p.click('.modal:has(#z-ok) [data-close]');
    await p.fill('#sc-total', '100.000');
    await click('#sc-ok');
    await p.waitForSelector('#rd-diff');
    await take();
    await p.evaluate(() => closeModals());
    // The next opening with what the last shift left; then another cashier meets this shift.
    await click('#sh-badge');
    await p.waitForSelector('#sh-open');
    await p.click('#sh-open');
    await waitFor(() => p.evaluate(() => !!(SH && SH.mine)), 'the next shift');
    await p.evaluate(() => logout());
    await loginAs(p, { username: 'thu', password: 'pelto' });
    await waitFor(async () => (await p.textContent('#tb-shift')).includes('Mở ca'), 'the badge of a till in another shift');
    await take();
    await click('#sh-badge');
    await click('#sh-take');
    // The three vouchers and the shift report, printed by this till.
    await waitFor(() => p.evaluate(() => TK_KINDS.slice().sort().join() === 'cash,cash,cash,shift'), 'the tickets printed');
    (await p.evaluate(() => TK_TEXTS)).forEach((t) => texts.add(t));
    assert.deepEqual(errorsBesidesLogout(p), []);
    await p.context().close();
  } finally {
    await shop.close();
  }
  if (process.env.SHOW_TEXTS) console.log([...texts].join('\n'));
  assert.ok(texts.size > 100, 'the walk found ' + texts.size + ' texts');
  await assertTranslated(texts);
});

test('every text of the back-office screens, their tabs and dialogs has an entry in all four dictionaries', async () => {
  const texts = new Set();
  for (const edition of ['restaurant', undefined]) (await backOfficeTexts(browser, edition)).forEach((t) => texts.add(t));
  if (process.env.SHOW_TEXTS) console.log([...texts].join('\n'));
  assert.ok(texts.size > 300, 'the walk found ' + texts.size + ' texts');
  await assertTranslated(texts);
});

test('every text of the connection panel, the remote-access tab and the password screens has an entry in all four dictionaries', async () => {
  const texts = await remoteTexts(browser, server, { username: 'admin', password: 'pelto' });
  if (process.env.SHOW_TEXTS) console.log([...texts].join('\n'));
  assert.ok(texts.size > 80, 'the walk found ' + texts.size + ' texts');
  await assertTranslated(texts);
});

test('every text of the time screens, the kitchen display, the labels and the touch POS has an entry in all four dictionaries', async () => {
  const shop = await Server.start({
    prepare: (db) => {
      db.settings.shiftOff = true;
      db.settings.time.cleanOn = true;
      db.settings.kitchens.push({ id: 'tem', name: 'Tem ly', mode: 'browser', type: 'label', labelSize: '40x30' });
      addUsers(db, [{ username: 'bep', name: 'Bếp Tư', role: 'kitchen' }]);
      db.tables.find((t) => t.name === 'Phòng 3').dirty = true;
    },
  });
  const texts = new Set();
  try {
    const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
    const take = async () => (await collectTexts(p)).forEach((t) => texts.add(t));
    const dialog = dialogTaker(p, take);
    await openApp(p, shop);
    await loginAs(p);
    await p.waitForSelector('.tcell');
    const st = await p.evaluate(() => S);
    const room = (name) => st.tables.find((t) => t.name === name).id;
    await p.evaluate((id) => openTable(id), room('Phòng 3'));
    await p.waitForSelector('.modal #cl-open');
    await take();
    await p.click('#cl-open');
    await p.waitForSelector('.modal #to-ok');
    await p.click('.modal [data-pkg="60"]');
    await take();
    await p.click('#to-ok');
    await p.waitForSelector('.oline.timed');
    const nv = st.items.find((i) => i.code === 'NV').id;
    await p.evaluate(async (nv) => {
      await act('order.add', { tableId: curTable, itemId: nv, staff: 'Lan', qty: 1, pkg: 60 });
      await act('order.add', { tableId: curTable, itemId: S.items.find((i) => i.code === 'TG').id, qty: 2, size: '' });
      await act('order.linedisc', { tableId: curTable, lineId: S.orders.find((o) => o.tableId === curTable).lines[0].id, discountType: 'pct', discountValue: 10 });
    }, nv);
    await take();
    for (const sel of ['.oline.timed [data-tact="edit"] >> nth=0', '.oline.timed [data-tact="pkg"] >> nth=0', '.oline.timed [data-tact="rate"] >> nth=0', '.oline.timed [data-tact="del"] >> nth=0', '#ob-timedisc', `.icard[data-item="${nv}"]`]) {
      await dialog(sel);
    }
    await p.click('.oline.timed [data-tact="pause"] >> nth=0');
    await p.waitForSelector('.oline.timed [data-tact="resume"]');
    await take();
    await p.evaluate(() => go('tables'));
    await p.waitForSelector('.tcell');
    await take();
    await p.evaluate((id) => openTable(id), room('Phòng 4'));
    await p.waitForSelector('.modal #to-ok');
    await take();
    await p.evaluate(() => closeModals());
    await p.evaluate(() => {
      const k = S.settings.kitchens.findIndex((x) => x.type === 'label');
      labelSetup(k);
    });
    await take();
    await p.click('#ls-prev');
    await p.waitForSelector('#lp-box canvas');
    await take();
    await p.evaluate(() => closeModals());
    // The settings pieces: the rate tab, the model card, the area and table timing, the switch.
    await p.evaluate(() => {
      const box = document.createElement('div');
      document.getElementById('main').replaceChildren(box);
      rateTab(box);
      box.querySelector('[data-addslot]').click();
      box.querySelector('#rt-addhol').click();
      box.insertAdjacentHTML('beforeend', modelCardHTML().replace('Bật tính giờ', 'Bật tính giờ') + '<div>' + areaRateText(S.areas[0]) + '</div><div>' + tableRateBadge(S.tables[0]) + '</div>');
    });
    await take();
    await p.evaluate(() => {
      const t = S.tables[0];
      modal('Tính giờ', tableTimingField(t) + areaRateField(areaById(t.areaId)) + relayRowHTML(t));
    });
    await take();
    await p.evaluate(() => closeModals());
    await p.evaluate(() => relayModal(S.tables[0]));
    await take();
    await p.evaluate(() => closeModals());
    // The touch POS, wide and at a phone's size.
    await p.evaluate(() => (lsSet('qdm_ui', 'pos2'), go('tables')));
    await p.waitForSelector('.p2grid');
    await take();
    await dialog('#p2-fn');
    await dialog('#p2-areas');
    await dialog('#p2-inv');
    await p.evaluate((id) => openTable(id), room('Phòng 3'));
    await p.waitForSelector('.p2cart');
    await take();
    await dialog('#p2-more');
    await dialog('.p2line.timed >> nth=0');
    await p.evaluate(() => uiPicker());
    await take();
    await p.evaluate(() => closeModals());
    await p.setViewportSize({ width: 390, height: 844 });
    await p.evaluate(() => render());
    await p.waitForSelector('#p2-cartbtn');
    await take();
    await p.click('#p2-cartbtn');
    await take();
    await p.evaluate(() => (lsDel('qdm_ui'), go('tables')));
    await p.context().close();

    // The kitchen display with a ticket, its settings and the voice dialog.
    const k = await newPage(browser, { viewport: { width: 1280, height: 800 } });
    await k.addInitScript(() => {
      window.speechSynthesis = { speak() {}, getVoices: () => [], cancel() {} };
    });
    await openApp(k, shop);
    await loginAs(k, { username: 'bep', password: 'pelto' });
    await k.waitForSelector('#kds');
    await k.waitForSelector('.kempty h3');
    (await collectTexts(k)).forEach((t) => texts.add(t));
    const token = await shop.login();
    await shop.call('/api/action', { type: 'order.send', tableId: room('Phòng 3') }, token);
    await k.click('#kds-sound');
    await k.waitForSelector('.kcard');
    (await collectTexts(k)).forEach((t) => texts.add(t));
    await k.click('.kcard [data-done]');
    await k.click('#kds-tab');
    await k.waitForSelector('.kcard.done');
    (await collectTexts(k)).forEach((t) => texts.add(t));
    await k.click('#kds-tab');
    await k.waitForSelector('.kempty');
    (await collectTexts(k)).forEach((t) => texts.add(t));
    await k.click('#kds-set');
    await k.waitForSelector('.modal');
    (await collectTexts(k)).forEach((t) => texts.add(t));
    await k.click('#ko-voice');
    await k.waitForSelector('#vo-lang');
    (await collectTexts(k)).forEach((t) => texts.add(t));
    await k.context().close();
    if (process.env.SHOW_TEXTS) console.log([...texts].join('\n'));
    assert.deepEqual(p.errors.filter((e) => e.indexOf('page:') === 0), []);
    assert.deepEqual(k.errors.filter((e) => e.indexOf('page:') === 0), []);
  } finally {
    await shop.close();
  }
  await assertTranslated(texts);
});
