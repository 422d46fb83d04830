// Printing from the restaurant's page on this PC's printers and the shop network's, end to
// end: a kitchen on the network printer peer, the bill printer on a queue of the test's own
// print server (cupsd), a kitchen on a serial port and a USB printer (pseudo-terminals in the
// test's device folder), all through the page's own print loop and the local routes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { ROOT, Server, launchBrowser, loginAs, newPage, openApp, waitFor } from './harness.mjs';

const npos = createRequire(path.join(ROOT, 'tests/peers/package.json'))('npos');
const PEER = process.env.BROVI_PRINTER_PEER || path.join(ROOT, 'build/test/tests/brovi_printer_peer');
const TABLE = 3; // "Bàn 1" of the sample restaurant
const HAS_CUPSD = fs.existsSync('/usr/sbin/cupsd');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'brovi-hostprint-'));
const devRoot = path.join(work, 'root');
const cupsDir = path.join(work, 'cups');
const jobsDir = path.join(work, 'jobs');
for (const d of [devRoot, cupsDir, jobsDir]) fs.mkdirSync(d, { recursive: true });
const children = [];

// Starts a helper and waits for the line it prints once it is ready.
function startChild(cmd, args, ready) {
  const p = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(p);
  return new Promise((resolve, reject) => {
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = ready.exec(out);
      if (m) resolve({ proc: p, m });
    });
    p.on('exit', (code) => reject(new Error(cmd + ' ended with ' + code)));
  });
}
function stopChild(p) {
  return new Promise((resolve) => {
    if (p.exitCode !== null) return resolve();
    p.on('exit', resolve);
    p.kill('SIGTERM');
  });
}
async function startPeer(port = 0, dir = jobsDir) {
  const { proc, m } = await startChild(PEER, ['127.0.0.1', String(port), dir], /port (\d+)\n/);
  proc.removeAllListeners('exit');
  return { proc, port: +m[1] };
}
const peerJobs = (dir = jobsDir) => fs.readdirSync(dir).filter((f) => f.endsWith('.bin'));
const readOut = (f) => (fs.existsSync(f) ? fs.readFileSync(f) : Buffer.alloc(0));

let server;
let browser;
let page;
let token;
let peer;

before(async () => {
  peer = await startPeer();
  const ptys = await startChild('python3', [path.join(ROOT, 'tests/peers/ptys.py'), devRoot, 'ttyUSB0', 'usb/lp0'], /ready\n/);
  ptys.proc.removeAllListeners('exit');
  if (HAS_CUPSD) {
    const cups = spawn('/bin/sh', [path.join(ROOT, 'tests/peers/cupsd.sh'), cupsDir], { stdio: 'ignore' });
    children.push(cups);
    await waitFor(() => fs.existsSync(path.join(cupsDir, 'cups.sock')), 'the print server', 15000);
  }
  process.env.BROVI_DEVROOT = devRoot;
  process.env.CUPS_SERVER = path.join(cupsDir, 'cups.sock');
  server = await Server.start({
    edition: 'restaurant',
    prepare: (db) => {
      db.settings.shiftOff = true;
      const bep = db.settings.kitchens.find((k) => k.name === 'Bếp');
      Object.assign(bep, { mode: 'lan', ip: '127.0.0.1', port: peer.port, flow: '' });
      Object.assign(db.settings.kitchens.find((k) => k.id === 'bar'), { mode: 'com', addr: 'ttyUSB0', baud: 19200, flow: 'thin' });
      db.settings.billPrinter = { mode: 'win', ip: '', port: 0, addr: 'test', flow: '' };
    },
  });
  token = await server.login();
  browser = await launchBrowser();
  page = await newPage(browser);
  await openApp(page, server);
  await loginAs(page);
  // What the page hands the program on this PC, to compare with what the devices received.
  await page.evaluate(() => {
    window.LOCALSENT = [];
    const ldp = localDevPrint;
    localDevPrint = (prn, bytes) => {
      window.LOCALSENT.push({ mode: prn.mode, hex: Array.from(bytes, (b) => (b < 16 ? '0' : '') + b.toString(16)).join('') });
      return ldp(prn, bytes);
    };
  });
});
after(async () => {
  await browser?.close();
  await server?.close();
  for (const c of children) await stopChild(c);
  fs.rmSync(work, { recursive: true, force: true });
});

const act = (type, body) => server.act(token, type, body);
const pending = () => server.pendingJobs(token);

