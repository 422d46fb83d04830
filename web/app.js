// The web client's frame: shared helpers, the device and till identity, start-up and timers,
// the state poll, the login screen, the top bar and navigation, `render` and its dispatch to the
// screens, the account panel and the package alerts. Screens of other scripts attach by
// replacing global functions (`render`, `navItems`, screen functions) with wrappers, so every
// function here that a script may wrap is a plain top-level function declaration.

// --- when the translation script did not load, the page runs in Vietnamese ---
(function () {
  const same = (s) => s;
  const noop = () => {};
  const done = () => Promise.resolve();
  const stubs = {
    tr: same,
    trBi: same,
    trHTML: same,
    trTree: noop,
    startDomTr: noop,
    initLang: done,
    loadLang: done,
    loadLangs: done,
    setNames: noop,
    langModal: noop,
    langSel: () => '',
    langCardHTML: () => '',
    langDraftChange: noop,
    namesFields: () => '',
    readNames: (root, names) => Object.assign({}, names || {}),
    langKnown: (c) => c === 'vi',
    langSaved: () => {
      try {
        return localStorage.getItem('qdm_lang') || '';
      } catch (e) {
        return '';
      }
    },
    langSave: (c) => {
      try {
        localStorage.setItem('qdm_lang', c);
      } catch (e) {
        /* ignored */
      }
    },
  };
  Object.keys(stubs).forEach((k) => {
    if (typeof window[k] !== 'function') window[k] = stubs[k];
  });
  if (!window.LANGS) window.LANGS = [{ code: 'vi', name: 'Tiếng Việt', flag: '🇻🇳' }];
  if (!window.LANG) window.LANG = 'vi';
})();

// --- browser storage (every key begins "qdm_"; failures are ignored) ---
function lsGet(k) {
  try {
    return localStorage.getItem(k);
  } catch (e) {
    return null;
  }
}
function lsSet(k, v) {
  try {
    localStorage.setItem(k, v);
    return true;
  } catch (e) {
    return false;
  }
}
function lsDel(k) {
  try {
    localStorage.removeItem(k);
  } catch (e) {
    /* ignored */
  }
}
function ssGet(k) {
  try {
    return sessionStorage.getItem(k);
  } catch (e) {
    return null;
  }
}
function ssSet(k, v) {
  try {
    sessionStorage.setItem(k, v);
  } catch (e) {
    /* ignored */
  }
}
function ssDel(k) {
  try {
    sessionStorage.removeItem(k);
  } catch (e) {
    /* ignored */
  }
}

function rand36(n) {
  let s = '';
  const a = new Uint8Array(n);
  try {
    crypto.getRandomValues(a);
  } catch (e) {
    for (let i = 0; i < n; i++) a[i] = Math.floor(Math.random() * 256);
  }
  for (let i = 0; i < n; i++) s += (a[i] % 36).toString(36);
  return s;
}

// --- page globals ---
var S = null; // the last full state, none before login
var TOKEN = '';
var DEV = '';
var KET = '';
var DEVNAME = '';
var MAYCON = '';
var view = 'tables';
var curTable = null;
var areaFilter = 0;
var catFilter = 0;
var search = '';
var showOrder = false;
var report = { from: '', to: '', id: 'tonghop', loaded: false };
var stockHist = { from: '', to: '' };
var settingsDraft = null;
var settingsTab = 'shop';
var staffDraft = null;
var staffTab = 'users';
var SH = { mine: null }; // the cashier shift of this till (filled by the shift script)
var SUP = { name: '', phone: '' }; // supplier of the branding, from "/api/connect-info"
var JOBFAIL = {}; // print jobs this page failed to print (filled by the print loop)
var DEFAULT_PW = 'pelto'; // the first account's default password, shown as a first-use hint
var CHAIN_HOME = 'file:///android_asset/index.html';

var shellBuilt = false;
var polling = false;
var lastPoll = 0;
var lastDisplay = 0;
var navNarrow = null;
var pkgMarks = {};

// --- environment ---
var HOST = location.hostname.replace(/^\[|\]$/g, '');
var IS_LOCAL = HOST === 'localhost' || HOST === '127.0.0.1' || HOST === '::1';
var IS_REMOTE = !IS_LOCAL && !isPrivateHost(HOST);
var UA = navigator.userAgent || '';
var IS_ANDROID = UA.indexOf('BroviFNB') >= 0;
var IS_CHAIN = UA.indexOf('BroviChuoi') >= 0;
var IS_PC = false;

function isPrivateHost(h) {
  if (/\.local$/i.test(h)) return true;
  const m = /^(\d+)\.(\d+)\.\d+\.\d+$/.exec(h);
  if (!m) return false;
  const a = +m[1];
  const b = +m[2];
  return a === 10 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31) || (a === 169 && b === 254);
}

// The Android wrapper app answers prompt calls whose text begins "__brovi_".
function androidBridge(kind, data) {
  try {
    return window.prompt('__brovi_' + kind + '__', data);
  } catch (e) {
    return null;
  }
}

// --- device and till identity, at page load ---
function setupIdentity() {
  const q = new URLSearchParams(location.search);
  const hm = /[#&]tk=([^&]*)/.exec(location.hash);
  if (hm) {
    // Only the chain-manager app may hand the page a credential through the address.
    if (IS_CHAIN) {
      try {
        lsSet('qdm_token', decodeURIComponent(hm[1]));
      } catch (e) {
        /* a broken value is dropped */
      }
    }
    history.replaceState(null, '', location.pathname + location.search);
  }
  let toRoot = false;
  if (q.has('maycon')) {
    lsSet('qdm_maycon', q.get('maycon'));
    toRoot = true;
  }
  if (q.has('thietbi')) {
    lsSet('qdm_dev', q.get('thietbi'));
    lsSet('qdm_devname', q.get('tbn') || '');
    toRoot = true;
  }
  if (toRoot) history.replaceState(null, '', '/');
  if (!lsGet('qdm_dev')) lsSet('qdm_dev', 'dt-' + rand36(6));
  DEV = lsGet('qdm_dev') || 'dt-tam';
  KET = DEV;
  if (DEV === 'dt-tam') {
    KET = lsGet('qdm_kid') || '';
    if (!KET) {
      KET = 'k' + Date.now().toString(36) + rand36(4);
      lsSet('qdm_kid', KET);
    }
  }
  DEVNAME = lsGet('qdm_devname') || (/Android/i.test(UA) ? 'Điện thoại Android' : /iPhone|iPad/.test(UA) ? 'iPhone/iPad' : 'Trình duyệt');
  MAYCON = lsGet('qdm_maycon') || '';
  TOKEN = lsGet('qdm_token') || '';
  IS_PC = DEV.indexOf('pc-') === 0;
}

function chainHome() {
  if (history.length > 1) history.back();
  else location.href = CHAIN_HOME;
}

// --- requests ---

// Sends a request with the session token; gives the answer's object or throws its sentence.
async function api(path, body, raw) {
  const opt = { method: body === undefined ? 'GET' : 'POST', headers: { 'X-Token': TOKEN || '' }, credentials: 'same-origin' };
  if (body !== undefined) {
    if (raw) opt.body = body;
    else {
      opt.headers['Content-Type'] = 'application/json';
      opt.body = JSON.stringify(body);
    }
  }
  let res;
  try {
    res = await fetch(path, opt);
  } catch (e) {
    throw new Error('Mất kết nối tới máy chủ');
  }
  let j = {};
  try {
    const t = await res.text();
    const v = t ? JSON.parse(t) : {};
    if (v !== null && typeof v === 'object') j = v;
  } catch (e) {
    j = {};
  }
  if (res.status === 401 && path.split('?')[0] !== '/api/login') {
    logoutLocal();
    throw new Error(j.error || 'Hết phiên đăng nhập');
  }
  if (!res.ok) throw new Error(j.error || 'Lỗi ' + res.status);
  return j;
}

function errText(e) {
  return String((e && e.message) || e || '');
}

// Posts one action; on success takes the fresh state and redraws.
async function act(type, payload) {
  const body = Object.assign({ type: type, device: DEV, till: KET }, payload || {});
  let r;
  try {
    r = await api('/api/action', body);
  } catch (e) {
    const msg = errText(e);
    if (msg.indexOf('⚠APPROVE|') === 0) return approveFlow(type, payload, msg.slice(9));
    toast(msg, true);
    if (msg.indexOf('Chưa mở ca') >= 0) setTimeout(() => shiftOpenModal(), 300);
    return null;
  }
  if (r.state) S = r.state;
  render();
  if (type === 'order.pay' || type.indexOf('shift.') === 0) loadShift();
  return r.result || true;
}

// --- messages and dialogs ---
var toasts = [];

function toast(text, isErr) {
  const box = document.getElementById('toast');
  if (!box) return;
  const msg = String(text == null ? '' : text);
  const old = toasts.find((t) => t.text === msg && t.err === !!isErr);
  if (old) {
    old.n++;
    old.count.textContent = ' (×' + old.n + ')';
    clearTimeout(old.timer);
    old.timer = setTimeout(() => dropToast(old), isErr ? 5000 : 2200);
    return;
  }
  while (toasts.length >= 3) dropToast(toasts[0]);
  const el = document.createElement('div');
  el.className = 'toast-msg' + (isErr ? ' err' : '');
  const body = document.createElement('span');
  body.textContent = msg;
  const count = document.createElement('span');
  count.setAttribute('data-notr', '');
  el.appendChild(body);
  el.appendChild(count);
  box.appendChild(el);
  const t = { text: msg, err: !!isErr, el: el, count: count, n: 1, timer: 0 };
  t.timer = setTimeout(() => dropToast(t), isErr ? 5000 : 2200);
  toasts.push(t);
}
function dropToast(t) {
  clearTimeout(t.timer);
  const i = toasts.indexOf(t);
  if (i >= 0) toasts.splice(i, 1);
  if (t.el.parentNode) t.el.parentNode.removeChild(t.el);
}

// A dialog: the title is text, the body and footer are markup built by the caller.
function modal(title, body, foot, opts) {
  const o = opts || {};
  const root = document.getElementById('modal-root');
  const ov = document.createElement('div');
  ov.className = 'overlay';
  const box = document.createElement('div');
  box.className = 'modal' + (o.wide ? ' wide' : '') + (o.cls ? ' ' + o.cls : '');
  const head = document.createElement('div');
  head.className = 'mh';
  const h = document.createElement('h3');
  h.textContent = title == null ? '' : String(title);
  const x = document.createElement('button');
  x.type = 'button';
  x.className = 'mx';
  x.setAttribute('data-close', '');
  x.setAttribute('aria-label', 'Đóng');
  x.textContent = '×';
  head.appendChild(h);
  head.appendChild(x);
  const mb = document.createElement('div');
  mb.className = 'mb';
  mb.innerHTML = body || '';
  box.appendChild(head);
  box.appendChild(mb);
  if (foot) {
    const mf = document.createElement('div');
    mf.className = 'mf';
    mf.innerHTML = foot;
    box.appendChild(mf);
  }
  ov.appendChild(box);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    if (ov.parentNode) ov.parentNode.removeChild(ov);
    if (o.onClose) o.onClose();
  };
  ov.addEventListener('click', (e) => {
    if (e.target === ov) return close();
    for (let el = e.target; el && el !== ov; el = el.parentNode) {
      if (el.hasAttribute && el.hasAttribute('data-close')) return close();
    }
  });
  ov.close = close;
  root.appendChild(ov);
  if (!o.noFocus) {
    setTimeout(() => {
      const f = Array.from(box.querySelectorAll('input,select,textarea')).find((i) => i.type !== 'checkbox' && !i.disabled);
      if (f) f.focus();
    }, 30);
  }
  return { el: ov, close: close };
}
function modalOpen() {
  const root = document.getElementById('modal-root');
  return !!(root && root.children.length);
}
function closeModals() {
  const root = document.getElementById('modal-root');
  if (!root) return;
  Array.from(root.children).forEach((ov) => (ov.close ? ov.close() : root.removeChild(ov)));
}

