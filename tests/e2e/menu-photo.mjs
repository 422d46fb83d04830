// A printed menu as a phone would photograph it: an HTML page in Noto Sans on a paper tone,
// slightly tilted and shaded, shot by Chromium as a JPEG.
import { newPage } from './harness.mjs';

export const MENU = [
  { heading: 'MÓN CHÍNH', dishes: [['Phở bò tái', '55.000'], ['Bún chả Hà Nội', '45.000'], ['Cơm tấm sườn', '50.000'], ['Gỏi cuốn tôm', '35.000']] },
  { heading: 'ĐỒ UỐNG', dishes: [['Cà phê sữa đá', '25.000'], ['Trà đào cam sả', '30.000'], ['Nước mía', '15.000']] },
];

// The JPEG bytes of the menu at `width` × `height` pixels (about 1 megapixel by default).
export async function menuPhoto(browser, { width = 1000, height = 1000, tilt = 1 } = {}) {
  const page = await newPage(browser, { viewport: { width, height } });
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const sections = MENU.map(
    (s) =>
      '<h2>' + esc(s.heading) + '</h2>' +
      s.dishes.map(([name, price]) => '<div class="d"><span>' + esc(name) + '</span><span>' + price + '</span></div>').join(''),
  ).join('');
  await page.setContent(
    '<!doctype html><meta charset="utf-8"><style>' +
      'html,body{margin:0;height:100%;background:#8a8178}' +
      '.paper{position:absolute;inset:4% 6%;padding:5% 8%;background:linear-gradient(160deg,#f6eedb,#e9dcc0);' +
      'box-shadow:0 8px 30px rgba(0,0,0,.5);transform:rotate(' + tilt + 'deg);font-family:"Noto Sans";color:#2b2118}' +
      'h1{text-align:center;font-size:' + Math.round(height / 22) + 'px;margin:0 0 3%}' +
      'h2{font-size:' + Math.round(height / 32) + 'px;margin:4% 0 1%}' +
      '.d{display:flex;justify-content:space-between;font-size:' + Math.round(height / 34) + 'px;margin:1.2% 0}' +
      '</style><div class="paper"><h1>Quán Ngon</h1>' + sections + '</div>',
  );
  await page.evaluate(() => document.fonts.ready);
  const shot = await page.screenshot({ type: 'jpeg', quality: 85 });
  await page.context().close();
  return shot;
}

// Lower case without Vietnamese marks, for loose comparisons of what was read.
export function folded(s) {
  return s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/đ/gi, 'd').toLowerCase();
}