describe('printing on the printers of this PC and of the shop network', () => {
  test('a dish sent to the kitchen prints on the network printer as a raster', async () => {
    const before = peerJobs().length;
    await act('order.open', { tableId: TABLE, guests: 2 });
    await act('order.add', { tableId: TABLE, itemId: 33, qty: 1 });
    await act('order.send', { tableId: TABLE });
    await waitFor(() => peerJobs().length > before, 'the kitchen ticket at the printer', 15000);
    assert.equal(peerJobs().length, 1);
    const job = fs.readFileSync(path.join(jobsDir, peerJobs()[0]));
    const ast = await npos.parser().parse(job);
    const raster = ast.entries.find((e) => e.type === 'raster');
    assert.ok(raster, 'a raster picture');
    assert.equal(raster.data.width, 576);
    assert.ok(raster.data.height > 100);
    await waitFor(async () => (await pending()) === 0, 'the ticket confirmed');
  });

  test('with the printer off the ticket stays queued with the warning, and prints once it is back', { timeout: 200000 }, async () => {
    await stopChild(peer.proc);
    const before = peerJobs().length;
    await act('order.add', { tableId: TABLE, itemId: 33, qty: 2 });
    await act('order.send', { tableId: TABLE });
    const toast = await waitFor(() => page.textContent('#toast').then((t) => (t.indexOf('Máy in lỗi') >= 0 ? t : '')), 'the printer warning', 15000);
    assert.match(toast, /Không kết nối được máy in 127\.0\.0\.1/);
    assert.equal(await pending(), 1, 'the ticket is still queued');
    peer = await startPeer(peer.port);
    // The page claims the ticket again once its lease has run out.
    await waitFor(() => peerJobs().length > before, 'the ticket printed once the printer is back', 150000);
    await waitFor(async () => (await pending()) === 0, 'the ticket confirmed');
    assert.equal(peerJobs().length, before + 1, 'printed once');
  });

  test('a drink prints on the serial port at 19200 baud, byte for byte', async () => {
    const out = path.join(devRoot, 'ttyUSB0.out');
    await act('order.add', { tableId: TABLE, itemId: 40, qty: 1, size: 'L' });
    await act('order.send', { tableId: TABLE });
    await waitFor(async () => (await pending()) === 0, 'the bar ticket confirmed', 15000);
    const sent = await page.evaluate(() => window.LOCALSENT.filter((s) => s.mode === 'com').map((s) => s.hex));
    assert.equal(sent.length, 1);
    await waitFor(() => readOut(out).length >= sent[0].length / 2, 'every byte at the port');
    assert.equal(readOut(out).toString('hex'), sent[0]);
    assert.equal(fs.readFileSync(path.join(devRoot, 'ttyUSB0.speed'), 'utf8'), '19200');
  });

  test('the paid receipt prints on the print-server queue through the local routes', { skip: !HAS_CUPSD && 'cupsd is not installed' }, async () => {
    await act('order.pay', { tableId: TABLE, method: 'cash', print: true });
    await waitFor(async () => (await pending()) === 0, 'the receipt confirmed', 20000);
    const got = readOut(path.join(cupsDir, 'out'));
    const sent = await page.evaluate(() => window.LOCALSENT.filter((s) => s.mode === 'win').map((s) => s.hex));
    assert.equal(sent.length, 1);
    assert.equal(got.toString('hex'), sent[0]);
    const ast = await npos.parser().parse(got);
    assert.ok(ast.entries.find((e) => e.type === 'raster').data.height > 200);
  });

  test('the printers of this PC: the queue, the serial port and the USB printer', async () => {
    const list = await page.evaluate(() => fetch(launcherBase() + '/api/local/printers').then((r) => r.json()));
    assert.equal(list.os, 'linux');
    if (HAS_CUPSD) assert.deepEqual(list.win, ['test']);
    assert.deepEqual(list.com.map((c) => c.port), ['ttyUSB0']);
    assert.deepEqual(list.usb.map((u) => u.path), ['/dev/usb/lp0']);
    await page.evaluate(() => devicePrint(Object.assign(document.createElement('canvas'), { width: 16, height: 8 }), { mode: 'usb', addr: '' }, 80));
    await waitFor(() => readOut(path.join(devRoot, 'usb-lp0.out')).length > 0, 'the USB printer printed');

    // The finder (🔍) beside each printer of the settings screen lists the same devices, and a
    // pick fills the printer's address.
    await page.click('#topnav [data-nav="settings"]');
    await page.click('[data-stab="printers"]');
    const found = async (p) => {
      await page.click('[data-find="' + p + '"]');
      await page.waitForSelector('.modal [data-pick], .modal .muted, .modal .red');
      const names = await page.$$eval('.modal [data-pick]', (els) => els.map((e) => e.textContent));
      return names;
    };
    if (HAS_CUPSD) {
      assert.deepEqual(await found('pr-bill'), ['test']);
      await page.click('.modal [data-close]');
    }
    assert.deepEqual(await found('pr-k-bar'), ['ttyUSB0']);
    await page.click('.modal [data-pick]');
    assert.equal(await page.inputValue('#pr-k-bar-addr'), 'ttyUSB0');
    await page.selectOption('#pr-k-bar-mode', 'usb');
    const lp = list.usb[0];
    assert.deepEqual(await found('pr-k-bar'), [lp.name || lp.addr || lp.path]);
    await page.click('.modal [data-pick]');
    assert.equal(await page.inputValue('#pr-k-bar-addr'), lp.addr || lp.name || lp.path);
    await page.click('#topnav [data-nav="tables"]');
  });

  test('a raw print to a loopback port that is no printer of the shop is refused, and that port hears nothing', async () => {
    const otherDir = path.join(work, 'other');
    fs.mkdirSync(otherDir);
    const other = await startPeer(0, otherDir);
    const r = await page.evaluate(
      (port) => api('/api/rawprint', { ip: '127.0.0.1', port: port, raw: btoa('\x1b@hello') }).then(() => 'sent', (e) => e.message),
      other.port
    );
    assert.equal(r, 'Máy in này không có trong cài đặt máy in của cửa hàng');
    await stopChild(other.proc);
    assert.deepEqual(peerJobs(otherDir), []);
    assert.deepEqual(page.errors.filter((e) => !/status of (403|502)/.test(e)), []);
  });
});
