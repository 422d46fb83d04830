// Cup labels: a kitchen station of type "label" prints one label per portion sent to it (the
// shop, the table, the time, the drink, its size, the guest's wishes and the price), drawn here
// at the printer's 8 dots per millimetre and sent as TSPL or ESC/POS raster data, or printed as
// pages of the label's size. A job counts as printed only once its labels went out.

var LABEL_SIZES = ['40x30', '50x30', '60x40', '50x40', '40x25', '70x50'];

function labelDims(k) {
  const m = /^(\d+)x(\d+)$/.exec(String((k && k.labelSize) || ''));
  return m ? { w: +m[1], h: +m[2] } : { w: 40, h: 30 };
}
function labelGapOf(k) {
  const g = Number(k && k.labelGap);
  return g > 0 ? g : 2;
}

// One label per portion: cancel lines print none, a part portion one, 2.6 three.
function labelItems(t) {
  const out = [];
  ((t && t.lines) || []).forEach((l) => {
    if (l.cancel) return;
    const q = l.qty === undefined || l.qty === null ? 1 : Math.max(1, Math.round(Number(l.qty) || 0));
    for (let i = 0; i < q; i++) out.push({ line: l });
  });
  out.forEach((x, i) => {
    x.no = i + 1;
    x.of = out.length;
  });
  return out;
}

// The ticket test prints and the preview show.
function labelSample(table) {
  return {
    kind: 'kitchen',
    table: table || 'Bàn 5',
    time: new Date().toISOString(),
    lines: [
      { name: 'Trà sữa trân châu (L)', size: 'L', qty: 2, note: 'Ít đá, Ít ngọt', price: 20000 },
      { name: 'Cà phê sữa', qty: 1, note: '', price: 30000 },
    ],
  };
}

function labelFont(px, bold) {
  return (bold ? 'bold ' : '') + px + 'px Arial, sans-serif';
}
// Words wrapped into at most `max` lines of `width`; the last kept line ends with "…" when cut.
function labelWrap(g, text, width, max) {
  const words = String(text || '').split(/\s+/).filter((w) => w);
  const lines = [];
  let cur = '';
  let i = 0;
  for (; i < words.length; i++) {
    const next = cur ? cur + ' ' + words[i] : words[i];
    if (!cur || g.measureText(next).width <= width) cur = next;
    else {
      lines.push(cur);
      cur = words[i];
      if (lines.length === max) break;
    }
  }
  if (lines.length < max && cur) {
    lines.push(cur);
    cur = '';
    i = words.length;
  }
  const cut = i < words.length || cur;
  if (cut && lines.length) {
    let last = lines[lines.length - 1];
    while (last.length > 1 && g.measureText(last + '…').width > width) last = last.slice(0, -1);
    lines[lines.length - 1] = last + '…';
  }
  const fits = lines.every((l) => g.measureText(l).width <= width);
  return { lines: lines, fits: fits };
}