function confirmBox(title, message, okText, danger) {
  return new Promise((resolve) => {
    let answer = false;
    const m = modal(
      title,
      '<p class="msg"></p>',
      '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn ' + (danger ? 'danger' : 'primary') + '" id="cf-ok"></button>',
      { noFocus: true, onClose: () => resolve(answer) }
    );
    m.el.querySelector('.msg').textContent = message == null ? '' : String(message);
    const ok = m.el.querySelector('#cf-ok');
    ok.textContent = okText || 'Đồng ý';
    ok.onclick = () => {
      answer = true;
      m.close();
    };
    ok.focus();
  });
}

function promptBox(title, label, value, okText) {
  return new Promise((resolve) => {
    let answer = null;
    const m = modal(
      title,
      '<label class="f"><span class="pb-label"></span><input id="pb-in"></label>',
      '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="pb-ok"></button>',
      { onClose: () => resolve(answer) }
    );
    m.el.querySelector('.pb-label').textContent = label == null ? '' : String(label);
    const input = m.el.querySelector('#pb-in');
    input.value = value == null ? '' : String(value);
    const ok = m.el.querySelector('#pb-ok');
    ok.textContent = okText || 'Lưu';
    const done = () => {
      answer = input.value;
      m.close();
    };
    ok.onclick = done;
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        done();
      }
    });
  });
}

// --- numbers, texts and times ---

// A quantity field: "0,8" and "0.8" give 0.8, "1.000,5" gives 1000.5.
function qtyVal(v) {
  let s = String(v == null ? '' : v).trim().replace(/,/g, '.');
  const i = s.lastIndexOf('.');
  if (i >= 0) s = s.slice(0, i).replace(/\./g, '') + s.slice(i);
  const n = parseFloat(s);
  return isFinite(n) ? n : 0;
}
// A money field: dots group thousands, a comma is the decimal mark.
function numVal(v) {
  const s = String(v == null ? '' : v).trim().replace(/\./g, '').replace(/,/g, '.');
  if (!s) return 0;
  const n = parseFloat(s);
  return isFinite(n) ? n : 0;
}
function roundHalfAway(n) {
  return n < 0 ? -Math.round(-n) : Math.round(n);
}
function money(n) {
  const v = roundHalfAway(Number(n) || 0);
  const s = String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return (v < 0 ? '-' : '') + s;
}
function qtyFmt(q) {
  const n = Number(q) || 0;
  if (Math.abs(n - Math.round(n)) < 1e-9) return String(Math.round(n));
  return String(Number(n.toFixed(3))).replace('.', ',');
}
function esc(s) {
  return String(s == null ? '' : s)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}
function two(n) {
  return (n < 10 ? '0' : '') + n;
}
function isZeroTime(t) {
  return !t || String(t).indexOf('0001') === 0;
}
function toDate(t) {
  if (t instanceof Date) return t;
  if (isZeroTime(t)) return null;
  const d = new Date(t);
  return isNaN(d.getTime()) ? null : d;
}
function dstr(d) {
  const x = toDate(d || new Date());
  return x ? x.getFullYear() + '-' + two(x.getMonth() + 1) + '-' + two(x.getDate()) : '';
}
function fmtHM(t) {
  const d = toDate(t);
  if (!d) return '';
  const h = d.getHours();
  if (S && S.clock === '12') return (h % 12 || 12) + ':' + two(d.getMinutes()) + ' ' + (h < 12 ? 'AM' : 'PM');
  return two(h) + ':' + two(d.getMinutes());
}
function fmtTime(t) {
  const d = toDate(t);
  if (!d) return '';
  return fmtHM(d) + ' ' + two(d.getDate()) + '/' + two(d.getMonth() + 1) + '/' + d.getFullYear();
}
// A stay in minutes: 45p, 2g, 1g05p.
function fmtDur(m) {
  const n = Math.max(0, Math.floor(Number(m) || 0));
  if (n < 60) return n + 'p';
  if (n % 60 === 0) return n / 60 + 'g';
  return Math.floor(n / 60) + 'g' + two(n % 60) + 'p';
}
function hasLetter(s) {
  return Array.from(String(s || '')).some((c) => c.toLowerCase() !== c.toUpperCase() || c.codePointAt(0) >= 0x2e80);
}

// --- payment texts ---
var PAY_NAMES = { cash: 'Tiền mặt', transfer: 'Chuyển khoản', card: 'Quẹt thẻ', debt: 'Ghi nợ', deposit: 'Tiền cọc', mixed: 'Nhiều hình thức' };
var MOVE_NAMES = { nhap: 'Nhập kho', xuat: 'Xuất kho', kiemke: 'Kiểm kê', ban: 'Bán hàng', hoan: 'Hoàn (hủy HĐ)' };

function payName(m) {
  return PAY_NAMES[m] || m || PAY_NAMES.cash;
}
function paysOf(t) {
  if (t && Array.isArray(t.payments) && t.payments.length) return t.payments;
  return [{ method: (t && t.method) || 'cash', amount: (t && t.total) || 0 }];
}
function payRowsOf(t) {
  return paysOf(t).map((p) => ({ name: payName(p.method), amount: p.amount || 0 }));
}
function payText(t) {
  const ps = paysOf(t);
  if (ps.length === 1) return payName(ps[0].method);
  return ps.map((p) => payName(p.method) + ' ' + money(p.amount)).join(' + ');
}
function cashGiven(t) {
  if (t && Array.isArray(t.payments) && t.payments.length > 1) {
    return t.payments.filter((p) => p.method === 'cash').reduce((a, p) => a + (p.amount || 0), 0) + (t.change || 0);
  }
  return (t && t.received) || 0;
}
function ticketDue(t) {
  const paid = t && Array.isArray(t.payments) ? t.payments.reduce((a, p) => a + (p.amount || 0), 0) : 0;
  return Math.max(0, ((t && t.total) || 0) - paid);
}
// The transfer text: the table name cut so that the number always fits in 25 characters.
function qrMsg(name, no) {
  const n = String(name == null ? '' : name);
  if (no === undefined || no === null || no === '') return n;
  const num = String(no);
  return Array.from(n).slice(0, Math.max(0, 24 - num.length)).join('').trim() + ' ' + num;
}
function ticketQrMsg(t) {
  return (t && (t.payCode || t.invoiceNo)) || 'Ban ' + ((t && t.table) || '');
}

// --- state readers ---
function me() {
  return (S && S.me) || {};
}
function can(p) {
  return !!(S && Array.isArray(S.perms) && S.perms.indexOf(p) >= 0);
}
function roleName(id) {
  const r = ((S && S.roles) || []).find((x) => x.id === id);
  return r ? r.name : id || '';
}
function tableById(id) {
  return ((S && S.tables) || []).find((t) => t.id === id) || null;
}
function areaById(id) {
  return ((S && S.areas) || []).find((a) => a.id === id) || null;
}
function orderOf(tableId) {
  return ((S && S.orders) || []).find((o) => o.tableId === tableId) || null;
}
function itemById(id) {
  return ((S && S.items) || []).find((i) => i.id === id) || null;
}
function ingById(id) {
  return ((S && S.ingredients) || []).find((i) => i.id === id) || null;
}
function myAreaOK(areaId) {
  const a = me().areas;
  return !Array.isArray(a) || !a.length || a.indexOf(areaId) >= 0;
}
function myAreas() {
  return ((S && S.areas) || []).filter((a) => myAreaOK(a.id)).sort((a, b) => (a.sort || 0) - (b.sort || 0));
}
function myDevice() {
  return ((S && S.devices) || []).find((d) => d.id === DEV) || null;
}
function kName(id) {
  const k = (((S && S.settings) || {}).kitchens || []).find((x) => x.id === id);
  return k ? k.name : '';
}
function kNames(ids) {
  return (ids || []).map(kName).filter((n) => n);
}
// The edition and the titles follow the state.
function TIMED() {
  return !!S && S.edition === 'time';
}
function termTable() {
  if (S && S.edition === 'spa') return 'Giường';
  if (TIMED() && S.settings && S.settings.model === 'karaoke') return 'Phòng';
  return 'Bàn';
}
function SHORTNAME() {
  if (TIMED()) return 'Karaoke - Bida';
  if (S && S.edition === 'spa') return S.payOn ? 'Spa tính lương' : 'Quản lý Spa';
  return 'Bán hàng FNB';
}
function APPNAME() {
  return (S && S.appName) || 'Phần mềm bán hàng FNB';
}

