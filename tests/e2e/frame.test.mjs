// The frame at a till's and a phone's size: every navigation entry can be reached (on screen, or
// by scrolling the navigation, never under the buttons on its right), and the account and
// logout buttons stay on screen, in Vietnamese and in the longest of the other languages.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Server, launchBrowser, loginAs, newPage, openApp } from './harness.mjs';

let server;
let browser;
before(async () => {
  // The shift question at login has its own tests; here it would cover the frame.
  server = await Server.start({ prepare: (db) => (db.settings.shiftOff = true) });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Whether the element at the middle of the selector's box is the element itself: on screen and
// not covered by anything else.
function reachable(p, sel) {
  return p.$eval(sel, (el) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const inView = r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    const hit = document.elementFromPoint(x, y);
    return inView && !!hit && el.contains(hit) ? '' : el.id || el.getAttribute('data-nav') || el.textContent;
  });
}

async function framePage(size, lang) {
  const p = await newPage(browser, { viewport: size });
  if (lang) await p.addInitScript((l) => localStorage.setItem('qdm_lang', l), lang);
  await openApp(p, server);
  await loginAs(p);
  return p;
}

for (const lang of ['', 'en']) {
  describe('the frame ' + (lang ? 'in ' + lang : 'in Vietnamese'), () => {
    test('at 1280 × 800 every navigation entry can be scrolled into view, clear of the right-hand buttons', async () => {
      const p = await framePage({ width: 1280, height: 800 }, lang);
      const ids = await p.$$eval('#topnav [data-nav]', (els) => els.map((e) => e.getAttribute('data-nav')));
      assert.ok(ids.length >= 5, 'entries: ' + ids.join(', '));
      const nav = await p.$eval('#topnav', (el) => el.getBoundingClientRect().right);
      const right = await p.$eval('.tb-right', (el) => el.getBoundingClientRect().left);
      assert.ok(nav <= right + 0.5, 'the navigation ends at ' + nav + ', the buttons start at ' + right);
      const hidden = [];
      for (const id of ids) {
        const sel = '#topnav [data-nav="' + id + '"]';
        await p.$eval(sel, (el) => el.scrollIntoView({ block: 'nearest', inline: 'nearest' }));
        const miss = await reachable(p, sel);
        if (miss) hidden.push(miss);
      }
      assert.deepEqual(hidden, []);
      for (const sel of ['#tb-acc', '#tb-logout', '#tb-lang']) assert.equal(await reachable(p, sel), '', sel);
      await p.click('#topnav [data-nav="' + ids[ids.length - 1] + '"]');
      assert.deepEqual(p.errors, []);
      await p.context().close();
    });

    test('at 390 × 844 the account and logout buttons are on screen and the bottom bar reaches the rest', async () => {
      const p = await framePage({ width: 390, height: 844 }, lang);
      for (const sel of ['#tb-acc', '#tb-logout']) assert.equal(await reachable(p, sel), '', sel);
      const topbar = await p.$eval('.topbar', (el) => el.scrollWidth <= el.clientWidth + 0.5);
      assert.ok(topbar, 'the top bar is wider than the screen');
      for (const sel of await p.$$eval('#botnav .bn', (els) => els.map((e, i) => '#botnav .bn:nth-child(' + (i + 1) + ')')))
        assert.equal(await reachable(p, sel), '', sel);
      await p.click('#tb-logout');
      await p.waitForSelector('.modal');
      assert.deepEqual(p.errors, []);
      await p.context().close();
    });
  });
}