function renderLabel(t, st, k, item) {
  const d = labelDims(k);
  const W = d.w * 8;
  const H = d.h * 8;
  const lang = (k && k.lang) || 'vi';
  const T = (s) => (lang === 'vi' ? s : tr(s, lang));
  const c = document.createElement('canvas');
  c.width = W;
  c.height = H;
  const g = c.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, W, H);
  g.fillStyle = '#000';
  g.textBaseline = 'top';
  const M = Math.round(0.04 * W);
  const u = H / 30;
  let y = 0.6 * M;
  const l = item.line;
  // The number and the shop.
  const p1 = Math.round(2.6 * u);
  g.font = labelFont(p1, true);
  const no = item.no + '/' + item.of;
  const noW = g.measureText(no).width;
  g.textAlign = 'right';
  g.fillText(no, W - M, y);
  g.font = labelFont(p1, false);
  g.textAlign = 'left';
  let shop = Array.from(String((st && st.shopName) || ''));
  while (shop.length && g.measureText(shop.join('')).width > W - 2 * M - noW - 8) shop.pop();
  g.fillText(shop.join(''), M, y);
  y += 1.2 * p1;
  // The time and the table.
  const p2 = Math.round(3.2 * u);
  g.font = labelFont(p2, false);
  const at = fmtHM(toDate(t.time) || new Date());
  const atW = g.measureText(at).width;
  g.textAlign = 'right';
  g.fillText(at, W - M, y);
  g.textAlign = 'left';
  let pt = p2;
  g.font = labelFont(pt, true);
  const table = t.table ? String(t.table) : T('Mang về');
  while (pt > 10 && g.measureText(table).width > W - 2 * M - atW - 8) g.font = labelFont(--pt, true);
  g.fillText(table, M, y);
  y += 1.25 * p2;
  g.fillRect(M, y, W - 2 * M, Math.max(1, Math.round(0.25 * u)));
  y += 0.9 * u;
  // The size box and the name.
  let name = String(l.name || '');
  let nameRight = W - M;
  const top = y;
  const size = String(l.size || '');
  if (size) {
    const tail = ' (' + size + ')';
    if (name.slice(-tail.length) === tail) name = name.slice(0, -tail.length);
    const ps = Math.round(5 * u);
    g.font = labelFont(ps, true);
    const bw = Math.max(g.measureText(size).width + 2 * u, 1.3 * ps);
    const bh = 1.25 * ps;
    g.fillRect(W - M - bw, y, bw, bh);
    g.fillStyle = '#fff';
    g.textAlign = 'center';
    g.fillText(size, W - M - bw / 2, y + (bh - ps) / 2);
    g.fillStyle = '#000';
    g.textAlign = 'left';
    nameRight = W - M - bw - u;
  }
  const full = (l.edit ? T('[SỬA GHI CHÚ]') + ' ' : '') + T(name);
  let pn = Math.round(4.6 * u);
  let wrap;
  for (;;) {
    g.font = labelFont(pn, true);
    wrap = labelWrap(g, full, nameRight - M, 2);
    if (wrap.fits || pn <= 14) break;
    pn--;
  }
  wrap.lines.forEach((s) => {
    g.fillText(s, M, y);
    y += 1.12 * pn;
  });
  if (size) y = Math.max(y, top + 6.6 * u);
  // The guest's wishes.
  const showPrice = k && k.labelPrice && l.price > 0;
  if (l.note) {
    const pz = Math.round(3 * u);
    g.font = labelFont(pz, false);
    const room = H - y - (showPrice ? 3.4 * u : 0) - 0.4 * M;
    const n = Math.max(1, Math.floor(room / (1.1 * pz)));
    labelWrap(g, '* ' + l.note, W - 2 * M, n).lines.forEach((s) => {
      g.fillText(s, M, y);
      y += 1.1 * pz;
    });
  }
  if (showPrice) {
    const pp = Math.round(3 * u);
    g.font = labelFont(pp, true);
    g.textAlign = 'right';
    g.fillText(money(l.price) + 'đ', W - M, H - 0.5 * M - pp);
    g.textAlign = 'left';
  }
  if (!(k && k.labelFlip)) return c;
  const f = document.createElement('canvas');
  f.width = W;
  f.height = H;
  const fg = f.getContext('2d');
  fg.translate(W, H);
  fg.rotate(Math.PI);
  fg.drawImage(c, 0, 0);
  return f;
}

// A 1-bit raster: the first dot of a row is the top bit of its first byte; a dark dot is a 1 on
// a field of 0s, or a 0 on a field of 1s when inverted.
function canvasBits(canvas, invert) {
  const w = canvas.width;
  const h = canvas.height;
  const bpr = Math.ceil(w / 8);
  const px = canvas.getContext('2d').getImageData(0, 0, w, h).data;
  const bits = new Uint8Array(bpr * h);
  if (invert) bits.fill(0xff);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      if (0.3 * px[i] + 0.59 * px[i + 1] + 0.11 * px[i + 2] >= 150) continue;
      const b = y * bpr + (x >> 3);
      const m = 0x80 >> (x & 7);
      if (invert) bits[b] &= ~m;
      else bits[b] |= m;
    }
  }
  return { bits: bits, bpr: bpr, rows: h };
}

