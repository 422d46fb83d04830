// Shared pieces of the browser tests: the real built server on a loopback port with a data
// folder of its own, and Debian's chromium driven headless by playwright-core.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import jsQR from 'jsqr';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const WEB = path.join(ROOT, 'web');
export const BIN = process.env.BROVI_BIN || path.join(ROOT, 'build/test/brovi');
// The restaurant edition's build of the same program.
export const BIN_RESTAURANT = process.env.BROVI_BIN_RESTAURANT || path.join(ROOT, 'build/test/brovi_restaurant');
export const TWINS = process.env.BROVI_TWINS || path.join(ROOT, 'build/test/web/twins');
export const ADMIN = { username: 'admin', password: 'pelto' };
export const LANG_CODES = ['en', 'ja', 'ko', 'zh'];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Servers still running when the test process ends (a crash, a cancelled run) end with it.
const live = new Set();
process.on('exit', () => live.forEach((p) => p.kill('SIGKILL')));

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// One server process on its own data folder. `prepare(db)` may change the shop's data file
// before the server serves it (the server writes its sample shop on a first start, which
// is stopped, changed and started again).
export class Server {
  constructor(dir, bin = BIN) {
    this.dir = dir;
    this.bin = bin;
    this.proc = null;
    this.port = 0;
    this.log = '';
  }
  get url() {
    return 'http://127.0.0.1:' + this.port;
  }
  // opts.edition: 'restaurant' runs the restaurant edition's build, else the default (time).
  static async start(opts = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brovi-e2e-'));
    const s = new Server(dir, opts.edition === 'restaurant' ? BIN_RESTAURANT : BIN);
    s.opts = opts;
    if (opts.prepare) {
      await s.run();
      await s.stop();
      const file = path.join(dir, 'dulieu.json');
      const db = JSON.parse(fs.readFileSync(file, 'utf8'));
      opts.prepare(db);
      fs.writeFileSync(file, JSON.stringify(db, null, 1));
    }
    await s.run();
    return s;
  }
  // opts.setup: a first start (no "-server"); opts.remotePort, opts.discoveryPort: the test's own
  // listener and discovery ports (0, the default: none), so parallel tests never meet; opts.env:
  // variables added to the server's environment.
  async run(opts = this.opts || {}) {
    const want = await freePort();
    this.log = '';
    const args = ['-nowindow', '-data', this.dir, '-port', String(want)];
    if (!opts.setup) args.push('-server');
    args.push('-test-remote-port', String(opts.remotePort || 0), '-test-discovery-port', String(opts.discoveryPort || 0));
    this.proc = spawn(this.bin, args, {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, TZ: process.env.TZ || 'Asia/Ho_Chi_Minh', ...(opts.env || {}) },
    });
    const keep = (d) => {
      this.log += d;
      if (this.log.length > 200000) this.log = this.log.slice(-100000);
    };
    this.proc.stdout.on('data', keep);
    this.proc.stderr.on('data', keep);
    const proc = this.proc;
    live.add(proc);
    proc.once('exit', () => live.delete(proc));
    const exited = new Promise((r) => proc.once('exit', (code) => r(code)));
    const deadline = Date.now() + 20000;
    for (;;) {
      const code = await Promise.race([exited, sleep(100).then(() => undefined)]);
      if (code !== undefined) throw new Error('the server ended (' + code + '):\n' + this.log.slice(-4000));
      if (Date.now() > deadline) throw new Error('the server did not answer in time:\n' + this.log.slice(-4000));
      let port = 0;
      try {
        port = parseInt(fs.readFileSync(path.join(this.dir, 'cong.txt'), 'utf8'), 10) || 0;
      } catch {
        continue;
      }
      if (!port) continue;
      try {
        const r = await fetch('http://127.0.0.1:' + port + '/api/whoami');
        if (r.ok) {
          this.port = port;
          return;
        }
      } catch {
        /* not listening yet */
      }
    }
  }
  async stop() {
    if (!this.proc) return;
    const p = this.proc;
    this.proc = null;
    if (p.exitCode !== null) return;
    const gone = new Promise((r) => p.once('exit', r));
    p.kill('SIGTERM');
    const t = setTimeout(() => p.kill('SIGKILL'), 5000);
    await gone;
    clearTimeout(t);
  }
  async close() {
    await this.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
  // A JSON request as a browser would send it; gives {status, body}.
  async call(p, body, token) {
    const opt = { method: body === undefined ? 'GET' : 'POST', headers: {} };
    if (token) opt.headers['X-Token'] = token;
    if (body !== undefined) {
      opt.headers['Content-Type'] = 'application/json';
      opt.body = typeof body === 'string' ? body : JSON.stringify(body);
    }
    const r = await fetch(this.url + p, opt);
    const text = await r.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    return { status: r.status, body: json, text };
  }
  async login(user = ADMIN) {
    const r = await this.call('/api/login', user);
    if (r.status !== 200 || !r.body || !r.body.token) throw new Error('login failed: ' + r.status + ' ' + r.text);
    return r.body.token;
  }
  // Runs an action as the device "test"; fails the test when it is refused.
  async act(token, type, body) {
    const r = await this.call('/api/action', { type, device: 'test', ...body }, token);
    if (r.status !== 200) throw new Error(type + ': ' + r.status + ' ' + r.text);
    return r.body;
  }
  // How many print jobs wait in the queue.
  async pendingJobs(token) {
    const r = await this.call('/api/state?d=test', undefined, token);
    return r.body.pendingJobs || 0;
  }
}

