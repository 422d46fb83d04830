// Direct printing from the page: the ESC/POS bytes the page makes of a ticket picture, read
// back by an ESC/POS reader (tests/fixtures/escpos.json), and the ways a picture leaves the
// page by the printer's kind: through the Android wrapper (played by a scripted prompt
// bridge), the program on this PC, or the browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { ROOT, Server, launchBrowser, newPage, openApp } from './harness.mjs';

const npos = createRequire(path.join(ROOT, 'tests/peers/package.json'))('npos');
const FIXTURE = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests/fixtures/escpos.json'), 'utf8'));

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

const hex = (bytes) => Buffer.from(bytes).toString('hex');

// The picture of a case as black (true) and white dots, with the page's threshold.
function dots(c) {
  const img = Array.from({ length: c.height }, () => new Array(c.width).fill(false));
  for (const [x, y, w, h, colour] of c.rects) {
    const m = /rgb\((\d+),(\d+),(\d+)\)/.exec(colour || 'rgb(0,0,0)');
    const black = 30 * m[1] + 59 * m[2] + 11 * m[3] < 15000;
    for (let j = y; j < y + h; j++) for (let i = x; i < x + w; i++) img[j][i] = black;
  }
  return img;
}

function draw(c) {
  return page.evaluate((c) => {
    const cv = document.createElement('canvas');
    cv.width = c.width;
    cv.height = c.height;
    const g = cv.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, c.width, c.height);
    for (const [x, y, w, h, colour] of c.rects) {
      g.fillStyle = colour || '#000';
      g.fillRect(x, y, w, h);
    }
    return Array.from(escposBytes(cv, c.flow));
  }, c);
}

describe('the ESC/POS bytes of a ticket picture', () => {
  for (const c of FIXTURE.cases) {
    test(c.name + ' (flow "' + c.flow + '")', async () => {
      const bytes = Buffer.from(await draw(c));
      assert.equal(hex(bytes.subarray(0, 5)), '1b401b6100', 'initialise, left alignment');
      assert.equal(hex(bytes.subarray(bytes.length - 7)), '1b64041d564200', 'feed and cut');
      if (c.hex) return assert.equal(hex(bytes), c.hex);
      const parser = npos.parser();
      const tree = parser.analyze(bytes); // refuses a command it does not know
      assert.equal(tree.error, undefined);
      // Read before decoding, which moves each band's offset to its dots.
      const bands = tree.tree.filter((n) => n.ascii === 'GS' && n.fn === 'v0').map((n) => n.offset);
      assert.deepEqual(bands.map((o) => bytes[o + 6] | (bytes[o + 7] << 8)), c.bands);
      for (const o of bands) assert.equal(bytes[o + 4] | (bytes[o + 5] << 8), (c.width + 7) >> 3);
      const feeds = tree.tree.filter((n) => n.ascii === 'ESC' && n.fn === 'J').map((n) => bytes[n.offset + 2]);
      assert.deepEqual(feeds, c.feeds || []);
      const ast = await parser.parse(tree);
      // The bands read back as the picture, less the rows that went as paper feed.
      const want = dots(c).filter((row, y) => {
        const top = y - (y % 24);
        return c.flow !== 'thin' || dots(c).slice(top, top + 24).some((r) => r.some(Boolean));
      });
      const img = ast.entries.find((e) => e.type === 'raster').data;
      const got = want.map((row, y) => row.map((_, x) => img.getPixel(x, y) === 0));
      assert.deepEqual(got, want);
    });
  }
});

// Runs `fn` in the page with the wrapper's prompt bridge answering from `answers`
// (command -> list of answers, the last repeated) and the app's Android flag set.
async function withBridge(answers, fn, arg) {
  return page.evaluate(
    async ({ answers, fn, arg }) => {
      const asked = [];
      const saved = [window.prompt, IS_ANDROID];
      const left = JSON.parse(JSON.stringify(answers));
      window.prompt = (kind, cmd) => {
        if (kind !== '__brovi_dev__') return null;
        const key = Object.keys(left).find((k) => cmd === k || cmd.indexOf(k + '\n') === 0);
        asked.push(cmd.length > 60 ? cmd.slice(0, 60) + '…' : cmd);
        if (!key) return null;
        const list = left[key];
        return list.length > 1 ? list.shift() : list[0];
      };
      IS_ANDROID = true;
      try {
        const result = await new Function('arg', 'return (' + fn + ')(arg)')(arg);
        return { result: result === undefined ? 'done' : result, asked };
      } catch (e) {
        return { error: e.message, asked };
      } finally {
        [window.prompt, IS_ANDROID] = saved;
      }
    },
    { answers, fn: fn.toString(), arg }
  );
}

const canvas = `() => { const c = document.createElement('canvas'); c.width = 16; c.height = 8; return c; }`;