function bytesJoin(parts) {
  const n = parts.reduce((s, p) => s + p.length, 0);
  const out = new Uint8Array(n);
  let o = 0;
  parts.forEach((p) => {
    out.set(p, o);
    o += p.length;
  });
  return out;
}
function asciiBytes(s) {
  const b = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i) & 0xff;
  return b;
}
// TSPL prints 0 bits black, so the raster goes inverted unless the printer wants it the other way.
function tsplBytes(canvases, k) {
  const d = labelDims(k);
  const parts = [asciiBytes('SIZE ' + d.w + ' mm,' + d.h + ' mm\r\nGAP ' + labelGapOf(k) + ' mm,0 mm\r\nDIRECTION 1,0\r\nREFERENCE 0,0\r\nSET TEAR ON\r\n')];
  canvases.forEach((c) => {
    const r = canvasBits(c, !(k && k.labelInv));
    parts.push(asciiBytes('CLS\r\nBITMAP 0,0,' + r.bpr + ',' + r.rows + ',0,'), r.bits, asciiBytes('\r\nPRINT 1,1\r\n'));
  });
  return bytesJoin(parts);
}
function labelEscpos(canvases) {
  const parts = [new Uint8Array([0x1b, 0x40])];
  canvases.forEach((c) => {
    const r = canvasBits(c, false);
    parts.push(new Uint8Array([0x1d, 0x76, 0x30, 0x00, r.bpr & 0xff, r.bpr >> 8, r.rows & 0xff, r.rows >> 8]), r.bits, new Uint8Array([0x1d, 0x0c]));
  });
  return bytesJoin(parts);
}
function bytesB64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

// Raw printer data by the printer's connection; a failure throws, so the job is kept.
async function sendRaw(bytes, prn) {
  const mode = (prn && prn.mode) || '';
  if (mode === 'lan') return api('/api/rawprint', { ip: prn.ip || '', port: prn.port || 9100, raw: bytesB64(bytes) });
  if (mode === 'sunmi') {
    if (!IS_ANDROID) throw new Error('Máy in Sunmi chỉ in được từ ứng dụng Android cài trên chính máy Sunmi');
    return rawThrough('-', bytes, prn);
  }
  if (mode === 'bt' || (mode === 'usb' && IS_ANDROID)) {
    if (!IS_ANDROID) throw new Error('"Bluetooth (Android)" chỉ dùng trên ứng dụng Android. Trên Windows chọn "Bluetooth / cổng COM".');
    return rawThrough(prn.addr || '', bytes, prn);
  }
  if (mode === 'win' || mode === 'usb' || mode === 'com') {
    if (IS_ANDROID) throw new Error('Kiểu máy in này chỉ dùng trên Windows. Trên Android chọn "Bluetooth" hoặc "USB trực tiếp".');
    return rawThrough(prn.addr || '', bytes, prn);
  }
  throw new Error('Máy in tem cần chọn kiểu kết nối LAN, USB, Bluetooth hoặc máy in Windows');
}
// The wrapper's raw print and this PC's device printing come with direct printing.
function rawThrough(addr, bytes, prn) {
  if (typeof devRawPrint !== 'function') throw new Error('Máy này chưa in được ra máy in kiểu "' + prn.mode + '"');
  return devRawPrint(addr, bytes, prn);
}

// The labels of one kitchen ticket as pages of the label's size.
function labelPagesHTML(canvases, d) {
  const imgs = canvases.map((c) => '<img src="' + ticketPNG(c) + '">').join('');
  return (
    '<!doctype html><html><head><meta charset="utf-8"><style>@page{size:' + d.w + 'mm ' + d.h + 'mm;margin:0}html,body{margin:0;padding:0}' +
    'img{display:block;width:' + d.w + 'mm;height:' + d.h + 'mm;page-break-after:always;break-after:page}</style></head><body>' + imgs + '</body></html>'
  );
}
async function printLabels(t, st, k, prn) {
  const lang = (k && k.lang) || 'vi';
  if (lang !== 'vi') await loadLangs([lang]);
  const tk = t.kind === 'test' ? labelSample(t.table || 'Bàn 5') : t;
  const items = labelItems(tk);
  if (!items.length) return;
  const canvases = items.map((it) => renderLabel(tk, st, k, it));
  const mode = (prn && prn.mode) || 'browser';
  if (mode === 'browser') return printPage(labelPagesHTML(canvases, labelDims(k)));
  await sendRaw(k && k.labelCmd === 'escpos' ? labelEscpos(canvases) : tsplBytes(canvases, k), prn);
}