// Adds accounts to a data file, each with the role given and the admin's password.
export function addUsers(db, users) {
  const admin = db.users.find((u) => u.username === 'admin');
  let next = db.nextId || 100;
  for (const u of users) {
    db.users.push({ ...admin, id: next++, username: u.username, name: u.name, role: u.role, active: u.active !== false });
  }
  db.nextId = next;
}

// `extraArgs`: more Chromium switches, such as host-resolver rules that map a shop name to loopback.
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.BROVI_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      // Each new tab would otherwise build the address bar's hidden pop-up pages, which loads
      // a few hundred files of the browser's own while the page under test loads.
      '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup',
      ...extraArgs,
    ],
  });
}

// A page in a fresh browser context that records the console errors and page errors it meets.
export async function newPage(browser, opts = {}) {
  const ctx = await browser.newContext({ viewport: opts.viewport || { width: 1700, height: 900 }, userAgent: opts.userAgent });
  const page = await ctx.newPage();
  page.errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') page.errors.push('console: ' + m.text());
  });
  page.on('pageerror', (e) => page.errors.push('page: ' + e.message));
  return page;
}

// Opens the start page and waits until the client has drawn its first screen.
export async function openApp(page, server, pathAndQuery = '/') {
  await page.goto(server.url + pathAndQuery);
  await page.waitForSelector('#lg-form, #main');
}

export async function loginUI(page, username, password) {
  await page.waitForSelector('#lg-form');
  await page.fill('#lg-user', username);
  await page.fill('#lg-pass', password);
  await page.click('#lg-btn');
}

// The back office's screens load their scripts on first use; tests that call into them
// directly wait for them first.
export function backOfficeLoaded(page) {
  return page.evaluate(() => backOffice());
}

export async function loginAs(page, user = ADMIN) {
  await loginUI(page, user.username, user.password);
  await page.waitForSelector('#main');
}

