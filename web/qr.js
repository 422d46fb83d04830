// QR codes: the transfer QR payload of the interbank scheme (VietQR) and the QR encoder that
// draws it and every other code of the client without internet access. Loaded first, so that
// the shell and every screen can draw codes.

// The banks the settings offer, in the order of the choice list: [BIN, short name].
var VIETQR_BANKS = [
  ['970436', 'Vietcombank'], ['970415', 'VietinBank'], ['970418', 'BIDV'], ['970405', 'Agribank'],
  ['970407', 'Techcombank'], ['970422', 'MB Bank'], ['970416', 'ACB'], ['970432', 'VPBank'],
  ['970423', 'TPBank'], ['970403', 'Sacombank'], ['970441', 'VIB'], ['970443', 'SHB'],
  ['970454', 'Viet Capital Bank'], ['970429', 'SCB'], ['970400', 'Saigonbank'], ['970430', 'PG Bank'],
  ['546034', 'CAKE by VPBank'], ['970457', 'Woori Bank'],
  ['970437', 'HDBank'], ['970448', 'OCB'], ['970426', 'MSB'], ['970440', 'SeABank'],
  ['970431', 'Eximbank'], ['970449', 'LPBank'], ['970428', 'Nam A Bank'], ['970409', 'Bac A Bank'],
  ['970425', 'ABBANK'], ['970427', 'VietABank'], ['970412', 'PVcomBank'], ['970452', 'KienlongBank'],
  ['970419', 'NCB'], ['970433', 'VietBank'], ['970438', 'BaoViet Bank'], ['970408', 'GPBank'],
  ['970424', 'Shinhan Bank'],
];

function vietQRBank(bin) {
  const b = VIETQR_BANKS.find((x) => x[0] === String(bin || ''));
  return b ? b[1] : String(bin || '');
}

