// Reading a photographed menu on the real server with the real engine: a menu made in the test
// comes back as dish-and-price rows; an engine without Vietnamese gets its own answer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Server, launchBrowser } from './harness.mjs';
import { MENU, folded, menuPhoto } from './menu-photo.mjs';

let browser;
let photo;
before(async () => {
  browser = await launchBrowser();
  photo = await menuPhoto(browser);
});
after(async () => {
  await browser?.close();
});

async function sendPhoto(server, token, body) {
  const r = await fetch(server.url + '/api/menu/ocr', { method: 'POST', headers: { 'X-Token': token, 'Content-Type': 'image/jpeg' }, body });
  return { status: r.status, body: await r.json() };
}

test('a photographed menu reads back as rows of dishes and their prices', async () => {
  const server = await Server.start();
  try {
    const r = await sendPhoto(server, await server.login(), photo);
    assert.equal(r.status, 200, JSON.stringify(r.body));
    const rows = r.body.rows;
    // Read loosely: a dish counts when one row holds most of its words and its price's digits.
    const found = (name, price) =>
      rows.some((row) => {
        const words = folded(name).split(' ');
        const hits = words.filter((w) => folded(row).includes(w)).length;
        return hits * 2 > words.length && row.replace(/\D/g, '').includes(price.replace(/\D/g, ''));
      });
    const dishes = MENU.flatMap((s) => s.dishes);
    const missed = dishes.filter(([n, p]) => !found(n, p));
    assert.ok(missed.length <= 1, 'missed ' + JSON.stringify(missed) + ' in ' + JSON.stringify(rows));
    // A dish and its price stand far apart on the printed line: three blanks keep them apart.
    assert.ok(rows.some((row) => /\S {3}\d/.test(row)), JSON.stringify(rows));
    assert.ok(rows.some((row) => folded(row).includes('do uong')), JSON.stringify(rows));
  } finally {
    await server.close();
  }
});

test('an engine without Vietnamese is answered with how to add it', async () => {
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'brovi-tessdata-'));
  const server = await Server.start({ env: { TESSDATA_PREFIX: empty } });
  try {
    const r = await sendPhoto(server, await server.login(), photo);
    assert.equal(r.status, 501);
    assert.match(r.body.error, /Tiếng Việt.*tesseract-ocr-vie/);
  } finally {
    await server.close();
    fs.rmSync(empty, { recursive: true, force: true });
  }
});
