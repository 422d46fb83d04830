// The Vietnamese walk through the back-office screens, their tabs and dialogs: every text they
// show, for the dictionaries' check in texts.test.mjs.
import { Server, collectTexts, loginAs, newPage, openApp } from './harness.mjs';

// Opens each dialog that the clicks reach, takes its texts and closes it.
async function walkDialogs(p, take, list) {
  for (const clicks of list) {
    for (const sel of clicks) await p.click(sel);
    await p.waitForSelector('.modal');
    await take();
    await p.evaluate(() => closeModals());
  }
}

export async function backOfficeTexts(browser, edition) {
  const shop = await Server.start({
    edition: edition,
    prepare: (db) => {
      db.settings.shiftOff = true;
      db.ingredients.push({ id: 99100, name: 'Cà phê hạt', unit: 'kg', stock: 2, minStock: 5, cost: 200000 });
      db.settings.vatOn = false;
      db.settings.holidays = [{ id: 'hd1', name: 'Tết', on: true, from: '2020-01-01', to: '2020-01-02', kind: 'pct', value: 10, round: 1000 }];
      db.settings.priceLists = [{ id: 'pl1', name: 'VIP', prices: {} }];
      db.settings.optGroups = db.settings.optGroups || [];
      db.settings.optGroups.push({ id: 'g1', name: 'Đá', choices: ['Ít đá', 'Không đá'], prices: {}, cats: [], items: [] });
      db.settings.kitchens.push({ id: 'klan', name: 'Bar', mode: 'lan', ip: '10.0.0.9', port: 9100 });
      db.settings.kitchens.push({ id: 'ktem', name: 'Tem', mode: 'usb', type: 'label', port: 9100 });
      db.devices.push({ id: 'pc-abc', name: 'Quầy 2', kind: 'pc', addr: '192.168.1.5', lastSeen: '2026-01-01T00:00:00Z', printBill: true, mode: 'com', ip: '', port: 9100 });
      db.areas.push({ ...db.areas[0], id: 99001, name: 'Sân thượng', sort: 9, decor: [{ id: 'd1', kind: 'box', label: 'Quầy', x: 10, y: 10, w: 200, h: 70 }] });
    },
  });
  const texts = new Set();
  try {
    const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
    const take = async () => (await collectTexts(p)).forEach((t) => texts.add(t));
    await openApp(p, shop);
    await loginAs(p);
    const st = await p.evaluate(() => S);

    await p.evaluate(() => go('menu'));
    await take();
    const item = st.items.find((i) => (i.sizes || []).length) || st.items[0];
    await walkDialogs(p, take, [['#mn-addcat'], ['[data-editcat] >> nth=0'], ['#mn-additem'], ['#mn-toolbox'], ['#mn-opt'], ['#mn-pl'], ['#mn-hol']]);
    await p.evaluate((id) => itemModal(id), item.id);
    await p.click('#it-addrc').catch(() => {});
    await take();
    await p.evaluate(() => closeModals());
    await p.evaluate(() => {
      itemModal(0);
      document.querySelector('#it-nophoto').click();
    });
    await p.check('#it-sizeson');
    await take();
    await p.evaluate(() => closeModals());
    await walkDialogs(p, take, [['#mn-toolbox', '[data-tool="sizes"]']]);
    await p.click('#mn-toolbox');
    await p.click('[data-tool="sizes"]');
    for (const mode of ['delta', 'clear']) {
      await p.check('[name="bz-mode"][value="' + mode + '"]');
      await take();
    }
    await p.evaluate(() => closeModals());
    await p.click('#mn-opt');
    await p.click('#og-add');
    await take();
    await p.evaluate(() => closeModals());
    await p.click('#mn-pl');
    await p.click('[data-plfill="0"]');
    await take();
    await p.evaluate(() => closeModals());
    await p.click('#mn-hol');
    await p.click('#hd-tpl');
    await p.click('#hd-add');
    await take();
    await p.evaluate(() => closeModals());
    await p.evaluate(() => notesModal());
    await take();
    await p.evaluate(() => closeModals());

    await p.evaluate(() => go('stock'));
    await p.waitForSelector('#sk-hist');
    await take();
    const ing = st.ingredients[0];
    await walkDialogs(p, take, [['#sk-add'], ['[data-sk="edit"] >> nth=0'], ['[data-sk="nhap"] >> nth=0'], ['[data-sk="xuat"] >> nth=0'], ['[data-sk="kiemke"] >> nth=0']]);
    await p.click('[data-stab="pn"]');
    await take();
    await p.click('[data-stab="ton"]');
    if (ing) await p.evaluate(() => (stockList = { key: 'x', rows: [], err: '' }));

    await p.evaluate(() => go('users'));
    await take();
    await walkDialogs(p, take, [['#us-add'], ['[data-user] >> nth=0']]);
    await p.click('[data-utab="roles"]');
    await take();
    await walkDialogs(p, take, [['#rl-add']]);
    await p.click('[data-rall="1"]');
    await take();

    await p.evaluate(() => go('settings'));
    for (const tab of await p.$$eval('[data-stab]', (els) => els.map((e) => e.getAttribute('data-stab')))) {
      await p.click('[data-stab="' + tab + '"]');
      await take();
    }
    await p.click('[data-stab="printers"]');
    await walkDialogs(p, take, [['[data-scan]'], ['[data-find] >> nth=0'], ['[data-delk] >> nth=0']]);
    await p.click('[data-stab="tpl"]');
    await p.selectOption('#tp-add', 'qr');
    await p.selectOption('#tp-add', 'tableBox');
    await take();
    await walkDialogs(p, take, [['[data-preset] >> nth=0'], ['#tp-reset']]);
    await p.click('[data-tk="kitchen"]');
    await take();
    await p.click('[data-stab="tables"]');
    await walkDialogs(p, take, [['#ar-add'], ['[data-area] >> nth=0'], ['[data-addt] >> nth=0'], ['[data-table] >> nth=0']]);
    await p.click('[data-design="99001"]');
    await p.waitForSelector('#ly-plan');
    await take();
    await p.click('[data-di="0"]');
    await take();
    await p.click('[data-ti] >> nth=0').catch(() => {});
    await p.evaluate(() => {
      const id = Object.keys(LD.tables)[0];
      if (id) LD.sel = { t: +id };
      LD.changed = true;
      render();
    });
    await take();
    await walkDialogs(p, take, [['#ly-exit']]);
    await p.setViewportSize({ width: 390, height: 844 });
    await p.evaluate(() => render());
    await take();
    await p.context().close();
  } finally {
    await shop.close();
  }
  return texts;
}
