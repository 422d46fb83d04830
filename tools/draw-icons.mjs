// Draws the program's icons and logo into web/: an orange tile with a white bowl, its steam and
// a pair of chopsticks. Run: node tools/draw-icons.mjs (the images are kept in the repository).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web');
const ORANGE = [217, 72, 15];
const WHITE = [255, 255, 255];

// Signed distances in a unit square (0..1), negative inside.
const box = (x, y, cx, cy, hw, hh, r) => {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};
const circle = (x, y, cx, cy, r) => Math.hypot(x - cx, y - cy) - r;
const segment = (x, y, ax, ay, bx, by, r) => {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const h = Math.max(0, Math.min(1, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * h, py - dy * h) - r;
};

// The mark: which colour a point of the unit square has, or null outside the tile.
function mark(x, y, tile) {
  if (tile && box(x, y, 0.5, 0.5, 0.5, 0.5, 0.2) > 0) return null;
  const bowl = Math.max(circle(x, y, 0.5, 0.5, 0.3), 0.52 - y);
  const rim = box(x, y, 0.5, 0.52, 0.34, 0.035, 0.03);
  const foot = box(x, y, 0.5, 0.8, 0.11, 0.04, 0.02);
  const stick1 = segment(x, y, 0.58, 0.42, 0.86, 0.14, 0.026);
  const stick2 = segment(x, y, 0.66, 0.44, 0.92, 0.22, 0.026);
  const steam = Math.min(
    segment(x, y, 0.36, 0.42, 0.33, 0.26, 0.022),
    segment(x, y, 0.33, 0.26, 0.37, 0.16, 0.022),
    segment(x, y, 0.47, 0.42, 0.44, 0.28, 0.022),
    segment(x, y, 0.44, 0.28, 0.48, 0.2, 0.022)
  );
  if (Math.min(bowl, rim, foot, stick1, stick2, steam) < 0) return tile ? WHITE : ORANGE;
  if (tile) return ORANGE;
  return null;
}

function raster(size, tile) {
  const n = 4; // samples per pixel side
  const px = Buffer.alloc(size * size * 4);
  for (let j = 0; j < size; j++) {
    for (let i = 0; i < size; i++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sj = 0; sj < n; sj++) {
        for (let si = 0; si < n; si++) {
          const c = mark((i + (si + 0.5) / n) / size, (j + (sj + 0.5) / n) / size, tile);
          if (!c) continue;
          r += c[0]; g += c[1]; b += c[2]; a++;
        }
      }
      const o = (j * size + i) * 4;
      if (a) {
        px[o] = Math.round(r / a); px[o + 1] = Math.round(g / a); px[o + 2] = Math.round(b / a);
        px[o + 3] = Math.round((255 * a) / (n * n));
      }
    }
  }
  return px;
}

const CRC = new Uint32Array(256).map((_, k) => {
  let c = k;
  for (let i = 0; i < 8; i++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function png(size, tile) {
  const px = raster(size, tile);
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let j = 0; j < size; j++) px.copy(rows, j * (size * 4 + 1) + 1, j * size * 4, (j + 1) * size * 4);
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
// An icon file holding PNG images (16, 32 and 48 pixels).
function ico(sizes) {
  const imgs = sizes.map((s) => png(s, true));
  const head = Buffer.alloc(6 + 16 * sizes.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(sizes.length, 4);
  let off = head.length;
  sizes.forEach((s, k) => {
    const e = 6 + 16 * k;
    head[e] = s; head[e + 1] = s;
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(imgs[k].length, e + 8);
    head.writeUInt32LE(off, e + 12);
    off += imgs[k].length;
  });
  return Buffer.concat([head, ...imgs]);
}

fs.writeFileSync(path.join(WEB, 'icon-192.png'), png(192, true));
fs.writeFileSync(path.join(WEB, 'icon-512.png'), png(512, true));
fs.writeFileSync(path.join(WEB, 'icon-mark.png'), png(64, true));
fs.writeFileSync(path.join(WEB, 'logo.png'), png(256, true));
fs.writeFileSync(path.join(WEB, 'favicon.ico'), ico([16, 32, 48]));