// --- file output ---
function saveBlob(data, name) {
  const blob = data instanceof Blob ? data : new Blob([data]);
  if (IS_ANDROID) {
    const rd = new FileReader();
    rd.onload = () => {
      const url = String(rd.result);
      const b64 = url.slice(url.indexOf(',') + 1);
      const mime = (blob.type || 'application/octet-stream').split(';')[0] || 'application/octet-stream';
      androidBridge('save', name + '\n' + mime + '\n' + b64);
    };
    rd.readAsDataURL(blob);
    return;
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  setTimeout(() => {
    URL.revokeObjectURL(a.href);
    document.body.removeChild(a);
  }, 1000);
}
async function dlUrl(url, name) {
  try {
    const r = await fetch(url, { headers: { 'X-Token': TOKEN || '' } });
    if (!r.ok) throw new Error();
    saveBlob(await r.blob(), name);
  } catch (e) {
    toast('Không tải được file', true);
  }
}

// --- hooks that the scripts of later screens replace ---
function approveFlow() {
  return Promise.resolve(null);
}
function apvWatch() {}
function notifyTick() {}
function autoSendWatch() {}
function loadShift() {}
function shiftAtLogin() {}
function shiftBadge() {
  return '';
}
function needShift() {
  return false;
}
function shiftPanel() {}
function shiftOpenModal() {}
function shiftCloseModal() {
  return Promise.resolve(true);
}
function cashModal() {
  soonModal('💵 Thu chi');
}
// --- tickets: print templates, drawing operations, the picture and the print loop ---
// A ticket is printed as a picture exactly as wide as the thermal paper, so any printer prints
// every language without fonts of its own. `ticketOps` turns a ticket into drawing operations
// by the shop's template; `renderOps` draws them.

var TPL_STYLE = { font: 'Arial', scale: 100, gap: 100, margin: 6 };
var TPL_PRESETS = {
  receipt: {
    basic: {
      name: 'Cơ bản',
      style: { font: 'Arial', scale: 100, gap: 100, margin: 6 },
      blocks: [
        { t: 'logo', a: 'c', w: 45 }, { t: 'shop', a: 'c', z: 1.4, b: 1 }, { t: 'address', a: 'c' }, { t: 'phone', a: 'c' },
        { t: 'text', on: false, a: 'c', text: 'Wifi: TenWifi - MK: 59027316' }, { t: 'line' },
        { t: 'title', a: 'c', z: 1.3, b: 1, text: 'HÓA ĐƠN THANH TOÁN', text2: 'PHIẾU TẠM TÍNH' }, { t: 'invoiceNo', a: 'c' },
        { t: 'table' }, { t: 'guests', on: false }, { t: 'timeIn' }, { t: 'timeOut' }, { t: 'staff' }, { t: 'line' },
        { t: 'items', layout: '2', note: true }, { t: 'line' }, { t: 'subtotal' }, { t: 'discount' }, { t: 'service' },
        { t: 'vat' }, { t: 'total', z: 1.4, b: 1 }, { t: 'payment' }, { t: 'line' }, { t: 'bank', a: 'c' },
        { t: 'qr', on: false, a: 'c', w: 45 }, { t: 'footer', a: 'c', b: 1 },
      ],
    },
    phieu: {
      name: 'Phiếu tính tiền (ô số bàn)',
      style: { font: 'Times New Roman', scale: 105, gap: 105, margin: 6 },
      blocks: [
        { t: 'logo', a: 'c', w: 28, pos: 'side' }, { t: 'shop', a: 'c', z: 1.25, b: 1 }, { t: 'address', a: 'c' },
        { t: 'phone', a: 'c', b: 1, label: 'Hotline: ' },
        { t: 'title', a: 'c', b: 1, text: 'PHIẾU TÍNH TIỀN', text2: 'PHIẾU TẠM TÍNH' }, { t: 'invoiceNo', a: 'c', label: '' },
        { t: 'tableBox', right: 'datetime', z: 1.1, b: 1 }, { t: 'staff', a: 'c', label: 'Người bán: ' },
        { t: 'items', layout: 'A', head: true, note: true }, { t: 'line' }, { t: 'totalQty', a: 'c', label: 'Tổng số lượng:' },
        { t: 'line' }, { t: 'subtotal', label: 'Tổng hóa đơn:' }, { t: 'discount', label: 'Giảm giá:', zero: true, pct: true },
        { t: 'service', label: 'Phí dịch vụ' }, { t: 'vat', label: 'VAT', split: true }, { t: 'total', label: 'Tổng cộng:', b: 1, z: 1.15 },
        { t: 'received', label: 'Tiền khách đưa' }, { t: 'change', label: 'Tiền thừa trả khách' },
        { t: 'text', a: 'c', b: 1, z: 1.1, text: 'Password wifi: 59027316' }, { t: 'bank', a: 'c', b: 1, z: 1.1 },
        { t: 'footer', a: 'c', b: 1, it: 1, z: 1.1 },
      ],
    },
    bang: {
      name: 'Phiếu tạm tính (bảng kẻ ô)',
      style: { font: 'Arial', scale: 95, gap: 100, margin: 6 },
      blocks: [
        { t: 'logo', a: 'c', w: 35 }, { t: 'shop', a: 'c', z: 1.35, b: 1 }, { t: 'address', a: 'c', label: 'ĐC: ' },
        { t: 'phone', a: 'c', label: 'ĐT: ' }, { t: 'title', a: 'c', z: 1.4, b: 1, text: 'HÓA ĐƠN THANH TOÁN', text2: 'PHIẾU TẠM TÍNH' },
        { t: 'table', a: 'c', b: 1, label: '', area: true }, { t: 'dateNo' }, { t: 'cashierTime' },
        { t: 'customer', text: 'KHÁCH LẺ' }, { t: 'staff', label: 'Nhân viên: ' },
        { t: 'items', layout: 'B', head: true, sep: true, note: false }, { t: 'totalQty', label: 'Tổng SL:' },
        { t: 'subtotal', label: 'Tiền hàng:', b: 1, z: 1.1 }, { t: 'discount', label: 'Giảm giá:' },
        { t: 'service', label: 'Phí dịch vụ:' }, { t: 'vat', label: 'Tiền thuế GTGT', split: true, it: 1 }, { t: 'line' },
        { t: 'total', label: 'Tổng:', b: 1, z: 1.6 }, { t: 'payment', on: false }, { t: 'footer', a: 'c', it: 1 },
      ],
    },
    qr: {
      name: 'Phiếu có QR chuyển khoản',
      style: { font: 'Arial', scale: 110, gap: 105, margin: 6 },
      blocks: [
        { t: 'logo', a: 'l', w: 28, pos: 'side' }, { t: 'shop', a: 'c', z: 1.2, b: 1 }, { t: 'address', a: 'c', label: 'ĐC: ' },
        { t: 'phone', a: 'c', label: 'ĐT: ' }, { t: 'tableBox', right: 'title', z: 1, b: 1 }, { t: 'invoiceNo', a: 'c', label: '' },
        { t: 'timeInOut' }, { t: 'items', layout: 'A', head: true, note: true }, { t: 'line' },
        { t: 'subtotal', label: 'Tổng tiền hàng:' }, { t: 'discount', label: 'Chiết khấu:', zero: true },
        { t: 'service', label: 'Phí dịch vụ:' }, { t: 'vat', label: 'VAT', split: true }, { t: 'total', label: 'Tổng Cộng:', b: 1, z: 1.1 },
        { t: 'received', on: false }, { t: 'change', on: false }, { t: 'qr', a: 'c', w: 42 }, { t: 'footer', a: 'c', z: 0.8, b: 1 },
      ],
    },
    gon: {
      name: 'Gọn tiết kiệm giấy',
      style: { font: 'Arial', scale: 85, gap: 92, margin: 4 },
      blocks: [
        { t: 'logo', a: 'c', w: 28 }, { t: 'shop', a: 'c', z: 1.3, b: 1 }, { t: 'phone', a: 'c' },
        { t: 'title', a: 'c', b: 1, text: 'HÓA ĐƠN', text2: 'TẠM TÍNH' }, { t: 'dateNo' }, { t: 'table' }, { t: 'line' },
        { t: 'items', layout: '1', note: false }, { t: 'line' }, { t: 'discount' }, { t: 'service' }, { t: 'vat' },
        { t: 'total', b: 1, z: 1.3 }, { t: 'footer', a: 'c' },
      ],
    },
  },
  kitchen: {
    basic: {
      name: 'Cơ bản',
      style: { font: 'Arial', scale: 100, gap: 100, margin: 6 },
      blocks: [
        { t: 'title', a: 'c', z: 1.5, b: 1 }, { t: 'table', a: 'c', z: 1.4, b: 1 }, { t: 'timeStaff' }, { t: 'line' },
        { t: 'items', z: 1.3, b: 1, note: true }, { t: 'line' }, { t: 'text', on: false, a: 'c', text: '' },
      ],
    },
    big: {
      name: 'Chữ lớn (bếp đông)',
      style: { font: 'Arial', scale: 125, gap: 105, margin: 4 },
      blocks: [
        { t: 'tableBox', right: 'title', z: 1.3, b: 1 }, { t: 'timeStaff' }, { t: 'line', dash: true },
        { t: 'items', z: 1.35, b: 1, note: true }, { t: 'line', dash: true },
      ],
    },
  },
};
// The labels a block prints when it has none of its own.
var TPL_LABELS = {
  phone: 'ĐT: ', address: '', invoiceNo: 'Số: ', table: 'Bàn: ', timeIn: 'Giờ vào: ', timeOut: '', staff: '',
  customer: 'Khách hàng: ', totalQty: 'Tổng số lượng:', subtotal: 'Tạm tính', discount: 'Giảm giá', service: 'Phí dịch vụ',
  vat: 'VAT', total: 'TỔNG CỘNG', method: 'Hình thức', received: 'Tiền khách đưa', change: 'Tiền thừa trả khách',
};
var TK_METHODS = { cash: 'Tiền mặt', transfer: 'Chuyển khoản', card: 'Quẹt thẻ' };

function tplCopy(kind, id) {
  return JSON.parse(JSON.stringify(TPL_PRESETS[kind][id]));
}
// The template in force: an older bare list of blocks takes the default style; anything
// missing, empty or unreadable is the "basic" preset of its kind.
function normTpl(stored, kind) {
  const k = kind === 'kitchen' ? 'kitchen' : 'receipt';
  let blocks = null;
  let style = {};
  if (Array.isArray(stored)) blocks = stored;
  else if (stored && typeof stored === 'object' && Array.isArray(stored.blocks)) {
    blocks = stored.blocks;
    if (stored.style && typeof stored.style === 'object') style = stored.style;
  }
  blocks = (blocks || []).filter((b) => b && typeof b === 'object' && typeof b.t === 'string');
  if (!blocks.length) {
    const p = tplCopy(k, 'basic');
    return { style: p.style, blocks: p.blocks };
  }
  return { style: Object.assign({}, TPL_STYLE, style), blocks: blocks };
}
function getTpl(kind, settings) {
  const all = (settings && settings.templates) || {};
  return normTpl(typeof all === 'object' ? all[kind] : null, kind);
}

// The receipt logo, loaded once per file name.
var TK_LOGO = { name: '', img: null, p: null };
function ensureLogo(settings) {
  const name = String((settings && settings.receiptLogo) || '');
  if (name === TK_LOGO.name && TK_LOGO.p) return TK_LOGO.p;
  TK_LOGO = { name: name, img: null, p: null };
  if (!name) return (TK_LOGO.p = Promise.resolve(null));
  const mine = TK_LOGO;
  mine.p = new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      mine.img = img;
      resolve(img);
    };
    img.onerror = () => resolve(null);
    img.src = '/media/' + encodeURIComponent(name);
  });
  return mine.p;
}
function logoImg(settings) {
  const name = String((settings && settings.receiptLogo) || '');
  return name && TK_LOGO.name === name && TK_LOGO.img ? TK_LOGO.img : null;
}

function isSpaEdition() {
  return !!S && S.edition === 'spa';
}
// The languages a ticket prints in: a kitchen's own language, the shop's bill languages.
function ticketLangs(t, settings) {
  const st = settings || {};
  if (t.kind === 'kitchen' || t.kind === 'test') {
    const k = (st.kitchens || []).find((x) => x.id === t.station);
    return [(k && k.lang) || 'vi'];
  }
  const l = (st.billLangs || []).filter((c) => c);
  return l.length ? l : ['vi'];
}
// The piece and copy marker ("Phiếu 2/3 · Liên 1/2").
function copyTag(t) {
  const out = [];
  if ((t.parts || 0) > 1) out.push(tr('Phiếu') + ' ' + t.part + '/' + t.parts);
  if ((t.copyOf || 0) > 1) out.push(tr('Liên') + ' ' + t.copy + '/' + t.copyOf);
  return out.join(' · ');
}

function tkDate(t) {
  const d = toDate(t);
  return d ? two(d.getDate()) + '/' + two(d.getMonth() + 1) + '/' + d.getFullYear() : '';
}
function tk24(t) {
  const d = toDate(t);
  return d ? two(d.getHours()) + ':' + two(d.getMinutes()) + ' ' + tkDate(d) : '';
}
// A time segment as printed: "19:00-20:30 1g30p x 60.000 = 90.000".
function tkSeg(s) {
  let out = fmtHM(s.from) + '-' + fmtHM(s.to) + ' ' + fmtDur(s.min) + ' ' + (s.label ? s.label : 'x ' + money(s.price));
  if ((s.amount || 0) > 0) out += ' = ' + money(s.amount);
  return out;
}
// A provisional bill's payments carry their method; a receipt without a list is one payment.
function tkPays(t) {
  if (Array.isArray(t.pays) && t.pays.length) return t.pays;
  return [{ method: t.method || 'cash', amount: t.total || 0 }];
}
function tkCashGiven(t) {
  const ps = tkPays(t);
  if (ps.length > 1) return ps.filter((p) => p.method === 'cash').reduce((a, p) => a + (p.amount || 0), 0) + (t.change || 0);
  return t.received || 0;
}