// --- set-up in the printer settings ---
// Edits the label fields of kitchen `idx` of the settings being edited (`draft`, else the
// state's settings); "Xong" keeps them there for the settings screen to save.
function labelSetup(idx, draft) {
  const st = draft || (S && S.settings) || {};
  const k = (st.kitchens || [])[idx];
  if (!k) return;
  const d = labelDims(k);
  const gap = labelGapOf(k);
  let body = '<div class="f"><span>Khổ tem</span><div class="row wrap" id="ls-size">';
  LABEL_SIZES.forEach((z) => {
    const p = z.split('x');
    body += '<button type="button" class="chip' + (d.w + 'x' + d.h === z ? ' on' : '') + '" data-z="' + z + '">' + p[0] + ' x ' + p[1] + ' mm</button>';
  });
  body += '</div></div>';
  body += '<label class="f"><span>Khe hở (mm)</span><input id="ls-gap" type="number" min="0" max="10" step="0.5" value="' + gap + '"></label>';
  body += '<div class="row wrap" id="ls-cmd"><button type="button" class="chip' + (k.labelCmd !== 'escpos' ? ' on' : '') + '" data-c="tspl">TSPL (máy in tem)</button><button type="button" class="chip' + (k.labelCmd === 'escpos' ? ' on' : '') + '" data-c="escpos">ESC/POS</button></div>';
  const chk = (id, on, label) => '<label class="chk"><input type="checkbox" id="' + id + '"' + (on ? ' checked' : '') + '> <span>' + label + '</span></label>';
  body += chk('ls-price', k.labelPrice, 'In giá') + chk('ls-flip', k.labelFlip, 'Xoay 180°') + chk('ls-inv', k.labelInv, 'Đảo màu') + '<small class="muted">Bật nếu tem in ra nền đen chữ trắng</small>';
  body += '<div><button type="button" class="btn sm" id="ls-prev">👁 Xem mẫu tem</button></div>';
  body += '<p class="muted">Mỗi ly / phần in 1 tem (2 ly = 2 tem, đánh số 1/2, 2/2). Ghi chú như "ít đá, ít ngọt" in trên tem. Món hủy không in tem.</p>';
  const m = modal(tr('Máy in tem') + ' - ' + (k.name || ''), body, '<button type="button" class="btn primary" id="ls-ok">Xong</button>');
  titleIsText();
  const pick = (sel, attr) => m.el.querySelectorAll(sel + ' [' + attr + ']').forEach((b) => (b.onclick = () => m.el.querySelectorAll(sel + ' [' + attr + ']').forEach((x) => x.classList.toggle('on', x === b))));
  pick('#ls-size', 'data-z');
  pick('#ls-cmd', 'data-c');
  const read = () => {
    const z = m.el.querySelector('#ls-size .on');
    const c = m.el.querySelector('#ls-cmd .on');
    const g = Math.max(0, Math.min(10, Math.round((Number(m.el.querySelector('#ls-gap').value) || 0) * 2) / 2));
    return {
      labelSize: z ? z.getAttribute('data-z') : '40x30',
      labelGap: g,
      labelCmd: c ? c.getAttribute('data-c') : 'tspl',
      labelPrice: m.el.querySelector('#ls-price').checked,
      labelFlip: m.el.querySelector('#ls-flip').checked,
      labelInv: m.el.querySelector('#ls-inv').checked,
    };
  };
  m.el.querySelector('#ls-prev').onclick = () => labelPreview(Object.assign({}, k, read()), st);
  m.el.querySelector('#ls-ok').onclick = () => {
    Object.assign(k, read());
    m.close();
  };
}
// The sample's labels as the kitchen would print them.
function labelPreview(kOrIdx, draft) {
  const st = draft || (S && S.settings) || {};
  const k = typeof kOrIdx === 'number' ? (st.kitchens || [])[kOrIdx] : kOrIdx;
  if (!k) return;
  const d = labelDims(k);
  const tk = labelSample('Bàn 5');
  const w = Math.min(260, d.w * 5);
  const m = modal(tr('Mẫu tem') + ' ' + d.w + ' x ' + d.h + ' mm', '<div class="row wrap" id="lp-box"></div><p class="muted">Ví dụ: Trà sữa x 2 (2 tem) và Cà phê sữa x 1. Bấm "In thử" ở dòng bếp để in tem thật.</p>', '<button type="button" class="btn" data-close>Đóng</button>');
  titleIsText();
  const box = m.el.querySelector('#lp-box');
  labelItems(tk).forEach((it) => {
    const c = renderLabel(tk, st, k, it);
    c.style.width = w + 'px';
    c.style.border = '1px solid #ccc';
    box.appendChild(c);
  });
  return m;
}
