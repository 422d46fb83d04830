// The client's QR encoder and transfer QR payloads, run in the real page and read back with a
// real QR decoder (jsQR): every version from 1 to 10 at the edge of its capacity, in plain ASCII
// and in Vietnamese, the refusal past version 10, the SVG picture as a browser draws it, and the
// transfer payloads of the shared fixture.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import jsQR from 'jsqr';
import { ROOT, Server, launchBrowser, newPage, openApp } from './harness.mjs';

const FIX = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests/fixtures/vietqr.json'), 'utf8'));
// Bytes of data each version holds in byte mode at level M.
const CAPACITY = [14, 26, 42, 62, 84, 106, 122, 152, 180, 213];

let server;
let browser;
let page;

before(async () => {
  server = await Server.start();
  browser = await launchBrowser();
  page = await newPage(browser);
  await openApp(page, server);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A module matrix as a picture with a quiet zone, decoded.
function decode(m, scale = 4) {
  const q = 4;
  const n = (m.length + 2 * q) * scale;
  const px = new Uint8ClampedArray(n * n * 4).fill(255);
  for (let y = 0; y < m.length; y++) {
    for (let x = 0; x < m.length; x++) {
      if (!m[y][x]) continue;
      for (let a = 0; a < scale; a++) {
        for (let b = 0; b < scale; b++) {
          const i = (((y + q) * scale + a) * n + (x + q) * scale + b) * 4;
          px[i] = px[i + 1] = px[i + 2] = 0;
        }
      }
    }
  }
  const r = jsQR(px, n, n);
  return r && { text: r.data, version: r.version };
}

const encode = (texts) =>
  page.evaluate((list) => list.map((t) => {
    try {
      return { m: QR.encode(t) };
    } catch (e) {
      return { error: e.message };
    }
  }), texts);

// A text of exactly n UTF-8 bytes: ASCII, or Vietnamese letters of two and three bytes.
function asciiText(n) {
  return Array.from({ length: n }, (_, i) => 'Ban 2 HD000125 '[i % 15]).join('');
}
function vietText(n) {
  const words = ['Phở', ' ', 'bò', ' ', 'tái', ' ', 'nạm', ' ', 'đặc', ' ', 'biệt', ' ', 'cà', ' ', 'phê', ' ', 'sữa', ' ', 'đá', ' '];
  let s = '';
  for (let i = 0; Buffer.byteLength(s) < n; i++) {
    const w = words[i % words.length];
    s += Buffer.byteLength(s + w) <= n ? w : 'x';
  }
  return s;
}

describe('the QR encoder', () => {
  test('every version from 1 to 10 holds its capacity and decodes to the same text', async () => {
    const cases = [];
    CAPACITY.forEach((cap, i) => {
      const v = i + 1;
      const smallest = i ? CAPACITY[i - 1] + 1 : 1;
      for (const [kind, make] of [['ascii', asciiText], ['vietnamese', vietText]]) {
        cases.push({ v, kind, text: make(cap) });
        cases.push({ v, kind, text: make(smallest) });
      }
    });
    const got = await encode(cases.map((c) => c.text));
    cases.forEach((c, i) => {
      const what = c.kind + ' text of ' + Buffer.byteLength(c.text) + ' bytes';
      assert.equal(got[i].error, undefined, what);
      assert.equal(got[i].m.length, c.v * 4 + 17, what + ' takes version ' + c.v);
      const r = decode(got[i].m);
      assert.ok(r, what + ' decodes');
      assert.equal(r.version, c.v, what);
      assert.equal(r.text, c.text, what);
    });
  });

  test('a text past the capacity of version 10 is refused', async () => {
    const got = await encode([asciiText(214), vietText(214), asciiText(300), asciiText(200)]);
    for (const g of got.slice(0, 3)) assert.equal(g.error, 'Nội dung quá dài cho mã QR');
    assert.equal(got[3].m.length, 57, 'a 200-byte text takes version 10');
  });

  test('the SVG picture, as the browser draws it, decodes to the text', async () => {
    const text = 'http://192.168.1.20:8968/m/?b=12&k=Bàn 12';
    const shot = await page.evaluate(async (t) => {
      const svg = QR.svg(t, 300);
      const img = new Image();
      img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
      await new Promise((r, j) => ((img.onload = r), (img.onerror = j)));
      const c = document.createElement('canvas');
      c.width = c.height = 300;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const view = /viewBox="0 0 (\d+) (\d+)"/.exec(svg);
      return { px: Array.from(g.getImageData(0, 0, 300, 300).data), view: [+view[1], +view[2]], n: QR.encode(t).length, crisp: /crispEdges/.test(svg) };
    }, text);
    assert.deepEqual(shot.view, [shot.n + 8, shot.n + 8], 'a quiet zone of 4 modules on every side');
    assert.ok(shot.crisp);
    const r = jsQR(Uint8ClampedArray.from(shot.px), 300, 300);
    assert.ok(r, 'the picture decodes');
    assert.equal(r.data, text);
  });
});

describe('transfer QR payloads', () => {
  test('checksums and payloads of the shared fixture', async () => {
    const got = await page.evaluate((f) => ({
      crc: f.crc.map((c) => crc16(c[0])),
      payloads: f.payloads.map((p) => vietQR(p.settings, p.amount, p.table !== undefined ? qrMsg(p.table, p.no) : p.message)),
    }), FIX);
    assert.deepEqual(got.crc, FIX.crc.map((c) => c[1]));
    FIX.payloads.forEach((p, i) => assert.equal(got.payloads[i], p.payload, p.name));
  });

  test('a transfer QR decodes to its payload, whose checksum covers all before it', async () => {
    const withPay = FIX.payloads.filter((p) => p.payload);
    const got = await encode(withPay.map((p) => p.payload));
    withPay.forEach((p, i) => {
      const r = decode(got[i].m);
      assert.equal(r && r.text, p.payload, p.name);
      assert.match(p.payload, /6304[0-9A-F]{4}$/);
    });
  });
});
