// The program on a desktop: started from a folder whose name holds an apostrophe, a quote, "%"
// and "$", it opens the shop in a Chromium app window on a virtual display (Xvfb) with this
// PC's device parameters, and its desktop and menu shortcuts start it. A recording xdg-open
// stands first on PATH as the default browser; every Chromium started here is ended by its
// profile folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BIN, freePort, waitFor } from './harness.mjs';

const FOLDER = `Quán "Hoa" O'Neil 100% $5`;
const DEVICE = 'Quầy 1';
const DEVICE_PARAMS = 'thietbi=pc-qu-y-1&tbn=Qu%E1%BA%A7y+1';

let xvfb;
let display;
let root;
const started = new Set();
const profiles = [];

function startXvfb() {
  return new Promise((resolve, reject) => {
    const p = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let got = '';
    p.stdio[3].on('data', (d) => {
      got += d;
      if (got.includes('\n')) resolve({ proc: p, display: ':' + got.trim() });
    });
    p.once('exit', (code) => reject(new Error('Xvfb ended: ' + code)));
  });
}

// The program copied into a folder of the test's own, a home with a desktop folder, and a
// folder of programs holding the recording xdg-open.
function desktopFixture(name) {
  const base = fs.mkdtempSync(path.join(root, name + '-'));
  const appDir = path.join(base, FOLDER);
  const home = path.join(base, 'home');
  const bin = path.join(base, 'bin');
  for (const d of [appDir, path.join(home, 'Desktop'), bin]) fs.mkdirSync(d, { recursive: true });
  const exe = path.join(appDir, 'brovi');
  try {
    fs.linkSync(BIN, exe);
  } catch {
    fs.copyFileSync(BIN, exe);
    fs.chmodSync(exe, 0o755);
  }
  const opened = path.join(base, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const env = { ...process.env, HOME: home, DISPLAY: display, BROVI_DEVICE: DEVICE, TZ: 'Asia/Ho_Chi_Minh' };
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  delete env.WAYLAND_DISPLAY;
  return { base, appDir, home, bin, exe, opened, env };
}

function run(argv, opts) {
  const p = spawn(argv[0], argv.slice(1), { ...opts, stdio: ['ignore', 'pipe', 'pipe'] });
  p.out = '';
  p.stdout.on('data', (d) => (p.out += d));
  p.stderr.on('data', (d) => (p.out += d));
  p.ended = new Promise((r) => p.once('exit', (code) => r(code)));
  started.add(p);
  p.once('exit', () => started.delete(p));
  return p;
}

async function whoami(port) {
  try {
    const r = await fetch(`http://127.0.0.1:${port}/api/whoami`);
    return r.ok ? await r.json() : null;
  } catch {
    return null;
  }
}

// Process ids with their argument vectors, read from /proc.
function processes() {
  const out = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      args.pop();
      out.push({ pid: Number(pid), args });
    } catch {
      /* ended meanwhile */
    }
  }
  return out;
}

const usesProfile = (args, profile) => args.includes('--user-data-dir=' + profile);

function endBrowsers(profile) {
  for (const { pid, args } of processes())
    if (usesProfile(args, profile))
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* already gone */
      }
}

// The Exec value of a desktop entry as a launcher reads it: the string escapes first, then the
// quoting of arguments, then "%%" as "%".
const unescape = (value) =>
  value.replace(/\\([sntr\\])/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\' })[c]);

function execArgv(value) {
  const s = unescape(value);
  const args = [];
  let i = 0;
  while (i < s.length) {
    if (s[i] === ' ') {
      i++;
      continue;
    }
    let a = '';
    if (s[i] === '"') {
      for (i++; s[i] !== '"'; i++) {
        if (s[i] === '\\') i++;
        a += s[i];
      }
      i++;
    } else {
      while (i < s.length && s[i] !== ' ') a += s[i++];
    }
    args.push(a.replace(/%%/g, '%'));
  }
  return args;
}

function entryValues(file) {
  const v = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0) v[line.slice(0, at)] = line.slice(0, at) === 'Exec' ? line.slice(at + 1) : unescape(line.slice(at + 1));
  }
  return v;
}

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'brovi-desktop-'));
  ({ proc: xvfb, display } = await startXvfb());
});
after(async () => {
  for (const profile of profiles) endBrowsers(profile);
  for (const p of started) p.kill('SIGKILL');
  xvfb?.kill('SIGKILL');
  fs.rmSync(root, { recursive: true, force: true });
});