// The drawing operations of one ticket and the style of its template.
function ticketOps(t, settings) {
  const st = settings || {};
  const kitchenKind = t.kind === 'kitchen' || t.kind === 'test';
  const tpl = getTpl(kitchenKind ? 'kitchen' : 'receipt', st);
  const langs = ticketLangs(t, st);
  const bi = isSpaEdition() || !(langs.length === 1 && langs[0] === 'vi');
  const B = (x) => (bi ? trBi(x, langs) : x);
  const ops = [];
  const base = (o) => ({ a: (o && o.a) || 'l', z: (o && o.z) || 1, b: !!(o && o.b), it: !!(o && o.it), ind: !!(o && o.ind), nt: !!(o && o.nt) });
  const text = (s, o) => ops.push(Object.assign(base(o), { op: 'text', text: String(s) }));
  const lr = (l, r, o) => ops.push(Object.assign(base(o), { op: 'lr', l: String(l), r: String(r), strike: !!(o && o.strike) }));
  const hr = (o) => ops.push({ op: 'hr', dash: !!(o && o.dash), thick: !!(o && o.thick), thin: !!(o && o.thin) });
  const ctx = { t: t, st: st, ops: ops, B: B, text: text, lr: lr, hr: hr, base: base, receipt: t.kind === 'receipt', bill: t.kind === 'bill' };

  if (t.kind === 'cash') {
    // The cash book draws its own slips.
    if (typeof cashTicketOps !== 'function') throw new Error('Máy này chưa in được phiếu thu chi');
    cashTicketOps(t, st, text, lr, hr);
  } else if (t.kind === 'shift') shiftOps(ctx);
  else {
    const shown = tpl.blocks.filter((b) => b.on !== false);
    const skip = new Set();
    const img = kitchenKind ? null : logoImg(st);
    shown.forEach((b, i) => {
      if (skip.has(b)) return;
      if (b.t === 'logo' && b.pos === 'side' && img) {
        const lines = [];
        for (let j = i + 1; j < shown.length && /^(shop|address|phone)$/.test(shown[j].t); j++) {
          const x = shown[j];
          skip.add(x);
          const v = x.t === 'shop' ? st.shopName : x.t === 'address' ? st.address : st.phone;
          if (!v) continue;
          const lab = x.t === 'shop' ? '' : B(x.label !== undefined ? x.label : TPL_LABELS[x.t]);
          lines.push({ text: lab + v, z: x.z || 1, b: !!x.b, it: !!x.it });
        }
        ops.push(Object.assign(base(b), { op: 'side', img: img, w: tkClamp(b.w, 10, 60, 28), lines: lines, nt: true }));
        return;
      }
      blockOps(ctx, b, kitchenKind, img);
    });
  }
  if (bi) {
    ops.forEach((o) => {
      if (o.nt) return;
      if (o.text !== undefined) o.text = B(o.text);
      if (o.l !== undefined) o.l = B(o.l);
      if (o.r !== undefined) o.r = B(o.r);
      if (o.right) o.right = B(o.right);
      if (o.cells) o.cells.forEach((c) => (c.t = B(c.t)));
      if (o.lines) o.lines.forEach((l) => (l.text = B(l.text)));
    });
  }
  return { ops: ops, style: tpl.style };
}

function tkClamp(v, lo, hi, dflt) {
  const n = Number(v);
  if (!isFinite(n) || !n) return dflt;
  return Math.min(hi, Math.max(lo, n));
}

// The shift report: a fixed layout in the receipt template's style.
function shiftOps(c) {
  const t = c.t;
  if (c.st.shopName) c.text(c.st.shopName, { a: 'c', b: 1, z: 1.1, nt: true });
  c.text(t.title + (t.reprint ? ' (IN LẠI)' : ''), { a: 'c', b: 1, z: 1.3 });
  c.lr('Thu ngân', t.table || '');
  c.lr('Máy', t.area || '');
  c.lr('Mở ca', tk24(t.openedAt));
  c.lr('Chốt ca', tk24(t.time));
  if (t.staff && t.staff !== t.table) c.lr('Người chốt', t.staff);
  (t.lines || []).forEach((l) => {
    if (l.note === 'h') {
      c.hr({ dash: true });
      c.text(l.name, { b: 1 });
    } else if (l.note === 'n') c.lr(l.name, qtyFmt(l.qty));
    else {
      const diff = l.name.indexOf('CHÊNH LỆCH') >= 0;
      const bold = /CHÊNH LỆCH|Phải có|Nộp chủ|Tổng doanh thu/.test(l.name);
      c.lr(l.name, (diff && l.price > 0 ? '+' : '') + money(l.price), { b: bold, z: l.note === 'm' ? 0.9 : 1 });
    }
  });
  if (t.orderNote) {
    c.hr({ dash: true });
    c.text('Ghi chú: ' + t.orderNote, { z: 0.9 });
  }
  c.hr();
  c.lr('Người giao', 'Người nhận');
  for (let i = 0; i < 3; i++) c.text(' ');
}

function tkTitle(t) {
  if (t.kind === 'bill') return 'PHIẾU TẠM TÍNH';
  return 'PHIẾU TÍNH TIỀN';
}

// The operations of one template block.
function blockOps(c, b, kitchenKind, img) {
  const t = c.t;
  const st = c.st;
  const B = c.B;
  const o = c.base(b);
  const L = b.label !== undefined ? b.label : TPL_LABELS[b.t] || '';
  const ownLabel = b.label !== undefined && b.label !== '';
  const re = t.reprint ? ' (IN LẠI)' : '';
  const with_ = (x) => Object.assign({}, o, x);
  switch (b.t) {
    case 'line':
      return c.hr({ dash: !!b.dash });
    case 'text':
      return String(b.text || '')
        .split('\n')
        .forEach((s) => s && c.text(s, o));
    case 'logo':
      if (img) c.ops.push(with_({ op: 'img', img: img, w: tkClamp(b.w, 10, 100, 50) }));
      return;
    case 'shop':
      return st.shopName && c.text(st.shopName, with_({ nt: true }));
    case 'address':
      return st.address && c.text(B(L) + st.address, with_({ nt: true }));
    case 'phone':
      return st.phone && c.text(B(L) + st.phone, with_({ nt: true }));
    case 'bank':
      return String(st.bankInfo || '')
        .split('\n')
        .forEach((s) => s.trim() && c.text(s, with_({ nt: true })));
    case 'footer':
      return st.footer && c.text(st.footer, o);
    case 'title': {
      let s;
      if (kitchenKind) s = t.title || '';
      else if (c.bill) s = (b.text2 || 'PHIẾU TẠM TÍNH') + re;
      else s = (b.text || 'HÓA ĐƠN THANH TOÁN') + re;
      if (s) c.text(s, o);
      const tag = copyTag(t);
      if (tag) c.text(tag, { a: o.a, z: 0.9, b: 1, nt: true });
      return;
    }
    case 'tableBox': {
      if (!t.table) return;
      let right = '';
      if (b.right === 'datetime') right = tkDate(t.time) + ' ' + fmtHM(t.time);
      else if (b.right === 'title') right = (kitchenKind ? t.title || '' : tkTitle(t)) + (kitchenKind ? '' : re);
      c.ops.push(with_({ op: 'box', text: String(t.table).toUpperCase(), right: right, title: b.right === 'title' }));
      return;
    }
    case 'invoiceNo':
      return t.invoiceNo && c.text(L + t.invoiceNo, o);
    case 'table': {
      if (!t.table) return;
      if (kitchenKind) return c.text(t.table + (t.area ? ' - ' + t.area : ''), o);
      let s = L + (b.area && t.area ? t.area + ' - ' : '') + t.table;
      if (!b.area && t.area && !ownLabel) s += ' (' + t.area + ')';
      return c.text(s, o);
    }
    case 'guests':
      return (t.guests || 0) > 0 && c.text('Số khách: ' + t.guests, o);
    case 'dateNo':
      return c.lr('Ngày: ' + tkDate(t.time), 'Số phiếu: ' + (t.invoiceNo || ''), o);
    case 'timeInOut':
      return c.lr('Giờ vào: ' + (isZeroTime(t.openedAt) ? '' : fmtTime(t.openedAt)), (c.receipt ? 'Giờ ra: ' : 'Giờ in: ') + fmtHM(t.time), o);
    case 'cashierTime':
      return c.lr(B('Thu ngân: ') + (c.receipt ? t.staff || '' : ''), B('In lúc: ') + fmtHM(t.time), with_({ nt: true }));
    case 'timeIn':
      return !isZeroTime(t.openedAt) && c.text(L + fmtTime(t.openedAt), o);
    case 'timeOut':
      return c.text((L || (c.receipt ? 'Giờ ra: ' : 'In lúc: ')) + fmtTime(t.time), o);
    case 'staff':
      return t.staff && c.text(B(L || (c.receipt ? 'Thu ngân: ' : 'Nhân viên: ')) + t.staff, with_({ nt: true }));
    case 'customer':
      return c.text(L + (b.text || 'KHÁCH LẺ'), o);
    case 'timeStaff':
      return c.lr(fmtTime(t.time), t.staff || '', with_({ nt: true }));
    case 'items':
      return kitchenKind ? kitchenItems(c, b, o) : billItems(c, b, o);
  }
  if (kitchenKind) return;
  switch (b.t) {
    case 'totalQty': {
      const q = Math.round((t.lines || []).reduce((a, l) => a + (Number(l.qty) || 0), 0) * 100) / 100;
      if (o.a === 'c') return c.text(L + ' ' + qtyFmt(q), o);
      return c.lr(L, qtyFmt(q), o);
    }
    case 'subtotal':
      return c.lr(L, money(t.subtotal), o);
    case 'discount': {
      const d = t.discount || 0;
      if (d || b.zero) {
        const pct = b.pct && t.subtotal ? ' ' + Math.round((d / t.subtotal) * 1000) / 10 + '%' : '';
        c.lr(L + pct, d ? '-' + money(d) : '0', o);
      }
      (t.promos || []).forEach((p) => c.lr('KM: ' + (p.name || ''), '-' + money(p.amount), with_({ b: false })));
      return;
    }
    case 'service':
      if (t.service) c.lr(L + (t.servicePct ? ' (' + t.servicePct + '%)' : ''), money(t.service), o);
      if (t.sur) c.lr('Phụ thu ' + (t.surName || 'lễ'), money(t.sur), o);
      return;
    case 'vat': {
      if (!t.vat) return;
      const lines = Array.isArray(t.vatLines) && t.vatLines.length ? t.vatLines : [{ rate: t.vatPct, amount: t.vat }];
      if (b.split && lines.length) {
        c.lr(b.label || 'Tiền thuế GTGT', money(t.vat), o);
        lines.forEach((v) => c.lr('Thuế GTGT (' + v.rate + '%)', money(v.amount), with_({ ind: true, b: false, z: 0.95 })));
      } else if (lines.length > 1) lines.forEach((v) => c.lr(L + ' ' + v.rate + '%', money(v.amount), o));
      else c.lr(L + ' (' + (lines[0].rate !== undefined ? lines[0].rate : t.vatPct) + '%)', money(t.vat), o);
      return;
    }
    case 'total':
      return totalOps(c, b, o, L);
    case 'method':
      if (!c.receipt) return;
      if (tkPays(t).length > 1) tkPays(t).forEach((p) => c.lr(payName(p.method), money(p.amount), with_({ b: false })));
      else c.lr(L, TK_METHODS[t.method || 'cash'] || '', o);
      return;
    case 'received':
    case 'change':
      if (!c.receipt || !(t.method === 'cash' || t.change)) return;
      return c.lr(L, money(b.t === 'received' ? tkCashGiven(t) : t.change || 0), o);
    case 'payment': {
      if (!c.receipt) return;
      const ps = tkPays(t);
      if (ps.length > 1) ps.forEach((p) => c.lr(payName(p.method), money(p.amount), with_({ b: false })));
      else c.lr('Hình thức', TK_METHODS[t.method || 'cash'] || '', o);
      if (t.method === 'cash' || (t.change && ps.length > 1)) {
        c.lr('Khách đưa', money(tkCashGiven(t)), o);
        c.lr('Trả lại', money(t.change || 0), o);
      }
      return;
    }
    case 'qr':
      return qrOps(c, b, o);
  }
}

// The amount still due on a provisional bill once its recorded payments are taken off.
function tkDue(t) {
  const paid = (t.pays || []).reduce((a, p) => a + (p.amount || 0), 0);
  return Math.max(0, (t.total || 0) - paid);
}

function totalOps(c, b, o, L) {
  const t = c.t;
  c.lr(L, money(t.total), o);
  if (c.bill && (t.pays || []).length) {
    t.pays.forEach((p) => {
      const n = TK_METHODS[p.method];
      if (n) c.lr('Đã nhận ' + n.toLowerCase(), '-' + money(p.amount), Object.assign({}, o, { b: false }));
    });
    c.lr('Còn phải trả', money(tkDue(t)), o);
  }
  if (t.cust) c.text('Khách: ' + t.cust, { z: 0.9, nt: true });
  if (t.ptsEarned || t.ptsUsed) {
    c.text('Điểm: ' + (t.ptsUsed ? '-' + t.ptsUsed + ' ' : '') + (t.ptsEarned ? '+' + t.ptsEarned + ' ' : '') + '· còn ' + (t.ptsLeft || 0), { z: 0.9 });
  }
  if ((t.cards || []).length) {
    c.hr({ dash: true });
    c.text('LIỆU TRÌNH CÒN LẠI', { a: 'c', b: 1 });
    t.cards.forEach((x) => {
      const s = String(x).trim();
      c.text(s, s.indexOf('Thẻ ') === 0 ? { z: 0.9, b: 1, nt: true } : { z: 0.9, ind: true, nt: true });
    });
  }
}

