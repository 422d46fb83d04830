// The kitchen display on the time edition's sample shop: a kitchen account lands on it, hears a
// new ticket read (with the table's own name as typed), ticks a line, finishes and reopens the
// ticket; and cup labels: one per portion, golden printer bytes, and two drinks sent to a label
// station printing as two pages of 40 × 30 mm.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Server, addUsers, launchBrowser, loginAs, openApp, waitFor } from './harness.mjs';

const COOK = { username: 'bep', password: 'pelto' };
let server;
let browser;
let token;

before(async () => {
  server = await Server.start({
    prepare: (db) => {
      db.settings.shiftOff = true;
      addUsers(db, [{ username: 'bep', name: 'Bếp Tư', role: 'kitchen' }]);
      db.tables.find((t) => t.name === 'Phòng 2').name = 'P$&2';
      db.settings.kitchens.push({ id: 'tem', name: 'Tem ly', mode: 'browser', type: 'label', labelSize: '40x30' });
      // The fruit goes to the label station, the drinks stay at the bar.
      db.categories.find((c) => c.name === 'Trái cây - Đồ nhắm').stations = ['tem'];
    },
  });
  token = await server.login();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const call = (type, body) => server.call('/api/action', { type, ...body }, token);
const state = async () => (await server.call('/api/state', undefined, token)).body;

// A page whose speech and tones are recorded instead of played.
async function kitchenPage() {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'Asia/Ho_Chi_Minh' });
  await ctx.addInitScript(() => {
    window.SAID = [];
    window.RUNG = [];
    const synth = { speak: (u) => window.SAID.push(u.text), getVoices: () => [{ name: 'Other', lang: 'vi-VN' }, { name: 'Google Tiếng Việt', lang: 'vi_VN' }, { name: 'English', lang: 'en-US' }], cancel() {} };
    Object.defineProperty(window, 'speechSynthesis', { value: synth, configurable: true });
    window.SpeechSynthesisUtterance = function (text) {
      this.text = text;
    };
    const AC = function () {
      this.currentTime = 0;
      this.destination = {};
      const param = () => ({ value: 0, setValueAtTime() {}, exponentialRampToValueAtTime() {} });
      this.createOscillator = () => {
        const o = { frequency: param(), connect() {}, stop() {}, start: () => window.RUNG.push(o.frequency.value) };
        return o;
      };
      this.createGain = () => ({ gain: param(), connect() {} });
      this.close = () => {};
    };
    Object.defineProperty(window, 'AudioContext', { value: AC, configurable: true, writable: true });
  });
  const page = await ctx.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => m.type() === 'warning' && page.errors.push('console: ' + m.text()));
  await openApp(page, server);
  return page;
}

describe('the kitchen display', () => {
  test('a kitchen account lands on it, hears the new ticket, ticks a line and finishes it', async () => {
    const st = await state();
    const room = st.tables.find((t) => t.name === 'P$&2');
    const beer = st.items.find((i) => i.code === 'TG');
    const water = st.items.find((i) => i.code === 'NS');
    await call('order.open', { tableId: room.id, guests: 2, note: '' });
    // A ticket already waiting counts as seen: it is shown, not announced.
    await call('order.add', { tableId: room.id, itemId: water.id, qty: 1 });
    await call('order.send', { tableId: room.id });

    const k = await kitchenPage();
    await loginAs(k, COOK);
    await k.waitForSelector('#kds .kcard');
    await k.click('#kds-sound');
    await waitFor(() => k.evaluate(() => window.SAID.length === 1 && window.SAID[0] === ''), 'the wake-up utterance');

    await call('order.add', { tableId: room.id, itemId: beer.id, qty: 2, note: 'ít đá' });
    await call('order.send', { tableId: room.id });
    await waitFor(() => k.evaluate(() => window.SAID.length > 1), 'the ticket read aloud');
    assert.deepEqual(await k.evaluate(() => window.SAID.slice(1)), ['P$&2. 2 Bia Tiger lon, ghi chú ít đá.']);
    assert.deepEqual(await k.evaluate(() => window.RUNG), [880, 1320, 880, 1320]);
    assert.equal(await k.locator('.kcard').count(), 2);
    assert.match(await k.textContent('.kcard >> nth=1'), /P\$&2/);

    // Tick a line, finish the ticket, bring it back.
    const card = k.locator('.kcard >> nth=1');
    await card.locator('.kline >> nth=0').click();
    await k.waitForSelector('.kcard >> nth=1 >> .kline.ticked');
    await card.locator('[data-done]').click();
    await waitFor(async () => (await k.locator('.kcard').count()) === 1, 'the finished ticket gone from the open tab');
    await k.click('#kds-tab');
    await k.waitForSelector('.kcard.done [data-undo]');
    assert.match(await k.textContent('.kcard.done'), /Bếp Tư/);
    const kds = (await server.call('/api/kds?v=0', undefined, token)).body;
    assert.equal(kds.tickets.filter((t) => t.done).length, 1);
    await k.click('.kcard.done [data-undo]');
    await k.waitForSelector('.kempty');
    await k.click('#kds-tab');
    await waitFor(async () => (await k.locator('.kcard').count()) === 2, 'the reopened ticket');
    assert.equal(await k.locator('.kline.ticked').count(), 0);
    assert.deepEqual(k.errors, []);
    await call('order.cancel', { tableId: room.id, note: 'thử' });
    // The page prints the bar's tickets; closing it in the middle of one would leave that job
    // leased to it for a minute and a half, in the way of the label test's count.
    await waitFor(async () => (await state()).pendingJobs === 0, 'the bar tickets printed', 20000);
    await k.context().close();
  });

  test('the spoken text of cancels and edits, the voice chosen and phrases filled as typed', async () => {
    const k = await kitchenPage();
    const got = await k.evaluate(() => {
      const tk = { table: '', lines: [{ name: 'Trà đá', qty: 2, cancel: true }, { name: 'Phở', qty: 1, edit: true, note: 'không hành' }, { name: 'Trà sữa', size: 'L', qty: 1.5 }] };
      return { said: kdsSpeech(tk), voice: ttsVoice('vi-VN').name, filled: ttsFill(ttsPhrase('ready'), { t: 'Bàn $& 1', x: '$1' }) };
    });
    assert.deepEqual(got, { said: 'Mang về. Hủy 2 Trà đá. Sửa ghi chú Phở: không hành. 1,5 Trà sữa size L.', voice: 'Google Tiếng Việt', filled: 'Bàn $& 1: $1. Xong, mời lên món' });
    await k.context().close();
  });
});