// Every text the page shows to a person: text nodes, the placeholder, title and aria-label
// attributes, the values of input buttons and the document title; parts marked not to be
// translated, scripts and style sheets are left out.
export function collectTexts(page) {
  return page.evaluate(() => {
    const out = new Set();
    const skip = (el) => {
      for (let e = el; e && e.nodeType === 1; e = e.parentNode) {
        if (/^(SCRIPT|STYLE|TEXTAREA|CODE|PRE|NOSCRIPT)$/.test(e.tagName) || e.hasAttribute('data-notr') || e.isContentEditable) return true;
      }
      return false;
    };
    const w = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      if (n.nodeType === 3) {
        if (n.nodeValue.trim() && n.parentNode.tagName !== 'TITLE' && !skip(n.parentNode)) out.add(n.nodeValue);
      } else if (!skip(n)) {
        for (const a of ['placeholder', 'title', 'aria-label']) if (n.getAttribute(a)) out.add(n.getAttribute(a));
        if (n.tagName === 'INPUT' && /^(button|submit|reset)$/i.test(n.type) && n.value) out.add(n.value);
      }
    }
    if (document.title) out.add(document.title);
    return [...out];
  });
}

// The texts among `texts` that some language cannot translate.
export async function untranslated(page, texts) {
  return page.evaluate(
    async ({ texts, codes }) => {
      await loadLangs(codes);
      const miss = [];
      for (const t of texts) for (const c of codes) if (!trFound(t, c)) miss.push(c + ': ' + JSON.stringify(t));
      return miss;
    },
    { texts, codes: ['en', 'ja', 'ko', 'zh'] }
  );
}

export function readDict(code) {
  return JSON.parse(fs.readFileSync(path.join(WEB, 'lang', code + '.json'), 'utf8'));
}

// Long enough for a loaded machine running every test file at once; a condition met returns at once.
export async function waitFor(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

// Makes the page's print loop keep what it prints: window.DRAWN gets each ticket drawn (its
// kind, station, lines, note and picture size), window.PRINTED the page the print frame would
// print. The print dialog itself never opens.
export function recordPrinting(page) {
  return page.evaluate(() => {
    window.PRINTED = [];
    window.DRAWN = [];
    const w = printFrame().contentWindow;
    w.print = () => window.PRINTED.push(w.document.documentElement.outerHTML);
    const draw = renderTicket;
    renderTicket = (t, st) => {
      const c = draw(t, st);
      window.DRAWN.push({ kind: t.kind, station: t.station, lines: t.lines || [], note: t.orderNote || '', w: c.width, h: c.height });
      return c;
    };
  });
}

// The QR picture under `selector` as the browser draws it, read back with jsQR.
export async function readQR(page, selector, size = 300) {
  const px = await page.evaluate(
    async ({ selector, size }) => {
      const svg = document.querySelector(selector).outerHTML;
      const img = new Image();
      img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
      await new Promise((r, j) => ((img.onload = r), (img.onerror = j)));
      const c = document.createElement('canvas');
      c.width = c.height = size;
      const g = c.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, size, size);
      g.drawImage(img, 0, 0, size, size);
      return Array.from(g.getImageData(0, 0, size, size).data);
    },
    { selector, size }
  );
  const r = jsQR(Uint8ClampedArray.from(px), size, size);
  return r ? r.data : null;
}

// The fields of an EMV QR payload (two-digit tag, two-digit length, value), nested ones under
// "62" (additional data) opened as well: {'54': amount, '62.08': message, ...}.
export function emvFields(text, prefix = '') {
  const out = {};
  for (let i = 0; i + 4 <= text.length; ) {
    const tag = text.slice(i, i + 2);
    const len = parseInt(text.slice(i + 2, i + 4), 10);
    const value = text.slice(i + 4, i + 4 + len);
    out[prefix + tag] = value;
    if (!prefix && (tag === '38' || tag === '62')) Object.assign(out, emvFields(value, tag + '.'));
    i += 4 + len;
  }
  return out;
}

// The page's errors besides what a logout in the middle of the page's work brings: a state poll
// in flight finds its session ended (401), and the print loop's claim is refused (403).
export function errorsBesidesLogout(page) {
  return page.errors.filter((e) => !/the server responded with a status of 40[13] /.test(e));
}