function qrOps(c, b, o) {
  const t = c.t;
  const st = c.st;
  let content = b.text || '';
  let transfer = false;
  if (!content) {
    const due = c.bill ? tkDue(t) : t.total || 0;
    content = vietQR(st, due, ticketQrMsg(t));
    transfer = true;
  }
  if (!content) return;
  let m;
  try {
    m = QR.encode(content);
  } catch (e) {
    return; // too long for a code: the ticket prints without it
  }
  c.ops.push({ op: 'qr', m: m, w: tkClamp(b.w, 20, 80, 45), a: o.a });
  if (transfer && st.bankAcc) {
    c.text(vietQRBank(st.bankBin) + ' - ' + st.bankAcc + (st.bankOwner ? ' - ' + st.bankOwner : ''), { a: o.a, z: 0.85, nt: true });
  }
}

function kitchenItems(c, b, o) {
  const t = c.t;
  const B = c.B;
  const notes = b.note !== false;
  if (t.orderNote && notes) c.ops.push(Object.assign({}, o, { op: 'note', text: 'GHI CHÚ BÀN: ' + t.orderNote, z: Math.max(1, 0.9 * o.z), ind: false }));
  (t.lines || []).forEach((l) => {
    const mark = l.cancel ? B('[HỦY]') + ' ' : l.edit ? B('[SỬA GHI CHÚ]') + ' ' : '';
    c.text(mark + qtyFmt(l.qty) + ' x ' + B(l.name), Object.assign({}, o, { nt: true }));
    if (l.note && notes) {
      c.ops.push(Object.assign({}, o, { op: 'note', text: '→ ' + B(l.note), z: Math.max(0.95, 0.9 * o.z), ind: true, nt: true }));
    }
  });
  if (t.kind === 'test') {
    const paper = c.st.paper || '80';
    c.text('Khổ giấy ' + paper + 'mm - in thử thành công', { a: 'c' });
    c.text(APPNAME(), { a: 'c', b: 1, nt: true });
  }
}

function billItems(c, b, o) {
  const t = c.t;
  const B = c.B;
  const plain = Object.assign({}, o, { b: false });
  const discOn = b.disc !== false;
  const extras = (l) => {
    if (l.timeInfo) c.text(l.timeInfo, Object.assign({}, plain, { z: 0.85, ind: true }));
    (l.segs || []).forEach((s) => c.text(tkSeg(s), Object.assign({}, plain, { z: 0.8, ind: true })));
    if (l.note && b.note !== false) c.text('* ' + B(l.note), Object.assign({}, plain, { z: 0.85, ind: true, nt: true }));
  };
  const discLabel = (l) => 'Giảm' + (l.discPct ? ' ' + l.discPct + '%' : ' giá');
  if (b.layout === 'A' || b.layout === 'B') {
    const A = b.layout === 'A';
    const w = A ? [40, 34, 26] : [34, 12, 8, 20, 26];
    const al = A ? ['l', 'r', 'r'] : ['l', 'c', 'c', 'r', 'r'];
    const row = (cells, bold, strikeLast) =>
      c.ops.push(Object.assign({}, o, {
        op: 'cols', b: bold,
        cells: cells.map((x, i) => ({ t: String(x), w: w[i], a: al[i], strike: !!strikeLast && i === cells.length - 1 })),
      }));
    if (b.head !== false) {
      row(A ? ['Tên hàng', 'Đ.Giá   SL', 'Thành tiền'] : ['Mặt hàng', 'ĐVT', 'SL', 'Giá', 'T tiền'], true);
      c.hr({ thick: true });
    }
    (t.lines || []).forEach((l) => {
      const q = qtyFmt(l.qty) + (l.timeInfo ? 'g' : '');
      const d = discOn && l.disc;
      const name = l.name; // translated with the other cells
      row(A ? [name, money(l.price) + ' x ' + q, money(l.amount)] : [name, l.unit || '', q, money(l.price), money(l.amount)], o.b, d);
      if (d) row(A ? ['', discLabel(l), money(l.amount - l.disc)] : ['   ' + discLabel(l), '', '', '', money(l.amount - l.disc)], true);
      extras(l);
      if (b.sep) c.hr({ thin: true });
    });
    return;
  }
  c.lr('Món', 'Thành tiền', Object.assign({}, o, { b: true }));
  c.hr();
  (t.lines || []).forEach((l) => {
    const q = qtyFmt(l.qty) + (l.timeInfo ? 'g' : '');
    const d = discOn && l.disc;
    if (b.layout === '1') c.lr(q + ' ' + B(l.name), money(l.amount), Object.assign({}, o, { nt: true, strike: d }));
    else {
      c.text(B(l.name), Object.assign({}, o, { b: true, nt: true }));
      c.lr(q + ' x ' + money(l.price), money(l.amount), Object.assign({}, plain, { ind: true, strike: d }));
    }
    if (d) c.lr('   ' + discLabel(l), money(l.amount - l.disc), Object.assign({}, o, { b: true }));
    extras(l);
  });
}

// --- the picture ---
// Browsers refuse canvases taller than about 32,000 pixels and then draw nothing at all.
var TICKET_MAX_H = 32000;

function tkWrap(g, s, width) {
  const out = [];
  String(s).split('\n').forEach((para) => {
    let line = '';
    para.split(' ').forEach((word) => {
      const next = line ? line + ' ' + word : word;
      if (!line || g.measureText(next).width <= width) {
        line = next;
        return;
      }
      out.push(line);
      line = word;
    });
    // A piece still wider than the width is cut into the longest prefixes that fit.
    while (line.length > 1 && g.measureText(line).width > width) {
      const ch = Array.from(line);
      let n = ch.length - 1;
      while (n > 1 && g.measureText(ch.slice(0, n).join('')).width > width) n--;
      out.push(ch.slice(0, n).join(''));
      line = ch.slice(n).join('');
    }
    out.push(line);
  });
  return out;
}

function tkRoundBox(g, x, y, w, h, r) {
  g.beginPath();
  g.moveTo(x + r, y);
  g.arcTo(x + w, y, x + w, y + h, r);
  g.arcTo(x + w, y + h, x, y + h, r);
  g.arcTo(x, y + h, x, y, r);
  g.arcTo(x, y, x + w, y, r);
  g.closePath();
  g.stroke();
}

// Draws the operations; the layout runs once to measure and once to draw.
function renderOps(ops, style, settings) {
  const sty = Object.assign({}, TPL_STYLE, style || {});
  const W = String((settings && settings.paper) || '') === '58' ? 384 : 576;
  const base = ((W === 384 ? 21 : 25) * (Number(sty.scale) || 100)) / 100;
  const P = Math.min(40, Math.max(0, Number(sty.margin) || 0));
  const gap = (Number(sty.gap) || 100) / 100;
  const IW = W - 2 * P;
  const font = (z, b, it) => (it ? 'italic ' : '') + (b ? 'bold ' : '') + Math.round(base * z) + 'px "' + sty.font + '", Arial, sans-serif';
  const lineH = (z) => Math.round(base * z * 1.3 * gap);
  const pass = (g, draw) => {
    let y = P;
    g.fillStyle = '#000';
    g.strokeStyle = '#000';
    g.textBaseline = 'alphabetic';
    const put = (s, x, yy, align) => {
      if (!draw) return;
      g.textAlign = align;
      g.fillText(s, x, yy);
    };
    const strike = (x0, x1, yy, z) => draw && g.fillRect(x0 - 2, yy - 0.33 * base * z - 1, x1 - x0 + 4, 2);
    const alignX = (a, left, right) => (a === 'c' ? [(left + right) / 2, 'center'] : a === 'r' ? [right, 'right'] : [left, 'left']);
    ops.forEach((o) => {
      const z = o.z || 1;
      const lh = lineH(z);
      g.font = font(z, o.b, o.it);
      if (o.op === 'text') {
        const ind = o.ind ? 1.2 * base : 0;
        tkWrap(g, o.text, IW - ind).forEach((s) => {
          const ax = alignX(o.a, P + ind, W - P);
          put(s, o.a === 'c' ? W / 2 : ax[0], y + 0.8 * lh, ax[1]);
          y += lh;
        });
      } else if (o.op === 'lr') {
        const ind = o.ind ? 1.2 * base : 0;
        const rw = o.r ? g.measureText(o.r).width + 12 : 0;
        const lines = tkWrap(g, o.l, IW - rw - ind);
        lines.forEach((s, i) => {
          put(s, P + ind, y + 0.8 * lh, 'left');
          if (i === lines.length - 1 && o.r) {
            put(o.r, W - P, y + 0.8 * lh, 'right');
            if (o.strike) strike(W - P - rw + 12, W - P, y + 0.8 * lh, z);
          }
          y += lh;
        });
      } else if (o.op === 'hr') {
        const th = o.thick ? 3 : o.thin ? 1 : 2;
        if (draw) {
          if (o.dash) for (let x = P; x < W - P; x += 14) g.fillRect(x, y + 8, Math.min(8, W - P - x), th);
          else g.fillRect(P, y + 8, IW, th);
        }
        y += o.thin ? 10 : 18;
      } else if (o.op === 'note') {
        g.font = font(z, true, o.it);
        const ind = o.ind ? 1.4 * base : 0;
        const lines = tkWrap(g, o.text, IW - ind - 10);
        if (draw) g.fillRect(P + ind, y + 4, 4, lines.length * lh);
        lines.forEach((s) => {
          put(s, P + ind + 12, y + 0.8 * lh, 'left');
          y += lh;
        });
        y += 4;
      } else if (o.op === 'img') {
        const w = (IW * o.w) / 100;
        const h = o.img.naturalWidth ? (w * o.img.naturalHeight) / o.img.naturalWidth : 0;
        const x = o.a === 'c' ? (W - w) / 2 : o.a === 'r' ? W - P - w : P;
        if (draw && h) g.drawImage(o.img, x, y, w, h);
        y += h + 6;
      } else if (o.op === 'side') {
        const iw = (IW * o.w) / 100;
        const ih = o.img.naturalWidth ? (iw * o.img.naturalHeight) / o.img.naturalWidth : 0;
        const left = P + iw + 12;
        const rows = [];
        o.lines.forEach((l) => {
          g.font = font(l.z, l.b, l.it);
          tkWrap(g, l.text, W - P - left).forEach((s) => rows.push({ s: s, l: l, h: lineH(l.z) }));
        });
        const th = rows.reduce((a, r) => a + r.h, 0);
        const bh = Math.max(ih, th);
        if (draw && ih) g.drawImage(o.img, P, y + (bh - ih) / 2, iw, ih);
        let ty = y + (bh - th) / 2;
        rows.forEach((r) => {
          g.font = font(r.l.z, r.l.b, r.l.it);
          const ax = alignX(o.a, left, W - P);
          put(r.s, ax[0], ty + 0.8 * r.h, ax[1]);
          ty += r.h;
        });
        y += bh + 8;
      } else if (o.op === 'box') {
        const fw = Math.min(IW * 0.5, Math.max(g.measureText(o.text).width + 40, IW * 0.32));
        const fh = 1.5 * lh + 10;
        if (draw) {
          g.lineWidth = 3;
          tkRoundBox(g, P + 1, y + 2, fw, fh, 14);
        }
        put(o.text, P + 1 + fw / 2, y + 2 + fh / 2 + 0.35 * base * z, 'center');
        if (o.right) {
          const rz = o.title ? 1.1 * z : 0.95 * z;
          g.font = font(rz, o.title, false);
          const rl = lineH(rz);
          const left = P + fw + 8;
          const lines = tkWrap(g, o.right, W - P - left - 8);
          let ry = y + 2 + fh / 2 - (lines.length * rl) / 2;
          lines.forEach((s) => {
            put(s, (left + W - P) / 2, ry + 0.8 * rl, 'center');
            ry += rl;
          });
        }
        y += fh + 10;
      } else if (o.op === 'cols') {
        let x = P;
        let most = 1;
        o.cells.forEach((cell, i) => {
          const cw = (IW * cell.w) / 100;
          const lines = tkWrap(g, cell.t, cw - 6);
          most = Math.max(most, lines.length);
          lines.forEach((s, j) => {
            const yy = y + 0.8 * lh + j * lh;
            if (cell.a === 'c') put(s, x + cw / 2, yy, 'center');
            else if (cell.a === 'r') put(s, x + cw - 2, yy, 'right');
            else put(s, x + (i ? 4 : 0), yy, 'left');
            if (cell.strike && s) {
              const tw = g.measureText(s).width;
              const x1 = cell.a === 'r' ? x + cw - 2 : cell.a === 'c' ? x + cw / 2 + tw / 2 : x + (i ? 4 : 0) + tw;
              strike(x1 - tw, x1, yy, z);
            }
          });
          x += cw;
        });
        y += most * lh;
      } else if (o.op === 'qr') {
        const n = o.m.length;
        const size = Math.floor((IW * o.w) / 100 / n) * n;
        const cell = size / n;
        const x0 = o.a === 'l' ? P : o.a === 'r' ? W - P - size : Math.round((W - size) / 2);
        if (draw) for (let r = 0; r < n; r++) for (let k = 0; k < n; k++) if (o.m[r][k]) g.fillRect(x0 + k * cell, y + 6 + r * cell, cell, cell);
        y += size + 12;
      } else if (o.op === 'sp') y += o.h || 0;
    });
    return y;
  };
  const probe = document.createElement('canvas');
  probe.width = W;
  probe.height = 10;
  const h = Math.ceil(pass(probe.getContext('2d'), false) + P + 30);
  if (h > TICKET_MAX_H) throw new Error('Phiếu quá dài, trình duyệt không vẽ được (' + h + ' điểm ảnh)');
  const cv = document.createElement('canvas');
  cv.width = W;
  cv.height = h;
  const g = cv.getContext('2d');
  if (!g || cv.height !== h) throw new Error('Trình duyệt không vẽ được phiếu');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, W, h);
  pass(g, true);
  return cv;
}