describe('cup labels', () => {
  test('one label per portion, none for cancels', async () => {
    const k = await kitchenPage();
    const got = await k.evaluate(() =>
      labelItems({ lines: [{ name: 'Trà sữa (M)', size: 'M', qty: 3 }, { name: 'Trà đá', qty: 1, cancel: true }, { name: 'Cam', qty: 0.5 }, { name: 'Chanh', qty: 2.6 }] }).map((x) => x.line.name + ' ' + x.no + '/' + x.of)
    );
    assert.deepEqual(got, ['Trà sữa (M) 1/7', 'Trà sữa (M) 2/7', 'Trà sữa (M) 3/7', 'Cam 4/7', 'Chanh 5/7', 'Chanh 6/7', 'Chanh 7/7']);
    const size = await k.evaluate(() => {
      const c = renderLabel({ table: 'Bàn 5', lines: [] }, { shopName: 'Quán' }, { labelSize: '40x30' }, { line: { name: 'Trà sữa (M)', size: 'M', qty: 1 }, no: 1, of: 1 });
      return [c.width, c.height, canvasBits(c, false).bpr];
    });
    assert.deepEqual(size, [320, 240, 40]);
    await k.context().close();
  });

  test('TSPL and ESC/POS bytes of a small picture', async () => {
    const k = await kitchenPage();
    const bytes = await k.evaluate(() => {
      // 16 × 2 dots: the first 8 dots of the first row dark, the last dot of the second row dark.
      const c = document.createElement('canvas');
      c.width = 16;
      c.height = 2;
      const g = c.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, 16, 2);
      g.fillStyle = '#000';
      g.fillRect(0, 0, 8, 1);
      g.fillRect(15, 1, 1, 1);
      const hex = (b) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join(' ');
      return {
        tspl: Array.from(tsplBytes([c], { labelSize: '40x30', labelGap: 0 })),
        tsplInv: Array.from(tsplBytes([c], { labelSize: '50x30', labelGap: 3, labelInv: true })),
        escpos: hex(labelEscpos([c])),
      };
    });
    const text = (s) => Array.from(Buffer.from(s, 'latin1'));
    const head = (w, h, gap) => text('SIZE ' + w + ' mm,' + h + ' mm\r\nGAP ' + gap + ' mm,0 mm\r\nDIRECTION 1,0\r\nREFERENCE 0,0\r\nSET TEAR ON\r\n');
    assert.deepEqual(bytes.tspl, [...head(40, 30, 2), ...text('CLS\r\nBITMAP 0,0,2,2,0,'), 0x00, 0xff, 0xff, 0xfe, ...text('\r\nPRINT 1,1\r\n')]);
    assert.deepEqual(bytes.tsplInv, [...head(50, 30, 3), ...text('CLS\r\nBITMAP 0,0,2,2,0,'), 0xff, 0x00, 0x00, 0x01, ...text('\r\nPRINT 1,1\r\n')]);
    assert.equal(bytes.escpos, '1b 40 1d 76 30 00 02 00 02 00 ff 00 00 01 1d 0c');
    await k.context().close();
  });

  test('two portions sent to a label station print as two pages of 40 × 30 mm, then the job is confirmed', async () => {
    const st = await state();
    const room = st.tables.find((t) => t.name === 'Phòng 5');
    const fruit = st.items.find((i) => i.code === 'TC');
    const p = await kitchenPage();
    await p.evaluate(() => {
      window.PAGES = [];
      printPage = (html) => (window.PAGES.push(html), Promise.resolve());
    });
    await loginAs(p);
    await call('order.open', { tableId: room.id, guests: 2, note: '' });
    await call('order.add', { tableId: room.id, itemId: fruit.id, qty: 2, note: 'Ít đá' });
    await call('order.send', { tableId: room.id });
    const html = await waitFor(() => p.evaluate(() => window.PAGES[0]), 'the label pages', 15000).catch((e) => {
      throw new Error(e.message + ': ' + p.errors.join(' / '));
    });
    assert.match(html, /@page\{size:40mm 30mm;margin:0\}/);
    assert.equal((html.match(/<img /g) || []).length, 2);
    await waitFor(async () => (await state()).pendingJobs === 0, 'the confirmed job', 20000);
    assert.deepEqual(p.errors, []);
    await call('order.cancel', { tableId: room.id, note: 'thử' });
    await p.context().close();
  });

  test('a network label printer without the raw route fails clearly and keeps the job', async () => {
    const p = await kitchenPage();
    const err = await p.evaluate(async () => {
      try {
        await sendRaw(new Uint8Array([1]), { mode: 'xyz' });
        return '';
      } catch (e) {
        return e.message;
      }
    });
    assert.equal(err, 'Máy in tem cần chọn kiểu kết nối LAN, USB, Bluetooth hoặc máy in Windows');
    await p.context().close();
  });
});
