// The customer display: a second screen turned towards the guest. It follows one till (the
// query value d) and shows, every second, what that till is doing: the welcome or slide show
// while nobody is served, the open bill with its totals and the transfer QR code, and the
// thank-you after a payment. Names, notes and the shop's texts are staff texts: always shown as
// text, never as markup.

var KH = {
  till: '',
  sig: '', // that state as text, so an unchanged poll draws nothing
  slidesKey: '', // the slide names last built, joined by "|"
  slideAt: 0,
  slideTimer: 0,
  interval: 6,
  qrKey: '', // account, total, table and code of the QR code last drawn
  lang: 'vi',
};
var KH_LINES = 14;
var KH_TITLE = 'Màn hình khách - Phần mềm bán hàng FNB';

function khEl(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
// A staff or shop text: shown as it was typed, never translated.
function khOwn(tag, cls, text) {
  const e = khEl(tag, cls, text);
  e.setAttribute('data-notr', '');
  return e;
}
function khById(id) {
  return document.getElementById(id);
}

// 1234567 → "1.234.567", rounded to whole đồng.
function khMoney(n) {
  const v = Math.round(Number(n) || 0);
  const s = String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return (v < 0 ? '-' : '') + s;
}
// A quantity as a whole number, else with up to three decimals and a decimal comma.
function khQty(q) {
  const v = Number(q) || 0;
  if (Math.round(v) === v) return String(v);
  return String(Math.round(v * 1000) / 1000).replace('.', ',');
}

// --- building the page ---
function khBuild() {
  const app = khById('app');
  app.textContent = '';
  const idle = khEl('div', 'kh-screen');
  idle.id = 'kh-idle';
  const slides = khEl('div', 'kh-slides');
  slides.id = 'kh-slides';
  const welcome = khEl('div', 'kh-welcome');
  welcome.id = 'kh-welcome';
  idle.appendChild(slides);
  idle.appendChild(welcome);
  const order = khEl('div', 'kh-screen');
  order.id = 'kh-order';
  const thanks = khEl('div', 'kh-screen');
  thanks.id = 'kh-thanks';
  const off = khEl('div', '', 'Mất kết nối máy chủ, đang thử lại...');
  off.id = 'kh-off';
  const full = khEl('button', '', '⛶ Toàn màn hình');
  full.id = 'kh-full';
  full.type = 'button';
  full.onclick = khToggleFull;
  [idle, order, thanks, off, full].forEach((e) => app.appendChild(e));
  KH.slidesKey = '';
  KH.qrKey = '';
  KH.sig = '';
  khFullShown();
}

function khShow(id) {
  ['kh-idle', 'kh-order', 'kh-thanks'].forEach((x) => khById(x).classList.toggle('on', x === id));
  document.body.classList.toggle('kh-light', id === 'kh-order');
}

// --- idle: the slide show, or the shop's welcome ---
function khSlides(st) {
  const names = Array.isArray(st.images) ? st.images.filter((n) => typeof n === 'string' && n) : [];
  const iv = Number(st.interval) || 0;
  KH.interval = Math.max(2, iv === 0 ? 6 : iv);
  const key = names.join('|');
  if (key !== KH.slidesKey) {
    KH.slidesKey = key;
    const box = khById('kh-slides');
    box.textContent = '';
    names.forEach((n, i) => {
      const img = khEl('img', i === 0 ? 'on' : '');
      img.alt = '';
      img.src = '/media/' + encodeURIComponent(n);
      box.appendChild(img);
    });
    KH.slideAt = 0;
    clearTimeout(KH.slideTimer);
    KH.slideTimer = 0;
  }
  khById('kh-slides').style.display = names.length ? '' : 'none';
  khById('kh-welcome').style.display = names.length ? 'none' : '';
  if (names.length > 1 && !KH.slideTimer) KH.slideTimer = setTimeout(khNextSlide, KH.interval * 1000);
}
function khNextSlide() {
  KH.slideTimer = 0;
  const imgs = khById('kh-slides').querySelectorAll('img');
  if (imgs.length < 2) return;
  imgs[KH.slideAt % imgs.length].classList.remove('on');
  KH.slideAt = (KH.slideAt + 1) % imgs.length;
  imgs[KH.slideAt].classList.add('on');
  KH.slideTimer = setTimeout(khNextSlide, KH.interval * 1000);
}
function khWelcome(st) {
  const box = khById('kh-welcome');
  box.textContent = '';
  const logo = khEl('img');
  logo.alt = '';
  logo.src = 'logo.png';
  box.appendChild(logo);
  if (st.shop) box.appendChild(khOwn('h1', 'kh-shop', st.shop));
  box.appendChild(st.welcome ? khOwn('p', 'kh-hello', st.welcome) : khEl('p', 'kh-hello', 'Xin chào quý khách!'));
  const contact = [st.address, st.phone].filter((x) => x).join(' · ');
  if (contact) box.appendChild(khOwn('p', 'kh-contact', contact));
}

// --- order: the lines, the totals and the payment block ---
function khLineRow(l) {
  const tr = khEl('tr');
  const name = khEl('td');
  name.appendChild(khOwn('span', '', l.name || ''));
  if (l.note) name.appendChild(khOwn('span', 'kh-note', l.note));
  tr.appendChild(name);
  tr.appendChild(khOwn('td', 'n', khQty(l.qty)));
  tr.appendChild(khOwn('td', 'n', khMoney(l.price)));
  tr.appendChild(khOwn('td', 'n', khMoney(l.amount)));
  return tr;
}
function khSumRow(box, label, amount, cls) {
  const row = khEl('div', cls || '');
  row.appendChild(khEl('span', '', label));
  row.appendChild(khOwn('b', '', amount));
  box.appendChild(row);
}
function khOrder(st) {
  const box = khById('kh-order');
  // The payment block is kept, so its QR code is drawn again only when what it encodes changes.
  const oldPay = khById('kh-pay');
  if (oldPay) oldPay.parentNode.removeChild(oldPay);
  box.textContent = '';
  const bill = khEl('div', 'kh-bill');
  bill.appendChild(khOwn('h2', 'kh-table', st.table || ''));
  const table = khEl('table', 'kh-lines');
  const cols = khEl('colgroup');
  ['c-name', '', '', ''].forEach((c) => cols.appendChild(khEl('col', c)));
  table.appendChild(cols);
  const head = khEl('tr');
  [['Món', ''], ['SL', 'n'], ['Đơn giá', 'n'], ['Thành tiền', 'n']].forEach((h) => head.appendChild(khEl('th', h[1], h[0])));
  const thead = khEl('thead');
  thead.appendChild(head);
  table.appendChild(thead);
  const body = khEl('tbody');
  const lines = Array.isArray(st.lines) ? st.lines : [];
  const left = Math.max(0, lines.length - KH_LINES);
  lines.slice(left).forEach((l) => body.appendChild(khLineRow(l || {})));
  if (left) {
    const more = khEl('tr', 'kh-more');
    const td = khEl('td', '', '... và ' + left + ' món khác');
    td.colSpan = 4;
    more.appendChild(td);
    body.appendChild(more);
  }
  table.appendChild(body);
  bill.appendChild(table);
  box.appendChild(bill);

  const side = khEl('div', 'kh-side');
  const sums = khEl('div', 'kh-sums');
  khSumRow(sums, 'Tạm tính', khMoney(st.sub));
  if (Number(st.disc)) khSumRow(sums, 'Giảm giá', khMoney(-Math.abs(Number(st.disc))));
  if (Number(st.service)) khSumRow(sums, 'Phí dịch vụ', khMoney(st.service));
  const vat = Array.isArray(st.vatLines) ? st.vatLines : [];
  vat.forEach((v) => khSumRow(sums, 'VAT ' + (Number(v.rate) || 0) + '%', khMoney(v.amount)));
  if (!vat.length && Number(st.vat)) khSumRow(sums, 'VAT ' + (Number(st.vatPct) || 0) + '%', khMoney(st.vat));
  khSumRow(sums, 'TỔNG CỘNG', khMoney(st.total) + ' đ', 'kh-total');
  side.appendChild(sums);
  let pay = oldPay;
  if (!pay) {
    pay = khEl('div', 'kh-pay');
    pay.id = 'kh-pay';
  }
  side.appendChild(pay);
  box.appendChild(side);
}
// The QR code of the amount due, drawn again only when the account, total or table changes.
function khPay(st) {
  const pay = khById('kh-pay');
  if (!pay) return;
  const total = Math.round(Number(st.total) || 0);
  const useQR = st.bankBin && st.bankAcc && total > 0;
  const key = useQR ? [st.bankBin, st.bankAcc, st.bankOwner, total, st.table, st.code || ''].join('|') : 'bank|' + (st.bank || '');
  if (key === KH.qrKey) return;
  KH.qrKey = key;
  pay.textContent = '';
  if (!useQR) {
    if (st.bank) pay.appendChild(khOwn('p', 'kh-bank', st.bank));
    return;
  }
  // With the bill's transfer code the message is the payment screen's, so the bank's match
  // finds the bill; else the table's name.
  const msg = st.code ? qrMsg(st.table || '', st.code) : st.table || '';
  const qr = khEl('div', 'kh-qr');
  qr.innerHTML = QR.svg(vietQR({ bankBin: st.bankBin, bankAcc: st.bankAcc }, total, msg), 240);
  pay.appendChild(qr);
  pay.appendChild(khEl('p', '', 'Quét mã để chuyển khoản'));
  pay.appendChild(khOwn('p', 'kh-acc', st.bankAcc + (st.bankOwner ? ' – ' + st.bankOwner : '')));
}

// --- thanks ---
function khThanks(st) {
  const t = st.thanks || {};
  const box = khById('kh-thanks');
  box.textContent = '';
  const inner = khEl('div', 'kh-thanks');
  inner.appendChild(khEl('h1', '', 'Cảm ơn quý khách!'));
  inner.appendChild(khEl('p', '', 'Tổng thanh toán'));
  inner.appendChild(khOwn('p', 'kh-big', khMoney(t.total) + ' đ'));
  if (Number(t.change) > 0) {
    const p = khEl('p', 'kh-change');
    p.appendChild(khEl('span', '', 'Khách đưa'));
    p.appendChild(document.createTextNode(' '));
    p.appendChild(khOwn('b', '', khMoney(t.received) + ' đ'));
    p.appendChild(document.createTextNode(' · '));
    p.appendChild(khEl('span', '', 'Tiền thừa'));
    inner.appendChild(p);
    inner.appendChild(khOwn('p', 'kh-big', khMoney(t.change) + ' đ'));
  } else if (t.method) {
    inner.appendChild(khEl('p', 'kh-method', t.method));
  }
  inner.appendChild(khEl('p', '', 'Hẹn gặp lại!'));
  box.appendChild(inner);
}

function khDraw(st) {
  const sig = JSON.stringify(st);
  if (sig !== KH.sig) {
    KH.sig = sig;
    if (st.mode === 'thanks') khThanks(st);
    else if (st.mode === 'order') khOrder(st);
    else khWelcome(st);
  }
  if (st.mode === 'order') khPay(st);
  khSlides(st.mode === 'idle' ? st : { images: [] });
  khShow(st.mode === 'thanks' ? 'kh-thanks' : st.mode === 'order' ? 'kh-order' : 'kh-idle');
}

// The display's language is the first of the shop's bill languages.
function khLang(st) {
  const want = (Array.isArray(st.langs) && st.langs[0]) || 'vi';
  if (want === KH.lang || !langKnown(want)) return Promise.resolve();
  return loadLang(want).then(() => {
    KH.lang = want;
    LANG = want;
    document.documentElement.setAttribute('lang', want);
    if (want !== 'vi') startDomTr();
    document.title = tr(KH_TITLE);
    khBuild();
  });
}

// --- full screen ---
function khIsFull() {
  return !!(document.fullscreenElement || document.webkitFullscreenElement);
}
function khToggleFull() {
  const d = document.documentElement;
  if (khIsFull()) (document.exitFullscreen || document.webkitExitFullscreen || function () {}).call(document);
  else {
    const go = d.requestFullscreen || d.webkitRequestFullscreen;
    if (go) {
      const p = go.call(d);
      if (p && p.catch) p.catch(() => {});
    }
  }
}
function khFullShown() {
  const b = khById('kh-full');
  if (b) b.classList.toggle('hide', khIsFull());
}
document.addEventListener('fullscreenchange', khFullShown);
document.addEventListener('webkitfullscreenchange', khFullShown);

// --- the poll: every second, never from a cache; a failure keeps the last screen ---
function khPoll() {
  fetch('/api/display/state?d=' + encodeURIComponent(KH.till) + '&t=' + Date.now(), { cache: 'no-store' })
    .then((r) => {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    })
    .then((st) => {
      if (!st || typeof st !== 'object') throw new Error('bad state');
      khById('kh-off').classList.remove('on');
      return khLang(st).then(() => khDraw(st));
    })
    .catch(() => khById('kh-off').classList.add('on'))
    .then(() => setTimeout(khPoll, 1000));
}

function khStart() {
  const m = /[?&]d=([^&#]*)/.exec(location.search);
  try {
    KH.till = m ? decodeURIComponent(m[1].replace(/\+/g, ' ')) : '';
  } catch (e) {
    KH.till = '';
  }
  khBuild();
  khPoll();
}
khStart();