function renderTicket(t, settings) {
  const r = ticketOps(t, settings);
  return renderOps(r.ops, r.style, settings);
}

// The picture as a PNG address; a canvas the browser could not draw gives no picture at all.
function ticketPNG(canvas) {
  let url = '';
  try {
    url = canvas.toDataURL('image/png');
  } catch (e) {
    url = '';
  }
  if (url.length < 100 || url.indexOf('data:image/png') !== 0) throw new Error('Trình duyệt không vẽ được phiếu');
  return url;
}

function printPause(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Prints the picture through the browser's own print dialog, or the Android wrapper's.
async function browserPrint(canvas, paper) {
  const mm = String(paper) === '58' ? 58 : 80;
  const url = ticketPNG(canvas);
  const page = (imgW) =>
    '<!doctype html><html><head><meta charset="utf-8"><style>@page{size:' + mm + 'mm auto;margin:0}html,body{margin:0;padding:0}' +
    'img{display:block;width:' + imgW + ';margin:0 auto}</style></head><body><img src="' + url + '"></body></html>';
  if (IS_ANDROID) {
    androidBridge('print', page('100%'));
    await printPause(300);
    return;
  }
  const frame = document.getElementById('print-frame');
  if (!frame || !frame.contentWindow) throw new Error('Không có khung in trên trang này');
  const doc = frame.contentWindow.document;
  doc.open();
  doc.write(page(mm === 58 ? '48mm' : '72mm'));
  doc.close();
  const img = doc.querySelector('img');
  await new Promise((resolve, reject) => {
    if (img.complete && img.naturalWidth) return resolve();
    img.onload = () => resolve();
    img.onerror = () => reject(new Error('Trình duyệt không vẽ được phiếu'));
  });
  await printPause(100);
  frame.contentWindow.focus();
  frame.contentWindow.print();
  await printPause(800);
}

// --- the print loop ---
var JOBBUSY = false;

// The printer of a job: a device's own, the cashier's, a kitchen's, else the browser.
function jobPrinter(job, claim) {
  const st = claim.settings || {};
  if (job.device) {
    const d = claim.device || {};
    return { mode: d.mode || 'browser', ip: d.ip || '', port: d.port || 0, addr: d.paddr || '', baud: d.baud || 0, flow: d.flow || '' };
  }
  if (job.ticket.station === 'bill') return Object.assign({ mode: 'browser' }, st.billPrinter || {});
  const k = (st.kitchens || []).find((x) => x.id === job.ticket.station);
  return k ? Object.assign({}, k, { mode: k.mode || 'browser' }) : { mode: 'browser' };
}

// Draws and prints one job; throws when it was not printed.
async function printJob(job, claim) {
  const st = claim.settings || {};
  const t = job.ticket || {};
  const prn = jobPrinter(job, claim);
  if (prn.mode === 'off') return;
  await ensureLogo(st);
  const paper = t.paper || (t.station === 'bill' ? st.billPaper || '' : '');
  await loadLangs(ticketLangs(t, st));
  if (t.flow) prn.flow = t.flow === 'std' ? '' : t.flow;
  if (!job.device && prn.type === 'label') {
    if (typeof printLabels !== 'function') throw new Error('Máy này chưa in được tem nhãn');
    return printLabels(t, st, prn, prn);
  }
  if (paper === 'A4' || paper === 'A5') {
    if (typeof printInvoiceDoc !== 'function') throw new Error('Máy này chưa in được khổ A4/A5');
    return printInvoiceDoc(t, st, paper, ticketLangs(t, st));
  }
  const dst = /^\d+$/.test(paper) ? Object.assign({}, st, { paper: paper }) : st;
  const canvas = renderTicket(t, dst);
  const width = dst.paper === '58' ? 58 : 80;
  if (prn.mode === 'browser' || !prn.mode) return browserPrint(canvas, width);
  if (typeof devicePrint !== 'function') throw new Error('Máy này chưa in được ra máy in kiểu "' + prn.mode + '"');
  return devicePrint(canvas, prn, width);
}

function jobFailed(job, e) {
  console.warn('print job', job.id, errText(e));
  if (JOBFAIL[job.id]) return;
  JOBFAIL[job.id] = 1;
  toast('⚠ Máy in lỗi: ' + errText(e) + ' – phiếu sẽ tự in lại khi máy in hoạt động', true);
  updateTopbarInfo();
}

// One run of the print loop: claim this browser's jobs, print each, confirm each one printed.
// A job that was not printed is not confirmed and comes back once its lease runs out.
async function processJobs() {
  if (JOBBUSY || !TOKEN || !S) return;
  const dev = myDevice();
  if (!IS_LOCAL && !(dev && dev.printBill)) return;
  JOBBUSY = true;
  try {
    let claim;
    try {
      claim = await api('/api/jobs/claim?d=' + encodeURIComponent(DEV));
    } catch (e) {
      return;
    }
    for (const job of claim.jobs || []) {
      try {
        await printJob(job, claim);
      } catch (e) {
        jobFailed(job, e);
        continue;
      }
      try {
        await api('/api/jobs/done?d=' + encodeURIComponent(DEV), { ID: job.id });
      } catch (e) {
        console.warn('print job', job.id, 'printed, not confirmed:', errText(e));
      }
    }
  } finally {
    JOBBUSY = false;
  }
}

// --- hooks that the scripts of later screens replace (continued) ---
function usbWarm() {
  return true;
}
function ui2On() {
  return false;
}
function ui2Narrow() {
  return false;
}
function layoutDirty() {
  return false;
}
function checkInitData() {}
function noticeHTML() {
  return '';
}
function forcePwModal() {}
function forgotPw() {
  soonModal('Quên mật khẩu?');
}
function connectScreen() {
  soonModal('📱 Kết nối');
}
function displayModal() {
  soonModal('🖥 Màn hình khách');
}
function voiceModal() {
  soonModal('🗣 Giọng đọc');
}
function uiModal() {
  soonModal('🎨 Đổi giao diện');
}
function kdsChosen() {
  return lsGet('qdm_kds') === '1';
}
function kdsFullChosen() {
  return kdsChosen();
}

function soonModal(title) {
  modal(title, '<p class="muted">Chức năng này sẽ có trong bản cập nhật sau.</p>', '<button type="button" class="btn" data-close>Đóng</button>');
}
function screenSoon(main, title) {
  main.innerHTML = '<div class="card soon"><h2>' + esc(title) + '</h2><p class="muted">Màn hình này sẽ có trong bản cập nhật sau.</p></div>';
}
function renderTables(main) {
  screenSoon(main, 'Bán hàng');
}
function renderOrder(main) {
  screenSoon(main, 'Bán hàng');
}
function renderTables2(main) {
  renderTables(main);
}
function renderOrder2(main) {
  renderOrder(main);
}
function renderReports(main) {
  screenSoon(main, 'Báo cáo & Hóa đơn');
}
function renderDash(main) {
  screenSoon(main, 'Tổng quan');
}
function renderKds(main) {
  screenSoon(main, 'Màn hình bếp');
}
function renderCrm(main) {
  screenSoon(main, 'Khách hàng');
}
function renderMenu(main) {
  screenSoon(main, 'Thực đơn');
}
function renderStock(main) {
  screenSoon(main, 'Kho');
}
function renderUsers(main) {
  screenSoon(main, 'Nhân viên & Phân quyền');
}
function renderSettings(main) {
  screenSoon(main, 'Cài đặt');
}
function renderLayout(main) {
  screenSoon(main, 'Sơ đồ bàn');
}

// --- the state poll ---
var connectInfoP = null;
function connectInfo(force) {
  if (force || !connectInfoP) connectInfoP = api('/api/connect-info').catch(() => ({}));
  return connectInfoP;
}

function startView() {
  if (IS_REMOTE && (can('report.today') || can('report.view'))) return 'dash';
  if (can('kitchen.view') && !IS_REMOTE && (kdsChosen() || !can('order.add'))) {
    if (kdsFullChosen()) document.body.classList.add('kdsfull');
    return 'kds';
  }
  return 'tables';
}

// The languages the state prints in: the bill languages and each kitchen's.
function stateLangs() {
  const st = (S && S.settings) || {};
  return (st.billLangs || []).concat((st.kitchens || []).map((k) => k.lang));
}

async function refresh(force) {
  if (!TOKEN) {
    S = null;
    renderLogin();
    return;
  }
  if (polling && !force) return;
  const tok = TOKEN;
  let q = '/api/state?d=' + encodeURIComponent(DEV) + '&dn=' + encodeURIComponent(DEVNAME);
  if (!force && S) q += '&v=' + encodeURIComponent(S.version);
  polling = true;
  lastPoll = Date.now();
  let r;
  try {
    r = await api(q);
  } catch (e) {
    console.warn('state poll:', errText(e));
    return;
  } finally {
    polling = false;
  }
  if (TOKEN !== tok) return;
  if (r.same) {
    if (S && r.pendingJobs !== S.pendingJobs) {
      S.pendingJobs = r.pendingJobs;
      if (!r.pendingJobs) JOBFAIL = {};
      updateTopbarInfo();
    }
    return;
  }
  const first = !S;
  S = r;
  const ml = S.me && S.me.lang;
  if (ml && langKnown(ml) && ml !== LANG) {
    if (!ssGet('qdm_lr')) {
      ssSet('qdm_lr', '1');
      langSave(ml);
      location.reload();
      return;
    }
  } else ssDel('qdm_lr');
  setNames(S.items, S.categories);
  notifyTick();
  loadLangs(stateLangs());
  if (first) {
    view = startView();
    shellBuilt = false;
    renderShell();
    setTimeout(() => shiftAtLogin(), 400);
    return;
  }
  if (force || (view !== 'settings' && view !== 'layout')) render();
}

// --- login ---
function appEl() {
  return document.getElementById('app');
}

function renderLogin(err) {
  shellBuilt = false;
  document.body.classList.remove('ui2', 'kdsfull');
  const user = lsGet('qdm_user') || '';
  const lang = LANGS.find((l) => l.code === LANG) || LANGS[0];
  appEl().innerHTML =
    '<div class="login-wrap"><form class="card login" id="lg-form" autocomplete="on">' +
    '<img class="lg-logo" src="logo.png" alt="">' +
    '<h1 id="lg-title">Phần mềm bán hàng FNB</h1>' +
    '<div class="lg-sup" id="lg-sup" hidden></div>' +
    '<label class="f"><span>Tên đăng nhập</span><input id="lg-user" name="username" autocomplete="username" autocapitalize="off" value="' + esc(user) + '"></label>' +
    '<label class="f"><span>Mật khẩu</span><input id="lg-pass" name="password" type="password" autocomplete="current-password"></label>' +
    '<div class="lg-err" id="lg-err" role="alert"></div>' +
    '<button class="btn primary lg-btn" id="lg-btn" type="submit">Đăng nhập</button>' +
    '<div class="lg-foot"><span id="lg-hint" hidden>Lần đầu dùng: <b data-notr>admin</b> / <b data-notr>' + esc(DEFAULT_PW) + '</b> · </span>' +
    '<a href="#" id="lg-forgot">Quên mật khẩu?</a></div>' +
    '<button type="button" class="btn sm lg-lang" id="lg-lang">🌐 <span data-notr>' + esc(lang.name) + '</span></button>' +
    '</form></div>';
  if (err) document.getElementById('lg-err').textContent = err;
  const form = document.getElementById('lg-form');
  form.onsubmit = (e) => {
    e.preventDefault();
    doLogin();
  };
  document.getElementById('lg-forgot').onclick = (e) => {
    e.preventDefault();
    forgotPw(document.getElementById('lg-user').value.trim());
  };
  document.getElementById('lg-lang').onclick = () => langModal();
  (user ? document.getElementById('lg-pass') : document.getElementById('lg-user')).focus();
  connectInfo(true).then((ci) => {
    if (!document.getElementById('lg-form')) return;
    if (ci.app) {
      document.getElementById('lg-title').textContent = ci.app;
      document.title = ci.app;
    }
    SUP = { name: ci.supName || '', phone: ci.phone || '' };
    if (ci.phone) {
      const sup = document.getElementById('lg-sup');
      sup.textContent = '☎ ' + tr('Hỗ trợ') + ': ' + (ci.supName ? ci.supName + ' - ' : '') + ci.phone;
      sup.setAttribute('data-notr', '');
      sup.hidden = false;
    }
    document.getElementById('lg-hint').hidden = ci.defaultPw !== true;
    checkInitData();
  });
}

async function doLogin() {
  const u = document.getElementById('lg-user').value;
  const p = document.getElementById('lg-pass').value;
  const btn = document.getElementById('lg-btn');
  const err = document.getElementById('lg-err');
  err.textContent = '';
  btn.disabled = true;
  let r;
  try {
    r = await api('/api/login', { username: u, password: p });
  } catch (e) {
    btn.disabled = false;
    err.textContent = errText(e);
    return;
  }
  btn.disabled = false;
  if (!r.token) {
    err.textContent = 'Lỗi đăng nhập';
    return;
  }
  TOKEN = r.token;
  lsSet('qdm_token', TOKEN);
  lsSet('qdm_user', u.trim());
  S = null;
  refresh(true);
}

// --- logout ---
function logoutAsk() {
  const shiftOpen = needShift() && SH && SH.mine;
  let body =
    '<p>Đăng xuất tài khoản <b data-notr>' + esc(me().name) + '</b> để đăng nhập tài khoản khác?</p>' +
    '<p class="muted">Các bàn đang phục vụ vẫn được giữ nguyên.</p>';
  if (shiftOpen) {
    body +=
      '<div class="red"><p><b>Ca thu ngân của bạn vẫn đang mở.</b></p>' +
      '<p>Hết ca: bấm "Chốt ca rồi đăng xuất". Chỉ rời quầy một lúc: cứ đăng xuất, ca vẫn mở.</p></div>';
  }
  const foot =
    '<button type="button" class="btn" data-close>Thoát</button>' +
    (shiftOpen ? '<button type="button" class="btn" id="lo-shift">💰 Chốt ca rồi đăng xuất</button>' : '') +
    '<button type="button" class="btn danger" id="lo-ok">Đăng xuất</button>';
  const m = modal('Đăng xuất', body, foot, { noFocus: true });
  m.el.querySelector('#lo-ok').onclick = () => {
    m.close();
    logout();
  };
  const sb = m.el.querySelector('#lo-shift');
  if (sb) {
    sb.onclick = async () => {
      m.close();
      if (await shiftCloseModal()) logout();
    };
  }
}

async function logout() {
  try {
    await api('/api/logout', {});
  } catch (e) {
    /* the local session ends in any case */
  }
  logoutLocal();
}

function logoutLocal() {
  TOKEN = '';
  lsDel('qdm_token');
  S = null;
  shellBuilt = false;
  const root = document.getElementById('modal-root');
  if (root) root.innerHTML = '';
  renderLogin();
}

// --- the frame ---
function renderShell() {
  if (!S) return renderLogin();
  const u = me();
  const lang = String(LANG).toUpperCase();
  appEl().innerHTML =
    '<header class="topbar">' +
    '<div class="brand" id="tb-brand"><img src="icon-mark.png" alt=""><b id="tb-short"></b><small data-notr id="tb-ver"></small></div>' +
    '<nav class="topnav" id="topnav"></nav>' +
    '<div class="tb-right">' +
    (IS_REMOTE
      ? '<span class="tag remote" title="Đang truy cập từ xa qua Internet">🌐 Từ xa</span>'
      : '<button type="button" class="btn sm" id="tb-connect" title="Kết nối điện thoại / máy con">📱 Kết nối</button>') +
    '<span id="tb-printer" class="tb-printer"></span>' +
    (!IS_REMOTE && can('order.pay')
      ? '<button type="button" class="btn sm" id="tb-cash" title="Phiếu chi tiền đá, tiền rác... / thu / nộp tiền cuối ngày">💵 Thu chi</button>'
      : '') +
    '<span id="tb-shift"></span>' +
    '<button type="button" class="btn sm" id="tb-lang" title="Ngôn ngữ / Language">🌐 <span data-notr>' + esc(lang) + '</span></button>' +
    '<button type="button" class="pill" id="tb-acc"><span class="acc-name" data-notr>' + esc(u.name) + '</span><span class="acc-sep"> · </span><span class="acc-role"></span></button>' +
    (IS_CHAIN ? '<button type="button" class="btn sm" id="tb-chain">🏪 Các quán</button>' : '') +
    '<button type="button" class="btn sm" id="tb-logout" title="Đăng xuất để đăng nhập tài khoản khác"><span class="lo-long">Đăng xuất</span><span class="lo-short">Thoát</span></button>' +
    '</div></header>' +
    '<div id="notice" class="notice"></div>' +
    '<main id="main"></main>' +
    '<nav class="botnav" id="botnav"></nav>' +
    (IS_CHAIN ? '<button type="button" class="chain-fab" id="chain-fab" title="Về danh sách cửa hàng">🏪</button>' : '');
  document.getElementById('tb-short').textContent = SHORTNAME();
  document.getElementById('tb-ver').textContent = 'v' + (S.appVersion || '');
  document.getElementById('tb-brand').title = APPNAME();
  document.querySelector('#tb-acc .acc-role').textContent = roleName(u.role);
  document.title = APPNAME();
  const on = (id, f) => {
    const el = document.getElementById(id);
    if (el) el.onclick = f;
  };
  on('tb-connect', () => connectScreen());
  on('tb-cash', () => cashModal());
  on('tb-lang', () => langModal());
  on('tb-acc', () => accountMenu());
  on('tb-chain', chainHome);
  on('chain-fab', chainHome);
  on('tb-logout', () => logoutAsk());
  shellBuilt = true;
  render();
}

function updateTopbarInfo() {
  const el = document.getElementById('tb-printer');
  if (!el || !S) return;
  if (IS_REMOTE) {
    el.innerHTML = '';
    return;
  }
  const pending = S.pendingJobs || 0;
  if (!pending) JOBFAIL = {};
  const dev = myDevice();
  const printsHere = IS_LOCAL || !!(dev && dev.printBill);
  let h = '';
  if (printsHere) {
    h = '<span class="prn ok" title="' + (IS_LOCAL ? 'Máy chủ: in phiếu bếp và hóa đơn' : 'Máy này tự in hóa đơn') + '"><i class="dot"></i> Máy in</span>';
    if (pending && Object.keys(JOBFAIL).length) {
      h += ' <button type="button" class="prn warn" id="prn-warn" title="' + esc('Có ' + pending + ' phiếu chưa in được - kiểm tra máy in (bấm để mở cài đặt máy in)') + '">⚠ ' + pending + '</button>';
    }
  } else if (pending) {
    h = '<span class="prn wait" title="Phiếu đang chờ máy thu ngân in">🖨 chờ in: ' + pending + '</span>';
  }
  el.innerHTML = h;
  const w = document.getElementById('prn-warn');
  if (w) {
    w.onclick = () => {
      go('settings');
      settingsTab = 'printers';
      render();
    };
  }
}

// --- navigation ---
var NAV_ICONS = {
  dash: ['📊', 'Tổng quan'],
  tables: ['🍽️', 'Bán hàng'],
  kds: ['👨‍🍳', 'Bếp'],
  reports: ['🧾', 'Báo cáo'],
  menu: ['📋', 'Thực đơn'],
  stock: ['📦', 'Kho'],
  users: ['👥', 'Nhân viên'],
  settings: ['⚙️', 'Cài đặt'],
};

function navItems() {
  const all = [
    { id: 'dash', label: 'Tổng quan', ok: can('report.today') || can('report.view') },
    { id: 'tables', label: 'Bán hàng', ok: true },
    { id: 'kds', label: 'Màn hình bếp', ok: can('kitchen.view') },
    { id: 'crm', label: 'Khách hàng', ok: can('order.add') || can('customer.manage') },
    { id: 'reports', label: 'Báo cáo & Hóa đơn', ok: can('report.view') },
    { id: 'menu', label: 'Thực đơn', ok: can('menu.manage') },
    { id: 'stock', label: 'Kho', ok: can('stock.view') },
    { id: 'users', label: 'Nhân viên & Phân quyền', ok: can('user.manage') },
    { id: 'settings', label: 'Cài đặt', ok: !IS_REMOTE && (can('settings.manage') || can('layout.edit') || can('backup.manage')) },
  ];
  return all.filter((n) => n.ok).map((n) => ({ id: n.id, label: n.label }));
}

function navActive() {
  return view === 'layout' ? 'settings' : view;
}

function drawNav() {
  const items = navItems();
  const active = navActive();
  const top = document.getElementById('topnav');
  if (top) {
    top.innerHTML = items
      .map((n) => '<button type="button" class="nav-btn' + (n.id === active ? ' on' : '') + '" data-nav="' + esc(n.id) + '">' + esc(n.label) + '</button>')
      .join('');
  }
  const bot = document.getElementById('botnav');
  if (bot) {
    const max = window.innerWidth < 600 ? 5 : 8;
    const shown = items.length > max ? items.slice(0, max - 1) : items;
    const rest = items.length > max ? items.slice(max - 1) : [];
    const cell = (n) => {
      const ic = NAV_ICONS[n.id];
      return '<button type="button" class="bn' + (n.id === active ? ' on' : '') + '" data-nav="' + esc(n.id) + '"><i>' + (ic ? ic[0] : '•') + '</i><span>' + esc(ic ? ic[1] : n.label) + '</span></button>';
    };
    bot.innerHTML =
      shown.map(cell).join('') +
      (rest.length ? '<button type="button" class="bn' + (rest.some((n) => n.id === active) ? ' on' : '') + '" id="bn-more"><i>☰</i><span>Khác</span></button>' : '');
    const more = document.getElementById('bn-more');
    if (more) {
      more.onclick = () => {
        const m = modal('Chức năng khác', '<div class="more-list">' + rest.map(cell).join('') + '</div>', '', { noFocus: true });
        m.el.querySelectorAll('[data-nav]').forEach((b) => {
          b.addEventListener('click', () => {
            m.close();
            navGo(b.getAttribute('data-nav'));
          });
        });
      };
    }
  }
  [top, bot].forEach((box) => {
    if (!box) return;
    box.querySelectorAll('[data-nav]').forEach((b) => {
      b.onclick = () => navGo(b.getAttribute('data-nav'));
    });
  });
}

function drawNotice() {
  const el = document.getElementById('notice');
  if (!el) return;
  const h = noticeHTML() || '';
  if (el.getAttribute('data-h') !== h) {
    el.setAttribute('data-h', h);
    el.innerHTML = h;
  }
  el.hidden = !h;
}

async function navGo(id) {
  if (view === 'layout' && id !== 'layout' && layoutDirty()) {
    if (!(await confirmBox('Chưa lưu', 'Sơ đồ chưa được lưu. Rời trang và bỏ thay đổi?', 'Rời trang', true))) return;
  }
  go(id);
}

function go(id) {
  view = id;
  curTable = null;
  if (id === 'reports') report.loaded = false;
  if (id === 'stock') {
    const now = new Date();
    stockHist = { from: dstr(new Date(now.getTime() - 6 * 86400000)), to: dstr(now) };
  }
  if (id === 'settings') {
    settingsDraft = null;
    settingsTab = can('settings.manage') ? 'shop' : can('layout.edit') ? 'tables' : 'phone';
  }
  if (id === 'users') {
    staffDraft = null;
    staffTab = 'users';
  }
  render();
  const main = document.getElementById('main');
  if (main) main.scrollTop = 0;
  window.scrollTo(0, 0);
}

// --- render: after every state change and on the timers ---
function render() {
  if (!S) {
    renderLogin();
    return;
  }
  setTimeout(() => syncDisplay(), 0);
  if (!shellBuilt || !document.getElementById('main')) {
    renderShell();
    return;
  }
  notifyTick();
  autoSendWatch();
  apvWatch();
  drawNav();
  drawNotice();
  const sb = document.getElementById('tb-shift');
  if (sb) sb.innerHTML = shiftBadge() || '';
  if (me().mustChange && !IS_REMOTE) forcePwModal();
  updateTopbarInfo();
  const ae = document.activeElement;
  const focusId = ae && ae.id && ae !== document.body ? ae.id : '';
  let caret = null;
  try {
    if (focusId && typeof ae.selectionStart === 'number') caret = [ae.selectionStart, ae.selectionEnd];
  } catch (e) {
    caret = null;
  }
  const main = document.getElementById('main');
  const body = document.body;
  if (view === 'tables' && ui2On()) {
    body.classList.add('ui2');
    if (curTable) renderOrder2(main);
    else renderTables2(main);
  } else {
    body.classList.remove('ui2');
    drawScreen(main);
  }
  if (view !== 'kds') body.classList.remove('kdsfull');
  if (focusId) {
    const el = document.getElementById(focusId);
    if (el && el !== document.activeElement && main.contains(el)) {
      el.focus();
      if (caret) {
        try {
          el.setSelectionRange(caret[0], caret[1]);
        } catch (e) {
          /* not a text field */
        }
      }
    }
  }
}

function drawScreen(main) {
  switch (view) {
    case 'tables':
      if (curTable) renderOrder(main);
      else renderTables(main);
      break;
    case 'reports':
      renderReports(main);
      break;
    case 'dash':
      renderDash(main);
      break;
    case 'kds':
      renderKds(main);
      break;
    case 'crm':
      renderCrm(main);
      break;
    case 'menu':
      renderMenu(main);
      break;
    case 'stock':
      renderStock(main);
      break;
    case 'users':
      renderUsers(main);
      break;
    case 'settings':
      renderSettings(main);
      break;
    case 'layout':
      renderLayout(main);
      break;
    default:
      screenSoon(main, '');
  }
}

// Tells the customer display which table this till shows.
function syncDisplay(thanks) {
  const tableId = view === 'tables' ? curTable || 0 : 0;
  if (tableId === lastDisplay && !thanks) return;
  lastDisplay = tableId;
  api('/api/display/set', { d: DEV, tableId: tableId, thanks: thanks || null }).catch(() => {});
}

// --- the account panel ---
function accountMenu() {
  const u = me();
  const body =
    '<p>Nhóm quyền: <b class="acc-role"></b> · Tên đăng nhập: <b data-notr>' + esc(u.username) + '</b></p>' +
    '<h4>Đổi mật khẩu</h4>' +
    '<label class="f"><span>Mật khẩu hiện tại</span><input type="password" id="ac-old" autocomplete="current-password"></label>' +
    '<label class="f"><span>Mật khẩu mới</span><input type="password" id="ac-new" autocomplete="new-password"></label>' +
    '<div class="row wrap acc-tools">' +
    (MAYCON && !IS_LOCAL ? '<button type="button" class="btn sm" id="ac-server">Đổi máy chủ</button>' : '') +
    '<button type="button" class="btn sm" id="ac-display">🖥 Màn hình khách</button>' +
    '<button type="button" class="btn sm" id="ac-voice">🗣 Giọng đọc</button>' +
    (needShift() ? '<button type="button" class="btn sm" id="ac-shift">💰 Ca thu ngân</button>' : '') +
    (!IS_REMOTE ? '<button type="button" class="btn sm" id="ac-ui">🎨 Đổi giao diện</button>' : '') +
    '</div>';
  const foot =
    '<button type="button" class="btn" id="ac-logout">Đăng xuất</button>' +
    '<button type="button" class="btn primary" id="ac-save">Đổi mật khẩu</button>';
  const m = modal(tr('Tài khoản:') + ' ' + (u.name || ''), body, foot, { noFocus: true });
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  m.el.querySelector('.acc-role').textContent = roleName(u.role);
  const on = (id, f) => {
    const el = m.el.querySelector('#' + id);
    if (el) el.onclick = f;
  };
  on('ac-logout', () => {
    m.close();
    logoutAsk();
  });
  on('ac-server', () => {
    location.href = 'http://localhost:' + encodeURIComponent(MAYCON) + '/setup.html?doi=1';
  });
  on('ac-display', () => {
    m.close();
    displayModal();
  });
  on('ac-voice', () => {
    m.close();
    voiceModal();
  });
  on('ac-shift', () => {
    m.close();
    shiftPanel();
  });
  on('ac-ui', () => {
    m.close();
    uiModal();
  });
  on('ac-save', async () => {
    const oldPw = m.el.querySelector('#ac-old').value;
    const newPw = m.el.querySelector('#ac-new').value;
    const r = await act('user.password', { data: { Old: oldPw, New: newPw } });
    if (r !== null) {
      m.close();
      toast('Đã đổi mật khẩu');
    }
  });
}

// --- package alerts of the time edition ---
function pausedMin(l) {
  let ms = 0;
  (l.pauses || []).forEach((p) => {
    const a = toDate(p.from);
    const b = toDate(p.to);
    if (a && b && b > a) ms += b - a;
  });
  return Math.floor(ms / 60000);
}
function activeMin(l, now) {
  const start = toDate(l.start);
  if (!start) return 0;
  const end = toDate(l.end) || now || new Date();
  if (end < start) return 0;
  return Math.max(0, Math.floor((end - start) / 60000) - pausedMin(l));
}
function runningPkgLines() {
  const out = [];
  ((S && S.orders) || []).forEach((o) => {
    (o.lines || []).forEach((l) => {
      if (l.timed && isZeroTime(l.end) && (l.pkg || 0) > 0) out.push({ o: o, l: l });
    });
  });
  return out;
}
function beep(times) {
  let ctx;
  try {
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return;
    ctx = new AC();
  } catch (e) {
    return;
  }
  for (let i = 0; i < times; i++) {
    const t = ctx.currentTime + i * 0.35;
    const osc = ctx.createOscillator();
    const g = ctx.createGain();
    osc.frequency.value = 880;
    g.gain.setValueAtTime(0.25, t);
    g.gain.exponentialRampToValueAtTime(0.001, t + 0.3);
    osc.connect(g);
    g.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + 0.3);
  }
  setTimeout(() => ctx.close && ctx.close(), times * 350 + 500);
}
function pkgAlerts() {
  if (!S || !TIMED() || IS_REMOTE || !can('order.add')) return;
  const tcfg = (S.settings && S.settings.time) || {};
  const warn = tcfg.warnMin || 5;
  const now = new Date();
  runningPkgLines().forEach((x) => {
    const key = x.o.id + ':' + x.l.id + ':' + x.l.pkg;
    const marks = pkgMarks[key] || (pkgMarks[key] = {});
    const left = x.l.pkg - activeMin(x.l, now);
    const t = tableById(x.o.tableId);
    const name = ((t && t.name) || '') + (x.l.staff ? ' · ' + x.l.staff : '');
    if (left <= 0 && !marks.over) {
      marks.over = marks.warn = true;
      beep(3);
      toast('⏰ ' + name + ': đã hết gói ' + fmtDur(x.l.pkg) + (x.l.pkgEnd === 'stop' ? ' - giờ đã tự dừng' : ' - đang tính tiếp theo phút'), true);
    } else if (left > 0 && left <= warn && !marks.warn) {
      marks.warn = true;
      beep(2);
      toast('⏳ ' + name + ': còn ' + fmtDur(left) + ' là hết gói ' + fmtDur(x.l.pkg));
    }
  });
}

