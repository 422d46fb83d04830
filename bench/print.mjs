// Direct printing of an 80 mm receipt of 40 lines, drawn as a ticket in Chromium:
// (1) the page's ESC/POS encoding in each flow beside the canvas's own getImageData of the
//     same picture (the pixels the encoding must read); goal at most 1.5 times;
// (2) "/api/rawprint" of its bitmap until the printer has read the last byte (the wait for
//     the print itself left out) beside writing the same framed bytes to the printer on a
//     fresh connection; goal at most 3 times.
// Usage: BROVI_BIN=build/bench/brovi node bench/print.mjs
import http from 'node:http';
import net from 'node:net';
import { Server, launchBrowser, loginAs, newPage, openApp } from '../tests/e2e/harness.mjs';

const RUNS = +(process.env.BENCH_RUNS || 30);
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

// A printer that tells when it has read `want` bytes of the connection it is on.
function printer() {
  let waiting = null;
  const srv = net.createServer((c) => {
    let got = 0;
    c.on('data', (d) => {
      got += d.length;
      if (waiting && got >= waiting.want) {
        const w = waiting;
        waiting = null;
        w.resolve(process.hrtime.bigint());
      }
      if (d.length >= 3 && d[d.length - 3] === 0x1d && d[d.length - 2] === 0x72) c.write(Buffer.from([0]));
    });
    c.on('error', () => {});
  });
  return new Promise((ready) =>
    srv.listen(0, '127.0.0.1', () =>
      ready({
        port: srv.address().port,
        expect: (want) => new Promise((resolve) => (waiting = { want, resolve })),
        close: () => srv.close(),
      })
    )
  );
}

const peer = await printer();
const server = await Server.start({
  prepare: (db) => {
    db.settings.shiftOff = true;
    db.settings.kitchens.push({ ...db.settings.kitchens[0], id: 'bench', name: 'Bench', mode: 'lan', ip: '127.0.0.1', port: peer.port });
  },
});
const browser = await launchBrowser();
try {
  const page = await newPage(browser);
  await openApp(page, server);
  await loginAs(page);
  const enc = await page.evaluate((runs) => {
    const lines = [];
    for (let i = 1; i <= 40; i++) lines.push({ name: 'Món thứ ' + i, qty: 1 + (i % 3), price: 25000 + i * 1000, amount: (1 + (i % 3)) * (25000 + i * 1000), note: '' });
    const t = { kind: 'receipt', station: 'bill', title: 'HÓA ĐƠN THANH TOÁN', table: 'Bàn 1', staff: 'Quản lý', time: new Date().toISOString(), openedAt: new Date().toISOString(), invoiceNo: 'HD0001', lines: lines, subtotal: 1000000, total: 1000000, method: 'cash', received: 1000000, change: 0 };
    const canvas = renderTicket(t, Object.assign({}, S.settings, { paper: '80' }));
    const g = canvas.getContext('2d');
    const time = (fn) => {
      const xs = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        fn();
        xs.push(performance.now() - t0);
      }
      return xs.sort((a, b) => a - b)[xs.length >> 1];
    };
    const out = { w: canvas.width, h: canvas.height, pixels: time(() => g.getImageData(0, 0, canvas.width, canvas.height)) };
    for (const f of ['', 'thin', 'line', 'one']) out['flow ' + (f || 'standard')] = time(() => escposBytes(canvas, f));
    const m = monoBits(canvasImage(canvas));
    out.bits = b64bytes(m.bits);
    return out;
  }, RUNS);
  console.log(`print: 80 mm receipt of 40 lines, ${enc.w} x ${enc.h} dots`);
  for (const k of Object.keys(enc).filter((k) => k.startsWith('flow '))) {
    const ratio = enc[k] / enc.pixels;
    console.log(`  escposBytes ${k.padEnd(13)} ${enc[k].toFixed(2)} ms, getImageData ${enc.pixels.toFixed(2)} ms, ratio ${ratio.toFixed(2)}  (goal <= 1.5)`);
  }

  // The framed job the server sends for the bitmap: header, bands of 200 rows, feed and cut,
  // and the status request.
  const bpr = (enc.w + 7) >> 3;
  const bits = Buffer.from(enc.bits, 'base64');
  const parts = [Buffer.from([0x1b, 0x40])];
  for (let top = 0; top < enc.h; top += 200) {
    const n = Math.min(200, enc.h - top);
    parts.push(Buffer.from([0x1d, 0x76, 0x30, 0x00, bpr & 255, bpr >> 8, n & 255, n >> 8]), bits.subarray(top * bpr, (top + n) * bpr));
  }
  parts.push(Buffer.from([0x1b, 0x64, 0x04, 0x1d, 0x56, 0x42, 0x00, 0x1d, 0x72, 0x01]));
  const framed = Buffer.concat(parts);

  const token = await server.login();
  const body = Buffer.from(JSON.stringify({ ip: '127.0.0.1', port: peer.port, width: enc.w, height: enc.h, bits: enc.bits }));
  // Node's own HTTP client on a kept connection, as a browser posts: Node's fetch spends about
  // 2 ms of its own encoding a body of this size, which is neither the server's cost nor a
  // browser's.
  const agent = new http.Agent({ keepAlive: true });
  const url = new URL(server.url);
  const post = () =>
    new Promise((resolve, reject) => {
      const headers = { 'X-Token': token, 'Content-Type': 'application/json', 'Content-Length': body.length };
      const rq = http.request({ host: url.hostname, port: url.port, path: '/api/rawprint', method: 'POST', agent, headers }, (res) => {
        res.resume();
        res.on('end', resolve);
      });
      rq.on('error', reject);
      rq.end(body);
    });
  const viaServer = [];
  const direct = [];
  for (let i = 0; i < RUNS; i++) {
    let done = peer.expect(framed.length);
    let t0 = process.hrtime.bigint();
    const reply = post();
    viaServer.push(Number((await done) - t0) / 1e6);
    await reply;
    done = peer.expect(framed.length);
    t0 = process.hrtime.bigint();
    const c = net.connect(peer.port, '127.0.0.1', () => c.end(framed));
    direct.push(Number((await done) - t0) / 1e6);
    c.destroy();
  }
  const a = median(viaServer);
  const b = median(direct);
  console.log(`  /api/rawprint to the last byte ${a.toFixed(2)} ms, framed bytes on a fresh connection ${b.toFixed(2)} ms, ratio ${(a / b).toFixed(2)}  (goal <= 3)`);
} finally {
  await browser.close();
  await server.close();
  peer.close();
}
