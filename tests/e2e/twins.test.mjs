// The bill totals and unit prices the browser shows, from the cases the server's tests read too
// (tests/fixtures). The browser's reckoning follows the server's, so the cases the server alone
// was held to (negative halves, fractional holiday amounts) give the same figures here as well.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, Server, launchBrowser, openApp } from './harness.mjs';

const fixture = (name) => JSON.parse(fs.readFileSync(path.join(ROOT, 'tests/fixtures', name + '.json'), 'utf8')).cases;

let server;
let browser;
let page;

before(async () => {
  server = await Server.start({ edition: 'restaurant' });
  browser = await launchBrowser();
  const ctx = await browser.newContext({ timezoneId: 'Asia/Ho_Chi_Minh' });
  page = await ctx.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await openApp(page, server);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs one case in the page with a state made of the case's shop data.
function inPage(c, fn) {
  return page.evaluate(
    ({ c, fn }) => {
      const saved = S;
      S = {
        edition: c.edition || 'restaurant',
        settings: Object.assign({}, c.settings),
        categories: c.categories || [],
        items: c.items || [],
        areas: c.areas || [],
        orderInfo: c.promos && c.order ? { [c.order.tableId]: { promos: c.promos } } : {},
      };
      try {
        return new Function('c', 'return (' + fn + ')(c)')(c);
      } finally {
        S = saved;
      }
    },
    { c, fn: fn.toString() }
  );
}

describe('bill totals in the browser', () => {
  for (const c of fixture('totals')) {
    test(c.name, async () => {
      const got = await inPage(c, (c) => {
        const t = totals(c.order, new Date(c.now));
        return {
          subtotal: t.subtotal, discount: t.discount, service: t.service, vat: t.vat, total: t.total,
          lineDisc: t.lineDisc, sur: t.sur, promo: t.promo, surName: t.surName,
          vatLines: t.vatLines.map((v) => ({ rate: v.rate, base: v.base, amount: v.amount })),
        };
      });
      assert.deepEqual(got, c.expect);
    });
  }
});

describe('unit prices in the browser', () => {
  for (const c of fixture('prices')) {
    test(c.name, async () => {
      const got = await inPage(c, (c) =>
        c.asks.map((a) => {
          const item = itemById(a.itemId);
          const out = { expect: priceOf(item, a.size, a.areaId, new Date(a.now || c.now)) };
          if (a.note !== undefined) out.extra = optExtra(item, a.note);
          return out;
        })
      );
      assert.deepEqual(
        got,
        c.asks.map((a) => (a.note !== undefined ? { expect: a.expect, extra: a.extra } : { expect: a.expect }))
      );
    });
  }
  test('no page errors', () => assert.deepEqual(page.errors, []));
});