describe('printing through the Android wrapper', () => {
  test('a busy printer is asked again, then the status is followed to the end', async () => {
    const r = await withBridge({ bt: ['busy', 'ok'], status: ['1', 'ok'] }, async () => {
      const c = document.createElement('canvas');
      c.width = 16;
      c.height = 8;
      await devicePrint(c, { mode: 'bt', addr: 'AA:BB' }, 80);
    });
    assert.equal(r.error, undefined);
    assert.equal(r.asked.length, 4);
    assert.match(r.asked[0], /^bt\nAA:BB\nG0Ab/);
    assert.deepEqual(r.asked.slice(2), ['status', 'status']);
  });

  test('a USB printer stored by its codes prints on the device of those codes, after the permission', async () => {
    const r = await withBridge(
      { usblist: ['/dev/bus/usb/001/007|0FE6:811E|POS58\n/dev/bus/usb/001/009|1234:0001|Scale\n'], usb: ['perm', 'ok'], usbhas: ['0', '1'], status: ['ok'] },
      () => androidRawPrint('usb', '0fe6:811e', new Uint8Array([27, 64]))
    );
    assert.equal(r.error, undefined);
    assert.deepEqual(r.asked, ['usblist', 'usb\n/dev/bus/usb/001/007\nG0A=', 'usbhas\n/dev/bus/usb/001/007', 'usbhas\n/dev/bus/usb/001/007', 'usb\n/dev/bus/usb/001/007\nG0A=', 'status']);
  });

  test('the wrapper’s errors are the failure', async () => {
    let r = await withBridge({ sunmi: ['err:Hết giấy'] }, () => androidRawPrint('sunmi', '-', new Uint8Array([1])));
    assert.equal(r.error, 'Hết giấy');
    r = await withBridge({ sunmi: ['ok'], status: ['err:Kẹt giấy'] }, () => androidRawPrint('sunmi', '-', new Uint8Array([1])));
    assert.equal(r.error, 'Kẹt giấy');
    r = await withBridge({}, () => androidRawPrint('bt', 'AA', new Uint8Array([1])));
    assert.equal(r.error, 'Ứng dụng chưa hỗ trợ (cập nhật bản APK mới)');
  });

  test('USB addresses resolve by name, by codes, or to the only device plugged in', async () => {
    const two = { usblist: ['/dev/a|0fe6:811e|P\n/dev/b|04b8:0e15|Q\n'] };
    const one = { usblist: ['/dev/a|0fe6:811e|P\n'] };
    const cases = [
      [two, '/dev/b', '/dev/b'],
      [two, '04B8:0E15', '/dev/b'],
      [two, 'dead:beef', 'dead:beef'],
      [two, '/dev/old', ''],
      [one, '/dev/old', '/dev/a'],
      [two, '', ''],
      [{ usblist: ['err:không có USB'] }, '/dev/old', '/dev/old'],
    ];
    for (const [answers, addr, want] of cases) {
      const r = await withBridge(answers, (a) => usbResolve(a), addr);
      assert.equal(r.result, want, addr);
    }
  });
});

describe('what each kind of printer needs', () => {
  test('kinds that need the other platform fail with their sentence', async () => {
    const run = (android, prn) =>
      page.evaluate(
        async ({ android, prn, canvas }) => {
          const saved = IS_ANDROID;
          IS_ANDROID = android;
          try {
            await devicePrint(new Function('return (' + canvas + ')()')(), prn, 80);
            return 'printed';
          } catch (e) {
            return e.message;
          } finally {
            IS_ANDROID = saved;
          }
        },
        { android, prn, canvas }
      );
    assert.equal(await run(true, { mode: 'com', addr: 'ttyUSB0' }), 'Kiểu máy in này chỉ dùng trên Windows. Trên Android chọn "Bluetooth" hoặc "USB trực tiếp".');
    assert.equal(await run(false, { mode: 'bt' }), '"Bluetooth (Android)" chỉ dùng trên ứng dụng Android. Trên Windows chọn "Bluetooth / cổng COM".');
    assert.equal(await run(false, { mode: 'sunmi' }), 'Máy in Sunmi chỉ in được từ ứng dụng Android cài trên chính máy Sunmi');
    // The page is on this PC, so the program that serves it is the local agent.
    assert.equal(await run(false, { mode: 'com', addr: 'ttyUSB9' }), 'cổng COM không hợp lệ (vd COM5)');
  });

  test('without the program on this PC a local printer cannot be reached', async () => {
    const got = await page.evaluate(async () => {
      const saved = [IS_LOCAL, MAYCON];
      const out = [];
      try {
        IS_LOCAL = false;
        MAYCON = '';
        await localDevPrint({ mode: 'usb' }, new Uint8Array([1])).catch((e) => out.push(e.message));
        MAYCON = '1'; // nothing listens on port 1
        await localDevPrint({ mode: 'usb' }, new Uint8Array([1])).catch((e) => out.push(e.message));
      } finally {
        [IS_LOCAL, MAYCON] = saved;
      }
      return out;
    });
    assert.deepEqual(got, ['In USB/COM/máy in Windows cần mở phần mềm bằng file .exe trên máy này', 'Không gọi được phần mềm trên máy này (mở lại file .exe)']);
  });

  test('a network printer gets the bitmap without a flow and raw bytes with one', async () => {
    const sent = await page.evaluate(async () => {
      const saved = window.api;
      const out = [];
      window.api = async (p, body) => out.push([p, Object.keys(body).sort().join(','), body.port, body.width]);
      try {
        const c = document.createElement('canvas');
        c.width = 577;
        c.height = 3;
        await devicePrint(c, { mode: 'lan', ip: '192.168.1.50' }, 80);
        await devicePrint(c, { mode: 'lan', ip: '192.168.1.50', port: 9101, flow: 'thin' }, 80);
      } finally {
        window.api = saved;
      }
      return out;
    });
    assert.deepEqual(sent, [
      ['/api/rawprint', 'bits,height,ip,port,width', 9100, 577],
      ['/api/rawprint', 'ip,port,raw', 9101, undefined],
    ]);
  });
});