// --- start-up ---
function hasRunningTimed(o) {
  return !!o && (o.lines || []).some((l) => l.timed && isZeroTime(l.end));
}

function startTimers() {
  setInterval(() => {
    if (!TOKEN || !S) return;
    if (IS_REMOTE && (document.hidden || Date.now() - lastPoll < 30000)) return;
    refresh(false);
  }, 2000);
  document.addEventListener('visibilitychange', () => {
    if (IS_REMOTE && TOKEN && S && !document.hidden) refresh(false);
  });
  setInterval(() => processJobs(), 1500);
  let warmStarted = false;
  const warmWait = setInterval(() => {
    if (warmStarted || !S || !S.settings) return;
    warmStarted = true;
    clearInterval(warmWait);
    setTimeout(function warm() {
      let done = true;
      try {
        done = usbWarm() !== false;
      } catch (e) {
        done = true;
      }
      if (!done) setTimeout(warm, 3000);
    }, 4000);
  }, 500);
  setInterval(() => {
    if (S && view === 'tables' && !curTable && !modalOpen()) render();
  }, 30000);
  setInterval(() => {
    if (S && view === 'tables' && curTable && !modalOpen() && hasRunningTimed(orderOf(curTable))) render();
  }, 15000);
  setInterval(pkgAlerts, 15000);
  setInterval(() => {
    if (S && TIMED() && view === 'tables' && !curTable && !modalOpen() && runningPkgLines().length) render();
  }, 10000);
  window.addEventListener('resize', () => {
    if (!S || !shellBuilt) return;
    drawNav();
    if (view === 'tables') {
      const mode = ui2On() + ':' + ui2Narrow();
      if (navNarrow !== null && mode !== navNarrow) render();
      navNarrow = mode;
    }
  });
}

async function startApp() {
  let code = langSaved();
  if (!code) {
    const ci = await connectInfo();
    code = ci.lang || '';
  }
  await initLang(code || 'vi');
  startTimers();
  refresh(true);
}

setupIdentity();
document.addEventListener('DOMContentLoaded', () => startApp());