test('the shop opens in a Chromium app window with this PC device parameters', async () => {
  const f = desktopFixture('window');
  const port = await freePort();
  const server = run([f.exe, '-server', '-port', String(port), '-test-remote-port', '0', '-test-discovery-port', '0'], {
    env: { ...f.env, PATH: f.bin + ':' + process.env.PATH },
  });
  const who = await waitFor(() => whoami(port), 'the server', 20000);
  const profile = path.join(who.data, 'CuaSo');
  profiles.push(profile);
  assert.ok(who.data.startsWith(f.appDir + path.sep), who.data);

  const main = await waitFor(
    () => processes().find((p) => usesProfile(p.args, profile) && !p.args.some((a) => a.startsWith('--type='))),
    'the browser',
    20000,
  );
  const from = main.args.findIndex((a) => a.startsWith('--app='));
  const want = [
    `--app=http://localhost:${port}?${DEVICE_PARAMS}`,
    '--kiosk-printing',
    '--user-data-dir=' + profile,
    '--window-size=1366,800',
    '--no-first-run',
    '--disable-features=Translate',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid() === 0) want.push('--no-sandbox');
  assert.deepEqual(main.args.slice(from), want);

  // The window shows the shop's page: the page names itself after the edition once it runs.
  const title = 'Phần mềm Karaoke - Bida';
  const line = await waitFor(
    () =>
      execFileSync('xwininfo', ['-root', '-tree', '-display', display], { encoding: 'utf8' })
        .split('\n')
        .find((l) => l.includes(`"${title}": ("localhost" "Chromium")`)),
    'the app window',
    30000,
  );
  assert.match(line, /\b1366x800\b/);
  assert.equal(fs.existsSync(f.opened), false, 'the default browser was not asked');

  server.kill('SIGTERM');
  assert.equal(await server.ended, 0, server.out);
});

test('the shortcuts made from a folder of quotes, "%" and "$" are valid and start the shop', async () => {
  const f = desktopFixture('shortcut');
  const env = { ...f.env, PATH: f.bin + ':' + process.env.PATH };
  const made = run([f.exe, '-shortcut'], { env });
  assert.equal(await made.ended, 0, made.out);
  assert.match(made.out, /Đã tạo biểu tượng ngoài màn hình nền và trong menu ứng dụng/);

  const name = 'Phần mềm Karaoke - Bida.desktop';
  const entries = [path.join(f.home, 'Desktop', name), path.join(f.home, '.local/share/applications', name)];
  execFileSync('desktop-file-validate', entries);
  const e = entryValues(entries[0]);
  assert.equal(fs.readFileSync(entries[1], 'utf8'), fs.readFileSync(entries[0], 'utf8'));
  assert.equal(e.Name, 'Phần mềm Karaoke - Bida');
  assert.equal(e.Path, f.appDir);
  const argv = execArgv(e.Exec);
  assert.deepEqual(argv, [f.exe]);
  const data = path.dirname(e.Icon);
  assert.equal(fs.readFileSync(e.Icon).subarray(1, 4).toString(), 'PNG');
  assert.equal(fs.readFileSync(path.join(data, 'shortcut.txt'), 'utf8'), f.exe + '|time');

  // The shortcut starts the shop server; with no Chromium on PATH the default browser opens it.
  const port = await freePort();
  fs.writeFileSync(path.join(data, 'cong.txt'), String(port));
  fs.writeFileSync(path.join(data, 'cauhinh.json'), '{"mode": "server"}');
  const shop = run(argv, { cwd: e.Path, env: { ...f.env, PATH: f.bin } });
  profiles.push(path.join(data, 'CuaSo'));
  const who = await waitFor(() => whoami(port), 'the server', 20000);
  assert.equal(who.data, data);
  const opened = await waitFor(() => fs.existsSync(f.opened) && fs.readFileSync(f.opened, 'utf8'), 'the default browser');
  assert.equal(opened, `http://localhost:${port}?${DEVICE_PARAMS}\n`);
  shop.kill('SIGTERM');
  assert.equal(await shop.ended, 0, shop.out);
});