// CRC-16/CCITT-FALSE over the character codes, as four upper-case hexadecimal digits.
function crc16(s) {
  let crc = 0xffff;
  for (let i = 0; i < s.length; i++) {
    crc ^= (s.charCodeAt(i) & 0xff) << 8;
    for (let b = 0; b < 8; b++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
  }
  return ('000' + crc.toString(16).toUpperCase()).slice(-4);
}

// The message as banks carry it: plain ASCII letters, digits and single blanks, 25 characters.
// A message that is one transfer code alone (no blank: an invoice number of a long numbering
// pattern, which the transfer text gives without the table name) is kept whole, since a cut
// code would never be matched to its bill.
function vietQRMsg(text) {
  const raw = String(text == null ? '' : text).trim();
  const s = raw
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[đĐ]/g, 'D')
    .replace(/[^A-Za-z0-9 ]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return s.length <= 25 || /\s/.test(raw) ? s.slice(0, 25) : s;
}

// The transfer text: the table name cut so that the number always fits in 25 characters.
function qrMsg(name, no) {
  const n = String(name == null ? '' : name);
  if (no === undefined || no === null || no === '') return n;
  const num = String(no);
  return Array.from(n).slice(0, Math.max(0, 24 - num.length)).join('').trim() + ' ' + num;
}

function tlv(id, value) {
  const v = String(value);
  return id + (v.length < 10 ? '0' : '') + v.length + v;
}

// The transfer QR payload for the shop's account, or "" when no account is set.
function vietQR(settings, amount, message) {
  const st = settings || {};
  const bin = String(st.bankBin || '').trim();
  const acc = String(st.bankAcc || '').replace(/\s+/g, '');
  if (!bin || !acc) return '';
  const amt = Math.round(Number(amount) || 0);
  const msg = vietQRMsg(message);
  let p = tlv('00', '01') + tlv('01', amt > 0 ? '12' : '11');
  p += tlv('38', tlv('00', 'A000000727') + tlv('01', tlv('00', bin) + tlv('01', acc)) + tlv('02', 'QRIBFTTA'));
  p += tlv('53', '704');
  if (amt > 0) p += tlv('54', String(amt));
  p += tlv('58', 'VN');
  if (msg) p += tlv('62', tlv('08', msg));
  p += '6304';
  return p + crc16(p);
}

// The QR encoder: byte mode, error correction level M, versions 1 to 10.
var QR = (function () {
  // Per version: error-correction codewords per block, and the blocks' data codewords.
  const EC = [0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26];
  const BLOCKS = [null, [16], [28], [44], [32, 32], [43, 43], [27, 27, 27, 27], [31, 31, 31, 31],
    [38, 38, 39, 39], [36, 36, 36, 37, 37], [43, 43, 43, 43, 44]];
  const ALIGN = [null, [], [6, 18], [6, 22], [6, 26], [6, 30], [6, 34], [6, 22, 38], [6, 24, 42], [6, 26, 46], [6, 28, 50]];
  const REMAINDER = [0, 0, 7, 7, 7, 7, 7, 0, 0, 0, 0];

  function utf8(text) {
    const out = [];
    const s = String(text);
    for (let i = 0; i < s.length; i++) {
      let c = s.charCodeAt(i);
      if (c >= 0xd800 && c < 0xdc00 && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        c = 0x10000 + ((c - 0xd800) << 10) + (s.charCodeAt(++i) - 0xdc00);
      } else if (c >= 0xd800 && c < 0xe000) c = 0xfffd;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return out;
  }

  // GF(256) with the polynomial 0x11D.
  function gfMul(a, b) {
    let z = 0;
    for (let i = 7; i >= 0; i--) {
      z = (z << 1) ^ ((z >>> 7) * 0x11d);
      z ^= ((b >>> i) & 1) * a;
    }
    return z & 0xff;
  }
  function rsDivisor(degree) {
    const r = [];
    for (let i = 0; i < degree - 1; i++) r.push(0);
    r.push(1);
    let root = 1;
    for (let i = 0; i < degree; i++) {
      for (let j = 0; j < r.length; j++) {
        r[j] = gfMul(r[j], root);
        if (j + 1 < r.length) r[j] ^= r[j + 1];
      }
      root = gfMul(root, 0x02);
    }
    return r;
  }
  function rsRemainder(data, divisor) {
    const r = divisor.map(() => 0);
    for (let k = 0; k < data.length; k++) {
      const f = data[k] ^ r.shift();
      r.push(0);
      for (let i = 0; i < divisor.length; i++) r[i] ^= gfMul(divisor[i], f);
    }
    return r;
  }

  function dataBytes(bytes) {
    for (let v = 1; v <= 10; v++) {
      const cap = BLOCKS[v].reduce((a, n) => a + n, 0);
      const countBits = v < 10 ? 8 : 16;
      if (4 + countBits + bytes.length * 8 > cap * 8) continue;
      const bits = [];
      const put = (val, n) => {
        for (let i = n - 1; i >= 0; i--) bits.push((val >>> i) & 1);
      };
      put(4, 4);
      put(bytes.length, countBits);
      bytes.forEach((b) => put(b, 8));
      put(0, Math.min(4, cap * 8 - bits.length));
      put(0, (8 - (bits.length % 8)) % 8);
      const out = [];
      for (let i = 0; i < bits.length; i += 8) {
        let b = 0;
        for (let j = 0; j < 8; j++) b = (b << 1) | bits[i + j];
        out.push(b);
      }
      for (let pad = 0xec; out.length < cap; pad ^= 0xec ^ 0x11) out.push(pad);
      return { version: v, data: out };
    }
    throw new Error('Nội dung quá dài cho mã QR');
  }

  function codewords(version, data) {
    const div = rsDivisor(EC[version]);
    const blocks = [];
    let at = 0;
    BLOCKS[version].forEach((n) => {
      const d = data.slice(at, at + n);
      at += n;
      blocks.push({ d: d, e: rsRemainder(d, div) });
    });
    const out = [];
    const longest = Math.max.apply(null, BLOCKS[version]);
    for (let i = 0; i < longest; i++) blocks.forEach((b) => i < b.d.length && out.push(b.d[i]));
    for (let i = 0; i < EC[version]; i++) blocks.forEach((b) => out.push(b.e[i]));
    return out;
  }

  function Grid(version) {
    const n = version * 4 + 17;
    const g = { n: n, m: [], fn: [] };
    for (let y = 0; y < n; y++) {
      g.m.push(new Array(n).fill(false));
      g.fn.push(new Array(n).fill(false));
    }
    g.set = (x, y, dark) => {
      g.m[y][x] = !!dark;
      g.fn[y][x] = true;
    };
    return g;
  }

  function drawFunctions(g, version) {
    const n = g.n;
    for (let i = 0; i < n; i++) {
      g.set(6, i, i % 2 === 0);
      g.set(i, 6, i % 2 === 0);
    }
    [[3, 3], [n - 4, 3], [3, n - 4]].forEach((c) => {
      for (let dy = -4; dy <= 4; dy++) {
        for (let dx = -4; dx <= 4; dx++) {
          const x = c[0] + dx;
          const y = c[1] + dy;
          const d = Math.max(Math.abs(dx), Math.abs(dy));
          if (x >= 0 && x < n && y >= 0 && y < n) g.set(x, y, d !== 2 && d !== 4);
        }
      }
    });
    const al = ALIGN[version];
    const last = al.length - 1;
    al.forEach((ax, i) => {
      al.forEach((ay, j) => {
        if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
        for (let dy = -2; dy <= 2; dy++) for (let dx = -2; dx <= 2; dx++) g.set(ax + dx, ay + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
      });
    });
    drawFormat(g, 0);
    if (version >= 7) {
      let rem = version;
      for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
      const bits = (version << 12) | rem;
      for (let i = 0; i < 18; i++) {
        const dark = (bits >>> i) & 1;
        const a = n - 11 + (i % 3);
        const b = Math.floor(i / 3);
        g.set(a, b, dark);
        g.set(b, a, dark);
      }
    }
  }

  // Format information of level M (its two bits are 00) and the mask.
  function drawFormat(g, mask) {
    const n = g.n;
    let rem = mask;
    for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
    const bits = ((mask << 10) | rem) ^ 0x5412;
    const bit = (i) => (bits >>> i) & 1;
    for (let i = 0; i <= 5; i++) g.set(8, i, bit(i));
    g.set(8, 7, bit(6));
    g.set(8, 8, bit(7));
    g.set(7, 8, bit(8));
    for (let i = 9; i < 15; i++) g.set(14 - i, 8, bit(i));
    for (let i = 0; i < 8; i++) g.set(n - 1 - i, 8, bit(i));
    for (let i = 8; i < 15; i++) g.set(8, n - 15 + i, bit(i));
    g.set(8, n - 8, true);
  }

  function placeData(g, words, remainder) {
    const n = g.n;
    const total = words.length * 8 + remainder;
    let i = 0;
    for (let right = n - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      for (let vert = 0; vert < n; vert++) {
        for (let j = 0; j < 2; j++) {
          const x = right - j;
          const up = ((right + 1) & 2) === 0;
          const y = up ? n - 1 - vert : vert;
          if (g.fn[y][x] || i >= total) continue;
          g.m[y][x] = i < words.length * 8 ? ((words[i >>> 3] >>> (7 - (i & 7))) & 1) === 1 : false;
          i++;
        }
      }
    }
  }

  const MASKS = [
    (x, y) => (x + y) % 2 === 0,
    (x, y) => y % 2 === 0,
    (x) => x % 3 === 0,
    (x, y) => (x + y) % 3 === 0,
    (x, y) => (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0,
    (x, y) => ((x * y) % 2) + ((x * y) % 3) === 0,
    (x, y) => (((x * y) % 2) + ((x * y) % 3)) % 2 === 0,
    (x, y) => (((x + y) % 2) + ((x * y) % 3)) % 2 === 0,
  ];
  function applyMask(g, k) {
    for (let y = 0; y < g.n; y++) for (let x = 0; x < g.n; x++) if (!g.fn[y][x] && MASKS[k](x, y)) g.m[y][x] = !g.m[y][x];
  }

  // Penalty rules 1, 2 and 4 of the standard (rule 3, finder-like patterns, is not counted).
  function penalty(m) {
    const n = m.length;
    let score = 0;
    let dark = 0;
    const runs = (get) => {
      for (let a = 0; a < n; a++) {
        let run = 1;
        for (let b = 1; b <= n; b++) {
          if (b < n && get(a, b) === get(a, b - 1)) run++;
          else {
            if (run >= 5) score += run - 2;
            run = 1;
          }
        }
      }
    };
    runs((y, x) => m[y][x]);
    runs((x, y) => m[y][x]);
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) {
        if (m[y][x]) dark++;
        if (x + 1 < n && y + 1 < n && m[y][x] === m[y][x + 1] && m[y][x] === m[y + 1][x] && m[y][x] === m[y + 1][x + 1]) score += 3;
      }
    }
    score += 10 * Math.floor(Math.abs(dark * 100 - n * n * 50) / (n * n * 5));
    return score;
  }

  // The module matrix (true = dark), without a quiet zone.
  function encode(text) {
    const enc = dataBytes(utf8(text));
    const words = codewords(enc.version, enc.data);
    const g = Grid(enc.version);
    drawFunctions(g, enc.version);
    placeData(g, words, REMAINDER[enc.version]);
    let best = null;
    let bestScore = Infinity;
    for (let k = 0; k < 8; k++) {
      applyMask(g, k);
      drawFormat(g, k);
      const s = penalty(g.m);
      if (s < bestScore) {
        bestScore = s;
        best = g.m.map((row) => row.slice());
      }
      applyMask(g, k);
    }
    return best;
  }

  // A square SVG picture with a quiet zone of 4 modules.
  function svg(text, size) {
    const m = encode(text);
    const n = m.length + 8;
    const px = size || 220;
    let d = '';
    for (let y = 0; y < m.length; y++) for (let x = 0; x < m.length; x++) if (m[y][x]) d += 'M' + (x + 4) + ' ' + (y + 4) + 'h1v1h-1z';
    return (
      '<svg xmlns="http://www.w3.org/2000/svg" width="' + px + '" height="' + px + '" viewBox="0 0 ' + n + ' ' + n +
      '" shape-rendering="crispEdges"><rect width="' + n + '" height="' + n + '" fill="#fff"/><path d="' + d + '" fill="#000"/></svg>'
    );
  }

  return { encode: encode, svg: svg };
})();
