// A menu photo of about one megapixel read through "/api/menu/ocr" on the real server beside the
// engine run by hand on the same file, interleaved, N runs each. Prints the medians of the route,
// the engine with the route's own arguments and the engine with its default layout, and the goal.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Server, launchBrowser } from '../tests/e2e/harness.mjs';
import { menuPhoto } from '../tests/e2e/menu-photo.mjs';

const N = Number(process.env.BENCH_OCR_RUNS || 5);
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launchBrowser();
const photo = await menuPhoto(browser, { width: 1000, height: 1000 });
await browser.close();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brovi-bench-ocr-'));
const file = path.join(dir, 'menu.jpg');
fs.writeFileSync(file, photo);

// By hand as the route runs it: one engine thread (many threads contend badly on a busy machine).
function engine(extra) {
  const t = performance.now();
  const r = spawnSync('tesseract', [file, 'stdout', '-l', 'vie', ...extra, 'tsv'], {
    env: { ...process.env, OMP_THREAD_LIMIT: '1' },
    stdio: ['ignore', 'pipe', 'ignore'],
    maxBuffer: 64 << 20,
  });
  if (r.status !== 0) throw new Error('tesseract failed: ' + r.status);
  return performance.now() - t;
}

const server = await Server.start();
try {
  const token = await server.login();
  // A connection of its own each time: the engine's runs in between outlast the server's keep-alive.
  const post = () =>
    new Promise((resolve, reject) => {
      const q = http.request(server.url + '/api/menu/ocr', { method: 'POST', agent: false, headers: { 'X-Token': token } }, (r) => {
        let text = '';
        r.setEncoding('utf8');
        r.on('data', (d) => (text += d));
        r.on('end', () => resolve({ status: r.statusCode, body: JSON.parse(text) }));
      });
      q.on('error', reject);
      q.end(photo);
    });
  const route = async () => {
    const t = performance.now();
    const r = await post();
    if (r.status !== 200 || !r.body.rows.length) throw new Error('the route failed: ' + r.status + ' ' + JSON.stringify(r.body));
    return performance.now() - t;
  };
  await route();  // the engine's files are in the page cache for every run that counts
  const times = { route: [], same: [], plain: [] };
  for (let i = 0; i < N; i++) {
    times.route.push(await route());
    times.same.push(engine(['--psm', '11']));
    times.plain.push(engine([]));
  }
  const [r, same, plain] = [median(times.route), median(times.same), median(times.plain)];
  console.log(`menu photo of 1,000,000 pixels, ${photo.length} bytes, medians of ${N}:`);
  console.log(`  route ${r.toFixed(0)} ms, tesseract with the route's arguments ${same.toFixed(0)} ms: ${(r / same).toFixed(2)} x (goal <= 1.2)`);
  console.log(`  tesseract FILE stdout -l vie tsv ${plain.toFixed(0)} ms: route ${(r / plain).toFixed(2)} x`);
} finally {
  await server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
