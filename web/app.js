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
  return apiAnswer(apiSend(path, body, raw));
}

// Sends a request now; `apiAnswer` reads its answer later. Used alone by the page's first
// requests, which go out while the other scripts still load.
function apiSend(path, body, raw) {
  const sent = TOKEN || '';
  const opt = { method: body === undefined ? 'GET' : 'POST', headers: { 'X-Token': sent }, credentials: 'same-origin' };
  if (body !== undefined) {
    if (raw) opt.body = body;
    else {
      opt.headers['Content-Type'] = 'application/json';
      opt.body = JSON.stringify(body);
    }
  }
  const req = { path: path, sent: sent, sentAt: Date.now(), res: fetch(path, opt) };
  // The body is read as soon as it arrives, so the answer waits ready for whoever takes it.
  req.text = req.res.then((res) => res.text());
  // A failure is reported by apiAnswer, not as a rejection nobody waited for yet.
  req.text.catch(() => {});
  return req;
}

async function apiAnswer(req) {
  let res;
  try {
    res = await req.res;
  } catch (e) {
    throw new Error('Mất kết nối tới máy chủ');
  }
  clockFromReply(res, req.sentAt);
  let j = {};
  try {
    const t = await req.text;
    const v = t ? JSON.parse(t) : {};
    if (v !== null && typeof v === 'object') j = v;
  } catch (e) {
    j = {};
  }
  if (res.status === 401 && req.path.split('?')[0] !== '/api/login') {
    // Only the session this request went out with has ended: a late answer to a request of an
    // account that logged out already leaves alone the next one typing in or logged in.
    if (req.sent && req.sent === TOKEN) logoutLocal();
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
// The server's time: timed charges follow the server's clock, not this device's.
var clockSkew = 0; // milliseconds the server's clock is ahead of this browser's
function serverNow() {
  return new Date(Date.now() + clockSkew);
}
function clockFromReply() {}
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
// The customer picker and the guest and booking marks of a table (the customers feature).
function custPick() {
  return Promise.resolve(null);
}
function guestBadge() {
  return '';
}
function tableBooking() {
  return null;
}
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
function segClock(t) {
  return /^\d{1,2}:\d{2}/.test(String(t || '')) ? String(t) : fmtHM(t);
}
function tkSeg(s) {
  let out = segClock(s.from) + '-' + segClock(s.to) + ' ' + fmtDur(s.min) + ' ' + (s.label ? s.label : 'x ' + money(s.price));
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

// The hidden frame pages print through, made on the first print: a frame costs the start
// page a document of its own before the tables can be drawn.
function printFrame() {
  let f = document.getElementById('print-frame');
  if (f) return f;
  f = document.createElement('iframe');
  f.id = 'print-frame';
  f.className = 'print-frame';
  f.setAttribute('aria-hidden', 'true');
  f.tabIndex = -1;
  document.body.appendChild(f);
  return f;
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
  const frame = printFrame();
  if (!frame.contentWindow) throw new Error('Không có khung in trên trang này');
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

// --- direct printing: the ticket picture as ESC/POS, to the printer its station names ---

// The program on this PC (the local agent): the page's own origin on this PC, else the port
// the window address handed over once; '' when neither.
function launcherBase() {
  if (IS_LOCAL) return location.origin;
  return MAYCON ? 'http://localhost:' + MAYCON : '';
}

// The 1-bit picture: a dot is black when 0.3 R + 0.59 G + 0.11 B is below 150; rows of
// (width + 7) / 8 bytes, the leftmost dot in the top bit.
function monoBits(img) {
  const w = img.width;
  const h = img.height;
  const bpr = (w + 7) >> 3;
  const d = img.data;
  const bits = new Uint8Array(bpr * h);
  let i = 0;
  for (let y = 0; y < h; y++) {
    const row = y * bpr;
    for (let x = 0; x < w; x++, i += 4) {
      if (30 * d[i] + 59 * d[i + 1] + 11 * d[i + 2] < 15000) bits[row + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return { w: w, h: h, bpr: bpr, bits: bits };
}

function canvasImage(canvas) {
  return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
}

// Bytes gathered in pieces and joined once.
function EscOut() {
  this.parts = [];
  this.size = 0;
}
EscOut.prototype.push = function (bytes) {
  this.parts.push(bytes);
  this.size += bytes.length;
};
EscOut.prototype.bytes = function () {
  const out = new Uint8Array(this.size);
  let at = 0;
  for (const p of this.parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};

function escBlank(m, top, rows) {
  const b = m.bits;
  for (let i = top * m.bpr, e = (top + rows) * m.bpr; i < e; i++) if (b[i]) return false;
  return true;
}
function escRaster(out, m, top, rows) {
  out.push([0x1d, 0x76, 0x30, 0x00, m.bpr & 255, m.bpr >> 8, rows & 255, rows >> 8]);
  out.push(m.bits.subarray(top * m.bpr, (top + rows) * m.bpr));
}
function escFeed(out, dots) {
  for (; dots > 0; dots -= 255) out.push([0x1b, 0x4a, Math.min(255, dots)]);
}
// Flow "thin": bands of 24 rows; blank bands become paper feed.
function escThin(out, m) {
  let feed = 0;
  for (let top = 0; top < m.h; top += 24) {
    const rows = Math.min(24, m.h - top);
    if (escBlank(m, top, rows)) {
      feed += rows;
      continue;
    }
    escFeed(out, feed);
    feed = 0;
    escRaster(out, m, top, rows);
  }
  escFeed(out, feed);
}
// Flow "line": ESC * 24-dot columns per band of 24 rows, as older drivers print.
function escColumns(out, m) {
  out.push([0x1b, 0x33, 0x00]);
  let feed = 0;
  for (let top = 0; top < m.h; top += 24) {
    const rows = Math.min(24, m.h - top);
    if (escBlank(m, top, rows)) {
      feed += 24;
      continue;
    }
    escFeed(out, feed);
    feed = 0;
    const cols = new Uint8Array(5 + 3 * m.w);
    cols.set([0x1b, 0x2a, 0x21, m.w & 255, m.w >> 8]);
    for (let r = 0; r < rows; r++) {
      const row = (top + r) * m.bpr;
      const at = 5 + (r >> 3);
      const bit = 0x80 >> (r & 7);
      for (let x = 0; x < m.w; x++) if (m.bits[row + (x >> 3)] & (0x80 >> (x & 7))) cols[at + 3 * x] |= bit;
    }
    out.push(cols);
    out.push([0x1b, 0x4a, 0x18]);
  }
  escFeed(out, feed);
  out.push([0x1b, 0x32]);
}

// The ESC/POS bytes of a picture ({width, height, data} as a canvas gives them) in a flow.
function escposImage(img, flow) {
  const m = monoBits(img);
  const out = new EscOut();
  out.push([0x1b, 0x40, 0x1b, 0x61, 0x00]);
  if (flow === 'thin') escThin(out, m);
  else if (flow === 'line') escColumns(out, m);
  else {
    const band = flow === 'one' ? 4000 : 200;
    for (let top = 0; top < m.h; top += band) escRaster(out, m, top, Math.min(band, m.h - top));
  }
  out.push([0x1b, 0x64, 0x04, 0x1d, 0x56, 0x42, 0x00]);
  return out.bytes();
}

function escposBytes(canvas, flow) {
  return escposImage(canvasImage(canvas), flow || '');
}

function b64bytes(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

// A network printer, through the server: raw bytes in the printer's flow, else the bitmap
// the server frames itself.
async function lanPrint(canvas, prn) {
  const port = +prn.port || 9100;
  if (prn.flow) return api('/api/rawprint', { ip: prn.ip || '', port: port, raw: b64bytes(escposBytes(canvas, prn.flow)) });
  const m = monoBits(canvasImage(canvas));
  return api('/api/rawprint', { ip: prn.ip || '', port: port, width: m.w, height: m.h, bits: b64bytes(m.bits) });
}

// A printer of this PC (print-server queue, USB, serial port), through the local agent.
async function localDevPrint(prn, bytes) {
  const base = launcherBase();
  if (!base) throw new Error('In USB/COM/máy in Windows cần mở phần mềm bằng file .exe trên máy này');
  let res;
  try {
    res = await fetch(base + '/api/local/print', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ mode: prn.mode, addr: prn.addr || '', baud: +prn.baud || 0, data: b64bytes(bytes) }),
    });
  } catch (e) {
    throw new Error('Không gọi được phần mềm trên máy này (mở lại file .exe)');
  }
  if (res.ok) return;
  let j = null;
  try {
    j = await res.json();
  } catch (e) {
    j = null;
  }
  throw new Error((j && j.error) || 'Lỗi in');
}

// One command to the Android wrapper's device channel; its answer as text.
function androidDev(cmd) {
  try {
    const a = window.prompt('__brovi_dev__', cmd);
    return a == null ? 'err:Ứng dụng chưa hỗ trợ (cập nhật bản APK mới)' : String(a);
  } catch (e) {
    return 'err:' + errText(e);
  }
}

// USB devices the wrapper sees: {name, vp (vendor:product, lower case), prod}; null when it
// cannot list them.
function usbDevices() {
  const a = androidDev('usblist');
  if (a.indexOf('err:') === 0) return null;
  const out = [];
  for (const line of a.split('\n')) {
    if (!line.trim()) continue;
    const p = line.split('|');
    out.push({ name: p[0] || '', vp: (p[1] || '').toLowerCase(), prod: p[2] || '' });
  }
  return out;
}

// The device name to print on now: Android renames a printer that is plugged in again, so a
// printer may be stored by its codes ("0fe6:811e").
function usbResolve(addr) {
  const list = usbDevices();
  if (!list) return addr || '';
  if (!addr) return '';
  if (list.some((d) => d.name === addr)) return addr;
  if (/^[0-9a-f]+:[0-9a-f]+$/i.test(addr)) {
    const d = list.find((x) => x.vp === addr.toLowerCase());
    return d ? d.name : addr;
  }
  return list.length === 1 ? list[0].name : '';
}

// Asks once a second, at most 60 times, whether the app may use the USB device.
async function usbPermWait(name) {
  for (let i = 0; i < 60; i++) {
    await printPause(1000);
    if (androidDev('usbhas\n' + name) === '1') return true;
  }
  return false;
}

async function androidRawPrint(mode, addr, bytes) {
  if (mode === 'usb') addr = usbResolve(addr);
  const cmd = mode + '\n' + addr + '\n' + b64bytes(bytes);
  const start = Date.now();
  let perm = false;
  let ans = androidDev(cmd);
  while (ans === 'busy' || ans === 'perm') {
    if (Date.now() - start > 60000) throw new Error(perm ? 'Chưa cho phép dùng máy in USB' : 'Máy in đang bận');
    if (ans === 'busy') {
      await printPause(500);
    } else {
      perm = true;
      toast('Bấm "Cho phép" (OK) để ứng dụng dùng máy in USB');
      if (!(await usbPermWait(addr))) throw new Error('Chưa cho phép dùng máy in USB');
    }
    ans = androidDev(cmd);
  }
  if (ans.indexOf('err:') === 0) throw new Error(ans.slice(4));
  for (;;) {
    await printPause(400);
    const st = androidDev('status');
    if (st === 'ok') return;
    if (st.indexOf('err:') === 0) throw new Error(st.slice(4));
    if (Date.now() - start > 90000) throw new Error('Máy in không phản hồi');
  }
}

// Prints a ticket picture on the printer of its station, by the printer's kind; a printer
// of the browser's kind, or of none known, prints through the browser.
async function devicePrint(canvas, prn, paper) {
  const mode = prn.mode || 'browser';
  const bytes = () => escposBytes(canvas, prn.flow || '');
  if (mode === 'lan') return lanPrint(canvas, prn);
  if (mode === 'sunmi') {
    if (!IS_ANDROID) throw new Error('Máy in Sunmi chỉ in được từ ứng dụng Android cài trên chính máy Sunmi');
    return androidRawPrint('sunmi', '-', bytes());
  }
  if (mode === 'bt' || (mode === 'usb' && IS_ANDROID)) {
    if (!IS_ANDROID) throw new Error('"Bluetooth (Android)" chỉ dùng trên ứng dụng Android. Trên Windows chọn "Bluetooth / cổng COM".');
    return androidRawPrint(mode, prn.addr || '', bytes());
  }
  if (mode === 'win' || mode === 'usb' || mode === 'com') {
    if (IS_ANDROID) throw new Error('Kiểu máy in này chỉ dùng trên Windows. Trên Android chọn "Bluetooth" hoặc "USB trực tiếp".');
    return localDevPrint(prn, bytes());
  }
  return browserPrint(canvas, paper);
}

// Once per page load inside the Android app: asks for the use of the configured USB
// printers, so the first ticket does not wait for the question. False until the state is in.
var USBWARMED = false;
function usbWarm() {
  if (!IS_ANDROID || USBWARMED) return true;
  if (!S || !S.settings) return false;
  USBWARMED = true;
  const st = S.settings;
  const prns = [st.billPrinter || {}].concat(st.kitchens || []);
  (async () => {
    const seen = {};
    for (const p of prns) {
      if (p.mode !== 'usb') continue;
      const name = usbResolve(p.addr || '');
      if (!name || seen[name]) continue;
      seen[name] = 1;
      if (androidDev('usbhas\n' + name) === '1') continue;
      if (androidDev('usb\n' + name + '\n') !== 'perm') continue;
      toast('Bấm "OK" để cho phép dùng máy in USB (tick "Luôn dùng" để không hỏi lại)');
      await usbPermWait(name);
    }
  })();
  return true;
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
// --- the customer display, opened through the program on this PC ---
function displayButtons() {
  if (!launcherBase()) return '<p class="note">Mở phần mềm bằng file .exe để dùng chức năng này.</p>';
  return (
    '<div class="row wrap dp-btns">' +
    '<button type="button" class="btn primary" data-disp="1">🖥 Mở màn hình khách</button>' +
    '<button type="button" class="btn" data-disp="0" data-auto="1">Tự mở khi khởi động</button>' +
    '<button type="button" class="btn" data-disp="0" data-auto="0">Tắt tự mở</button>' +
    '</div>'
  );
}
function displayPageURL() {
  return '/khach.html?d=' + encodeURIComponent(DEV);
}
// Opens the display, or stores whether it opens at start (auto given), in a small window of
// the program's own launcher; without the program it opens the display page in a tab.
function openDisplay(open, auto) {
  const base = launcherBase();
  if (!base) {
    if (open) window.open(displayPageURL(), '_blank');
    return;
  }
  let q = '?open=' + (open ? '1' : '0');
  if (auto !== undefined) q += '&auto=' + (auto ? '1' : '0');
  window.open(base + '/mo-man-hinh-khach' + q, 'brovi-launcher', 'width=420,height=220');
}
// The buttons may sit in the dialog or in the settings' display tab: one listener serves both.
document.addEventListener('click', (e) => {
  const b = e.target && e.target.closest ? e.target.closest('[data-disp]') : null;
  if (!b) return;
  const auto = b.getAttribute('data-auto');
  openDisplay(b.getAttribute('data-disp') === '1', auto === null ? undefined : auto === '1');
});
function displayModal() {
  let h =
    '<p>Màn hình khách là màn hình thứ hai quay về phía khách: hiện các món, tổng tiền và mã QR chuyển khoản của bàn đang mở trên máy này, lời cảm ơn sau khi thanh toán, và ảnh trình chiếu khi chưa có khách.</p>';
  if (IS_PC || IS_LOCAL) h += displayButtons();
  h += '<div class="row wrap"><button type="button" class="btn" id="dm-tab">Mở trong cửa sổ mới</button></div>';
  const m = modal('Màn hình khách', h, '<button type="button" class="btn" data-close>Đóng</button>');
  m.el.querySelector('#dm-tab').onclick = () => window.open(displayPageURL(), '_blank');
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
// The kitchens the settings name, and a labelled checkbox: both the sales screens and the
// back office draw them.
function kitchens() {
  return (S.settings || {}).kitchens || [];
}
function chk(id, on, label) {
  return '<label class="chk"><input type="checkbox" id="' + id + '"' + (on ? ' checked' : '') + '> <span>' + label + '</span></label>';
}

// --- the back office's scripts, loaded on first use ---
// A till draws its tables without parsing the menu, stock, staff, settings, template and floor
// plan screens; they load when one of them is first opened, or a moment after the first screen.
var BACK_OFFICE = ['menu', 'pricing', 'stock', 'staff', 'settings', 'tpl', 'layout'];
var APP_SRC = (document.currentScript && document.currentScript.getAttribute('src')) || 'app.c.js';
var backOfficeScripts = {}; // name -> promise of its script, forgotten when it fails
function backOffice() {
  return Promise.all(BACK_OFFICE.map(loadBackOfficeScript));
}
function loadBackOfficeScript(name) {
  if (!backOfficeScripts[name]) {
    backOfficeScripts[name] = new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = APP_SRC.replace(/^app\./, name + '.');
      s.async = false; // run in the listed order, as the start page's own scripts do
      s.onload = () => resolve();
      s.onerror = () => {
        delete backOfficeScripts[name];
        s.remove();
        reject(new Error('Không tải được màn hình này, hãy kiểm tra kết nối rồi thử lại'));
      };
      document.body.appendChild(s);
    });
  }
  return backOfficeScripts[name];
}
// Draws a back-office screen whose script is still loading: a note, then the screen itself
// once loaded (if the till is still on it), or the reason with a way to try again.
function backOfficeScreen(main) {
  const want = view;
  main.innerHTML = '<div class="card soon"><p class="muted">Đang tải...</p></div>';
  backOffice().then(
    () => view === want && render(),
    (e) => {
      if (view !== want) return;
      main.innerHTML = '<div class="card soon"><p class="err">' + esc(errText(e)) + '</p><button type="button" class="btn" id="bo-retry">Thử lại</button></div>';
      main.querySelector('#bo-retry').onclick = () => render();
    }
  );
}
// --- bill totals as the server reckons them (what the screens show before the server prints) ---

// The charge of a timed line; the time-billing screens give the running charge.
function timedAmount() {
  return 0;
}
function lineAmt(l, now) {
  return l.timed ? timedAmount(l, now) : roundHalfAway((Number(l.price) || 0) * (Number(l.qty) || 0));
}
function lineDiscOf(l, amount) {
  let d = 0;
  if (l.discType === 'pct') d = roundHalfAway((amount * (Number(l.discValue) || 0)) / 100);
  else if (l.discType === 'amt') d = roundHalfAway(Number(l.discValue) || 0);
  return Math.max(0, Math.min(d, amount));
}
function discLabel(type, value) {
  if (type === 'pct') return (Number(value) || 0) + '%';
  if (type === 'amt') return '-' + money(value);
  return '';
}
function vatRateOf(l) {
  const st = (S && S.settings) || {};
  const it = itemById(l.itemId);
  const cat = it ? ((S && S.categories) || []).find((c) => c.id === it.catId) : null;
  return cat && cat.vatRate !== undefined && cat.vatRate !== null ? Number(cat.vatRate) : Number(st.vatPercent) || 0;
}
function infoOf(tableId) {
  return (S && S.orderInfo && S.orderInfo[tableId]) || {};
}

// The totals of an open order at `now`: every member the server's totals have, plus the order
// discount alone, the money already received on the order and its member customer.
function totals(o, now) {
  const st = (S && S.settings) || {};
  const at = toDate(now) || serverNow();
  const lines = (o && o.lines) || [];
  const t = { subtotal: 0, discount: 0, service: 0, vat: 0, total: 0, lineDisc: 0, sur: 0, promo: 0, promos: [], surName: '', vatLines: [] };
  const net = lines.map((l) => {
    const a = lineAmt(l, at);
    const d = lineDiscOf(l, a);
    t.subtotal += a;
    t.lineDisc += d;
    return a - d;
  });
  const base = t.subtotal - t.lineDisc;
  const info = o ? infoOf(o.tableId) : {};
  if (o && !o.noPromo && Array.isArray(info.promos)) {
    t.promos = info.promos;
    t.promo = Math.min(
      Math.max(0, base),
      info.promos.reduce((s, p) => s + (Number(p.amount) || 0), 0)
    );
  }
  let c = base - t.promo;
  let od = o && o.discountType === 'pct' ? roundHalfAway((c * (Number(o.discountValue) || 0)) / 100) : roundHalfAway(Number(o && o.discountValue) || 0);
  od = Math.max(0, Math.min(od, c));
  t.discount = t.lineDisc + od;
  c -= od;
  if (st.serviceOn && st.servicePct > 0) t.service = roundHalfAway((st.servicePct * c) / 100);
  const surBy = {};
  const addTo = (m, r, v) => (m[r] = (m[r] || 0) + v);
  lines.forEach((l) => {
    if (l.holLine && l.hol > 0 && !l.timed) {
      const h = roundHalfAway(l.hol * l.qty);
      t.sur += h;
      addTo(surBy, vatRateOf(l), h);
      if (!t.surName) t.surName = l.holName || '';
    }
  });
  if (TIMED()) {
    let minSpend = 0;
    lines.forEach((l) => {
      if (l.timed && l.room && l.rate) minSpend = Math.max(minSpend, Number(l.rate.minSpend) || 0);
    });
    if (minSpend > 0 && c < minSpend) {
      const top = minSpend - c;
      t.sur += top;
      addTo(surBy, Number(st.vatPercent) || 0, top);
      t.surName = t.surName ? t.surName + ' + bù tối thiểu' : 'bù chi tiêu tối thiểu ' + money(minSpend);
    }
  }
  if (st.vatOn && base + t.sur > 0) {
    const tax = {};
    lines.forEach((l, i) => addTo(tax, vatRateOf(l), net[i]));
    Object.keys(tax).forEach((r) => {
      if (base > 0) tax[r] -= roundHalfAway(((od + t.promo) * tax[r]) / base);
    });
    Object.keys(surBy).forEach((r) => addTo(tax, r, surBy[r]));
    if (t.service) addTo(tax, st.serviceVat !== undefined && st.serviceVat !== null ? Number(st.serviceVat) : Number(st.vatPercent) || 0, t.service);
    Object.keys(tax)
      .map(Number)
      .sort((a, b) => b - a)
      .forEach((r) => {
        if (r <= 0 || tax[r] < 1) return;
        const amount = roundHalfAway((tax[r] * r) / 100);
        t.vatLines.push({ rate: r, base: tax[r], amount: amount, label: 'VAT ' + r + '%' });
        t.vat += amount;
      });
  }
  t.total = t.subtotal + t.service + t.sur + t.vat - t.discount - t.promo;
  t.orderDisc = od;
  t.paid = ((o && o.paid) || []).reduce((s, p) => s + (Number(p.amount) || 0), 0);
  t.cust = info.cust || null;
  return t;
}

// --- the table map ---
var tableFilter = 'all'; // "all", "busy" or "free"
var autoSends = {}; // table id -> timer of the automatic send to the kitchen
var lastOpen = 0; // the table the last redraw showed

// A name typed by staff, shown as it is (never markup, never translated).
function nameHTML(s) {
  return '<span data-notr>' + esc(s) + '</span>';
}
// An item's or category's name in the page language when the shop translated it.
function nameOf(x) {
  return (x && x.names && x.names[LANG]) || (x && x.name) || '';
}
function unsentLines(o) {
  return ((o && o.lines) || []).filter((l) => !l.timed && l.qty > (l.sent || 0) + 1e-9);
}
function minutesSince(t) {
  const d = toDate(t);
  return d ? Math.max(0, Math.round((serverNow().getTime() - d.getTime()) / 60000)) : 0;
}
function sinceText(m) {
  return m < 60 ? m + ' phút' : Math.floor(m / 60) + 'g' + two(m % 60);
}

// What a table's cell shows: its look and its lines of text (markup).
function tableCell(t) {
  const o = orderOf(t.id);
  const rows = [];
  if (!o) {
    const b = tableBooking(t.id);
    if (TIMED() && t.dirty) return { cls: 'dirty', rows: ['<b>🧹 Đang dọn</b>', '<small>Bấm khi dọn xong</small>'] };
    rows.push('<span>Trống</span>' + (t.seats ? ' · <span>' + t.seats + ' ghế</span>' : ''));
    if (b) rows.push('<small>📅 ' + fmtHM(b.time) + ' ' + nameHTML(b.name || '') + (b.guests ? ' · ' + b.guests + 'k' : '') + '</small>');
    return { cls: b ? 'free booked' : 'free', rows: rows };
  }
  if (!(o.lines || []).length) {
    rows.push('<b>0</b>');
    rows.push('<small>' + fmtHM(o.openedAt) + ' · <span>đang mở, chưa gọi món</span></small>');
    return { cls: 'busy', rows: rows };
  }
  const tot = totals(o).total;
  const pending = unsentLines(o).length > 0;
  rows.push('<b>' + money(tot) + '</b>');
  rows.push('<small>' + fmtHM(o.openedAt) + ' · ' + sinceText(minutesSince(o.openedAt)) + (pending ? ' · <span>chưa gửi bếp</span>' : '') + '</small>');
  if (o.billTotal > 0) rows.push('<small>' + (o.billTotal === tot ? '🧾 Đã in tạm tính' : '🧾 Tạm tính cũ - đã đổi món') + '</small>');
  return { cls: pending ? 'pending' : o.billTotal > 0 && o.billTotal === tot ? 'billed' : 'busy', rows: rows };
}

function tableBtn(t, style) {
  const c = tableCell(t);
  return (
    '<button type="button" class="tcell ' + c.cls + (t.shape === 'round' ? ' round' : '') + '" data-t="' + t.id + '"' + (style ? ' style="' + style + '"' : '') + '>' +
    (guestBadge(t.id) || '') +
    '<span class="tn" data-notr>' + esc(t.name) + '</span>' +
    c.rows.map((r) => '<span class="tr">' + r + '</span>').join('') +
    '</button>'
  );
}

function tableMode() {
  const m = lsGet('qdm_tmode');
  if (m === 'plan' || m === 'grid') return m;
  return window.innerWidth >= 1100 ? 'plan' : 'grid';
}

function tablePasses(t) {
  const busy = !!orderOf(t.id);
  return tableFilter === 'all' || (tableFilter === 'busy' ? busy : !busy);
}

function areaPlan(a, tables) {
  let k = 0;
  const pct = (v, of) => (v / of) * 100 + '%';
  const cells = tables.map((t) => {
    let x = t.x;
    let y = t.y;
    let w = t.w;
    let h = t.h;
    if (!(w > 0 && h > 0)) {
      x = 30 + (k % 7) * 138;
      y = Math.min(30 + Math.floor(k / 7) * 135, 625 - 100);
      w = t.shape === 'rect' ? 128 : 100;
      h = 100;
      k++;
    }
    return tableBtn(t, 'left:' + pct(x, 1000) + ';top:' + pct(y, 625) + ';width:' + pct(w, 1000) + ';height:' + pct(h, 625));
  });
  const decor = (a.decor || []).map(
    (d) =>
      '<div class="decor ' + esc(d.kind) + '" style="left:' + pct(d.x, 1000) + ';top:' + pct(d.y, 625) + ';width:' + pct(d.w, 1000) + ';height:' + pct(d.h, 625) + '" data-notr>' + esc(d.label) + '</div>'
  );
  return '<div class="plan">' + decor.join('') + cells.join('') + '</div>';
}

function renderTables(main) {
  curTable = null;
  const mode = tableMode();
  const areas = myAreas();
  const mine = ((S && S.tables) || []).filter((t) => myAreaOK(t.areaId));
  const busyN = mine.filter((t) => orderOf(t.id)).length;
  let h = '<div class="tmap">';
  if (can('report.today') && S.today) {
    h +=
      '<div class="stats">' +
      '<div class="stat"><small>Doanh thu hôm nay</small><b>' + money(S.today.revenue) + '</b></div>' +
      '<div class="stat"><small>Hóa đơn hôm nay</small><b>' + (S.today.count || 0) + '</b></div>' +
      '<div class="stat"><small>Bàn đang phục vụ</small><b>' + busyN + ' / ' + mine.length + '</b></div>' +
      '</div>';
  }
  h += '<div class="row wrap tabs">';
  h += '<button type="button" class="chip' + (!areaFilter ? ' on' : '') + '" data-area="0">Tất cả</button>';
  areas.forEach((a) => (h += '<button type="button" class="chip' + (areaFilter === a.id ? ' on' : '') + '" data-area="' + a.id + '" data-notr>' + esc(a.name) + '</button>'));
  h += '</div><div class="row wrap tabs">';
  [
    ['all', 'Tất cả', mine.length],
    ['busy', '● Đang phục vụ', busyN],
    ['free', '○ Trống', mine.length - busyN],
  ].forEach((f) => (h += '<button type="button" class="chip' + (tableFilter === f[0] ? ' on' : '') + '" data-filter="' + f[0] + '"><span>' + f[1] + '</span> (' + f[2] + ')</button>'));
  h += '<span class="grow"></span>';
  h += '<button type="button" class="chip' + (mode === 'plan' ? ' on' : '') + '" data-mode="plan">▦ Sơ đồ</button>';
  h += '<button type="button" class="chip' + (mode === 'grid' ? ' on' : '') + '" data-mode="grid">☰ Lưới</button>';
  h += '</div><div class="legend">';
  [
    ['free', 'Trống'],
    ['busy', 'Đang phục vụ'],
    ['pending', 'Có món chưa gửi bếp'],
    ['billed', 'Đã in tạm tính'],
  ].forEach((l) => (h += '<span class="lg ' + l[0] + '"><i></i><span>' + l[1] + '</span></span>'));
  h += '</div>';
  areas
    .filter((a) => !areaFilter || a.id === areaFilter)
    .forEach((a) => {
      const ts = mine.filter((t) => t.areaId === a.id && tablePasses(t));
      if (!ts.length && !(a.decor || []).length) return;
      h += '<section class="area"><h3 data-notr>' + esc(a.name) + '</h3>';
      h += mode === 'plan' ? areaPlan(a, ts) : '<div class="tgrid">' + ts.map((t) => tableBtn(t)).join('') + '</div>';
      h += '</section>';
    });
  h += '</div>';
  main.innerHTML = h;
  main.querySelectorAll('[data-area]').forEach((b) => (b.onclick = () => ((areaFilter = +b.getAttribute('data-area')), render())));
  main.querySelectorAll('[data-filter]').forEach((b) => (b.onclick = () => ((tableFilter = b.getAttribute('data-filter')), render())));
  main.querySelectorAll('[data-mode]').forEach((b) => (b.onclick = () => (lsSet('qdm_tmode', b.getAttribute('data-mode')), render())));
  main.querySelectorAll('[data-t]').forEach((b) => (b.onclick = () => openTable(+b.getAttribute('data-t'))));
}

// Hooks of the time-billing screens: the opening and cleaning dialogs of a free room.
function timeOpenModal() {
  return false;
}
function cleanModal() {
  return false;
}

function openTable(id) {
  const t = tableById(id);
  if (!t) return;
  const o = orderOf(id);
  if (IS_REMOTE && !o) {
    toast(t.name + ' ' + tr('đang trống'));
    return;
  }
  if (TIMED() && !o && can('order.add') && !IS_REMOTE) {
    if (t.dirty ? cleanModal(t) : timeOpenModal(t)) return;
  }
  curTable = id;
  search = '';
  showOrder = false;
  clearAutoSend(id);
  render();
}

// --- the automatic send to the kitchen ---
function clearAutoSend(id) {
  if (autoSends[id]) {
    clearTimeout(autoSends[id]);
    delete autoSends[id];
  }
}
function autoSendWatch() {
  const open = view === 'tables' && curTable ? curTable : 0;
  const left = lastOpen;
  lastOpen = open;
  if (!left || left === open || !S) return;
  const sec = Number((S.settings || {}).autoSendSec) || 0;
  if (sec <= 0 || !can('order.send') || IS_REMOTE || autoSends[left]) return;
  if (!unsentLines(orderOf(left)).length) return;
  const t = tableById(left);
  const name = t ? t.name : '';
  toast(tr('Tự gửi bếp') + ' ' + name + ' ' + tr('sau') + ' ' + sec + ' ' + tr('giây'));
  autoSends[left] = setTimeout(async () => {
    delete autoSends[left];
    if (view === 'tables' && curTable === left) return;
    if (!unsentLines(orderOf(left)).length) return;
    const r = await act('order.send', { tableId: left });
    if (r !== null) toast(name + ': ' + tr((S.settings || {}).autoPrintKitchen ? 'đã tự gửi bếp, đang in phiếu' : 'đã tự gửi bếp'));
  }, sec * 1000);
}

// --- item search: accents, case and "đ" ignored; initials, word beginnings and codes count ---
function foldVN(s) {
  return String(s || '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[đĐ]/g, 'd')
    .toLowerCase();
}
function wordsOf(s) {
  return foldVN(s)
    .split(/[^a-z0-9]+/)
    .filter((w) => w);
}
function nameScore(name, q, qs, qw) {
  const n = foldVN(name);
  const ws = wordsOf(name);
  const ini = ws.map((w) => w[0]).join('');
  const long = qs.length >= 2;
  if (n.indexOf(q) === 0) return 90;
  if (long && ini === qs) return 85;
  if (long && ini.indexOf(qs) === 0) return 70;
  if (n.indexOf(q) >= 0) return 60;
  if (qw.length > 1 && qw.every((w) => ws.some((x) => x.indexOf(w) === 0))) return 50;
  if (long && ini.indexOf(qs) >= 0) return 40;
  return 0;
}
function itemScore(it, query) {
  const q = foldVN(query).trim();
  if (!q) return 1;
  const qs = q.replace(/\s+/g, '');
  const qw = wordsOf(q);
  const code = foldVN(it.code || '');
  if (code && code === qs) return 100;
  let best = nameScore(it.name, q, qs, qw);
  Object.keys(it.names || {}).forEach((k) => (best = Math.max(best, nameScore(it.names[k], q, qs, qw))));
  if (!best && code && code.indexOf(qs) >= 0) best = 30;
  return best;
}
// The menu's items shown for a category and a search, best first, then in menu order.
function menuItems(cat, query) {
  return rankItems(((S && S.items) || []).filter((it) => it.active !== false && (!it.timed || TIMED()) && (!cat || it.catId === cat)), query);
}
// Items matching a search, best first, then in their own order; all of them without a search.
function rankItems(items, query) {
  if (!String(query || '').trim()) return items;
  return items
    .map((it, i) => ({ it: it, i: i, s: itemScore(it, query) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.it);
}

// --- the ordering screen ---
function curOrder() {
  return orderOf(curTable);
}
function lineById(o, id) {
  return ((o && o.lines) || []).find((l) => l.id === id) || null;
}
function tableWord() {
  return termTable().toLowerCase();
}
function itemCount(o) {
  return ((o && o.lines) || []).reduce((s, l) => s + (l.timed ? 1 : l.qty), 0);
}

function menuCardsHTML(t) {
  const st = S.settings || {};
  const o = orderOf(t.id);
  const items = menuItems(catFilter, search);
  const pics = st.showItemImages && items.some((it) => it.image);
  if (!items.length) return '<p class="muted">Không tìm thấy món</p>';
  return items
    .map((it) => {
      const inOrder = ((o && o.lines) || []).filter((l) => l.itemId === it.id).reduce((s, l) => s + (l.timed ? 1 : l.qty), 0);
      const sizes = (it.sizes || []).map((s) => s.name).join(' · ');
      const nm = nameOf(it);
      return (
        '<button type="button" class="icard' + (pics ? ' pic' : '') + '" data-item="' + it.id + '">' +
        (inOrder ? '<span class="qbadge">' + qtyFmt(inOrder) + '</span>' : '') +
        (pics ? (it.image ? '<img src="/media/' + encodeURIComponent(it.image) + '" alt="" loading="lazy">' : '<span class="ph" data-notr>' + esc(Array.from(nm)[0] || '') + '</span>') : '') +
        '<span class="in" data-notr>' + esc(nm) + '</span>' +
        (it.code ? '<small class="ic" data-notr>' + esc(it.code) + '</small>' : '') +
        '<span class="ip">' + priceText(it, t.areaId) + (it.unit ? '<small data-notr>/' + esc(it.unit) + '</small>' : '') + '</span>' +
        (sizes ? '<small class="is" data-notr>' + esc(sizes) + '</small>' : '') +
        '</button>'
      );
    })
    .join('');
}

function lineHTML(l, o) {
  const amount = lineAmt(l, new Date());
  const d = lineDiscOf(l, amount);
  const unsent = l.qty - (l.sent || 0);
  const kit = kNames(l.stations);
  const lbl = discLabel(l.discType, l.discValue);
  return (
    '<div class="oline' + (unsent > 1e-9 ? ' unsent' : '') + '" data-line="' + l.id + '">' +
    '<div class="ol-main">' +
    '<button type="button" class="ol-name link" data-act="line"><span data-notr>' + esc(l.name) + '</span></button>' +
    '<small class="ol-state">' + (unsent > 1e-9 ? '<span>chưa gửi</span> ' + qtyFmt(unsent) : '<span>đã gửi</span>' + (kit.length ? ' · ' + nameHTML(kit.join(', ')) : '')) + '</small>' +
    '<button type="button" class="ol-price link" data-act="price"' + (can('order.price') ? '' : ' disabled') + '>' + money(l.price) + (can('order.price') ? ' ✎' : '') + '</button>' +
    '<button type="button" class="ol-note link" data-act="line">' + (l.note ? nameHTML(l.note) : '<span class="muted">✎ ghi chú cho bếp...</span>') + '</button>' +
    (lbl && d ? '<small class="ol-disc"><span>Giảm</span> <span data-notr>' + esc(lbl) + '</span>: -' + money(d) + '</small>' : '') +
    '</div>' +
    '<div class="ol-qty"><button type="button" class="btn sm" data-act="minus">−</button>' +
    '<button type="button" class="qty" data-act="pad">' + qtyFmt(l.qty) + '</button>' +
    '<button type="button" class="btn sm" data-act="plus">+</button></div>' +
    '<div class="ol-amt">' + (d ? '<s>' + money(amount) + '</s><b>' + money(amount - d) + '</b>' : '<b>' + money(amount) + '</b>') + '</div>' +
    '</div>'
  );
}

function totalsHTML(o) {
  const st = S.settings || {};
  const t = totals(o);
  const row = (label, v, cls) => '<div class="trow' + (cls ? ' ' + cls : '') + '"><span>' + label + '</span><b>' + v + '</b></div>';
  let h = row('<span>Tạm tính</span>', money(t.subtotal));
  if (t.lineDisc) h += row('<span>Giảm giá từng món</span>', '-' + money(t.lineDisc));
  if (t.orderDisc) h += row('<span>Giảm giá hóa đơn</span>' + (o.discountType === 'pct' ? ' (' + (Number(o.discountValue) || 0) + '%)' : ''), '-' + money(t.orderDisc));
  t.promos.forEach((p) => (h += row('🎁 ' + nameHTML(p.name), '-' + money(p.amount))));
  if (t.service) h += row('<span>Phí dịch vụ</span> (' + (Number(st.servicePct) || 0) + '%)', money(t.service));
  if (t.sur) h += row('<span>Phụ thu</span> ' + (t.surName ? nameHTML(t.surName) : '<span>lễ</span>'), money(t.sur));
  t.vatLines.forEach((v) => (h += row(esc(v.label), money(v.amount))));
  h += row('<span>TỔNG CỘNG</span>', money(t.total), 'grand');
  return h;
}

function orderButtons(o, t) {
  const has = !!(o && (o.lines || []).length);
  const unsent = unsentLines(o).length;
  const st = S.settings || {};
  const total = o ? totals(o).total : 0;
  const b = (id, label, ok, enabled, cls) => (ok ? '<button type="button" class="btn ' + (cls || '') + '" id="' + id + '"' + (enabled ? '' : ' disabled') + '>' + label + '</button>' : '');
  const roomLine = o && (o.lines || []).some((l) => l.timed && l.room);
  let h = '<div class="obtns">';
  h += b('ob-send', '<span>Gửi bếp</span> (' + unsent + ')', can('order.send'), unsent > 0, 'primary');
  h += b('ob-bill', 'In tạm tính', can('order.bill'), has);
  h += b('ob-reprint', 'In lại chế biến', st.reprintKitchen && can('order.send'), has);
  h += b('ob-move', 'Chuyển bàn', can('order.move'), !!o);
  h += b('ob-moveitems', 'Chuyển món', can('order.move'), has);
  h += b('ob-merge', 'Gộp bàn', can('order.move'), !!o);
  h += b('ob-disc', 'Giảm giá', can('order.discount'), has);
  h += b('ob-timedisc', 'Giảm tiền giờ', TIMED() && can('order.discount') && roomLine, has);
  h += b('ob-time', '⏱ Bắt đầu tính giờ', TIMED() && can('order.time') && has && !roomLine && !!tableRateOf(t), true);
  if (o && !has && !isZeroTime(o.openedAt)) h += b('ob-close', 'Đóng bàn', can('order.add'), true, 'danger');
  else h += b('ob-cancel', 'Hủy bàn', can('order.cancel'), has, 'danger');
  h += b('ob-note', 'Ghi chú', can('order.add'), !!o);
  h += b('ob-pay', '<span>Thanh toán</span> ' + money(total), can('order.pay'), has, 'pay');
  return h + '</div>';
}
// The time rate of a table (the time-billing screens give it).
function tableRateOf() {
  return null;
}

function renderOrder(main) {
  const t = tableById(curTable);
  if (!t) {
    curTable = null;
    return renderTables(main);
  }
  const o = curOrder();
  const area = areaById(t.areaId);
  const cats = ((S && S.categories) || []).slice().sort((a, b) => (a.sort || 0) - (b.sort || 0));
  const narrow = window.innerWidth <= 900;
  const tot = o ? totals(o).total : 0;
  let h = '<div class="order' + (narrow ? ' narrow ' + (showOrder ? 'show-order' : 'show-menu') : '') + '">';
  if (narrow) {
    h +=
      '<div class="otabs"><button type="button" class="btn sm" id="or-back2">‹ <span>Sơ đồ</span> <span>' + esc(tableWord()) + '</span></button>' +
      '<button type="button" class="chip' + (showOrder ? '' : ' on') + '" id="or-tmenu">Thực đơn</button>' +
      '<button type="button" class="chip' + (showOrder ? ' on' : '') + '" id="or-torder"><span data-notr>' + esc(t.name) + '</span> (' + qtyFmt(itemCount(o)) + ') · ' + money(tot) + '</button></div>';
  }
  h += '<section class="menu-side">';
  h += '<div class="row"><button type="button" class="btn sm" id="or-back">‹ <span>Sơ đồ</span></button>';
  h += '<input id="or-search" class="grow" autocomplete="off" placeholder="Tìm món: tên, mã, viết tắt (bll = Bò lúc lắc)... Enter để thêm" value="' + esc(search) + '"></div>';
  h += '<div class="row wrap tabs"><button type="button" class="chip' + (!catFilter ? ' on' : '') + '" data-cat="0">Tất cả</button>';
  cats.forEach((c) => (h += '<button type="button" class="chip' + (catFilter === c.id ? ' on' : '') + '" data-cat="' + c.id + '" data-notr>' + esc(nameOf(c)) + '</button>'));
  h += '</div><div class="icards" id="or-items">' + menuCardsHTML(t) + '</div></section>';

  h += '<section class="order-side">';
  h += '<div class="ohead"><h2 data-notr>' + esc(t.name) + '</h2><small>' + (area ? nameHTML(area.name) : '');
  if (o && !isZeroTime(o.openedAt)) h += ' · <span>vào lúc</span> ' + fmtHM(o.openedAt) + ' · ' + nameHTML(o.openedBy || '');
  h += '</small>' + priceBadges(t.areaId);
  if (o && !isZeroTime(o.openedAt)) h += '<button type="button" class="chip" id="or-guests">👥 ' + (o.guests || 0) + ' <span>khách</span></button>';
  h += '</div>';
  const lines = (o && o.lines) || [];
  if (!lines.length) {
    h += '<div class="oempty"><p><span>Chọn món bên trái để thêm vào</span> <span>' + esc(tableWord()) + '</span></p>';
    h += o && !isZeroTime(o.openedAt) ? '<p class="muted">Bàn đang mở, chưa có món. Bàn giữ trạng thái đang phục vụ cho đến khi thanh toán hoặc bấm Đóng bàn.</p>' : emptyTableBtn(o);
    h += '</div>';
  } else {
    const order = TIMED() ? lines.filter((l) => l.timed && l.room).concat(lines.filter((l) => l.timed && !l.room), lines.filter((l) => !l.timed)) : lines;
    h += '<div class="olines">' + order.map((l) => (l.timed ? timedLineHTML(l, o) : lineHTML(l, o))).join('') + '</div>';
  }
  if (o && o.note) h += '<p class="onote">📝 ' + nameHTML(o.note) + '</p>';
  if (o) h += '<div class="totals">' + totalsHTML(o) + '</div>';
  h += orderButtons(o, t) + '</section></div>';
  main.innerHTML = h;
  bindOrder(main, t, o);
}
// A timed line (the time-billing screens draw it with its clock).
function timedLineHTML(l) {
  return '<div class="oline timed" data-line="' + l.id + '"><div class="ol-main"><span data-notr>' + esc(l.name) + '</span></div><div class="ol-amt"><b>' + money(lineAmt(l, serverNow())) + '</b></div></div>';
}

function bindOrder(main, t, o) {
  const on = (id, f) => {
    const el = main.querySelector('#' + id);
    if (el) el.onclick = f;
  };
  const back = () => go('tables');
  on('or-back', back);
  on('or-back2', back);
  on('or-tmenu', () => ((showOrder = false), render()));
  on('or-torder', () => ((showOrder = true), render()));
  const si = main.querySelector('#or-search');
  si.oninput = () => {
    search = si.value;
    main.querySelector('#or-items').innerHTML = menuCardsHTML(t);
    bindCards(main, t);
  };
  si.onkeydown = (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const first = menuItems(catFilter, search)[0];
    search = '';
    si.value = '';
    if (first) addItem(first);
    else render();
  };
  main.querySelectorAll('[data-cat]').forEach((b) => (b.onclick = () => ((catFilter = +b.getAttribute('data-cat')), render())));
  bindCards(main, t);
  main.querySelectorAll('.oline[data-line]').forEach((row) => {
    const id = +row.getAttribute('data-line');
    row.querySelectorAll('[data-act]').forEach((b) => {
      b.onclick = () => {
        const l = lineById(curOrder(), id);
        if (!l) return;
        const a = b.getAttribute('data-act');
        if (a === 'line') lineModal(l);
        else if (a === 'price') priceInput(l.id);
        else if (a === 'minus') stepQty(l, -1);
        else if (a === 'plus') stepQty(l, 1);
        else if (a === 'pad') qtyPad(l);
      };
    });
  });
  on('or-guests', async () => {
    const v = await promptBox('Số khách', 'Số khách', String((o && o.guests) || ''), 'Lưu');
    if (v === null) return;
    act('order.guests', { tableId: t.id, guests: Math.max(0, Math.round(qtyVal(v))) });
  });
  on('ob-send', async () => {
    if ((await act('order.send', { tableId: t.id })) !== null) toast((S.settings || {}).autoPrintKitchen ? 'Đã gửi bếp, đang in phiếu' : 'Đã gửi bếp');
  });
  on('ob-bill', async () => {
    if ((await act('order.bill', { tableId: t.id, paper: '' })) !== null) toast('Đã gửi lệnh in phiếu tạm tính');
  });
  on('ob-reprint', () => reprintModal(t.id));
  on('ob-move', () => moveModal(t.id, 'move'));
  on('ob-merge', () => moveModal(t.id, 'merge'));
  on('ob-moveitems', () => moveItemsModal(t.id));
  on('ob-disc', () => orderDiscModal(t.id));
  on('ob-timedisc', () => orderDiscModal(t.id));
  on('ob-time', () => act('order.rate', { tableId: t.id, note: '' }));
  on('ob-cancel', () => cancelTable(t.id));
  on('ob-close', () => closeEmptyTable());
  on('ob-note', () => orderNoteModal(t.id));
  on('ob-pay', () => openPay(t.id));
  main.querySelectorAll('#or-open-empty').forEach((b) => (b.onclick = () => openEmptyTable()));
  main.querySelectorAll('#or-close-empty').forEach((b) => (b.onclick = () => closeEmptyTable()));
}
function bindCards(main, t) {
  main.querySelectorAll('[data-item]').forEach((b) => (b.onclick = () => addItem(itemById(+b.getAttribute('data-item')))));
}

// The payment screen (its own script replaces this).
function openPay() {}
// The dialog of a timed item (the time-billing screens give it).
function timedItemModal() {}

// Adds one of an item: open prices ask the price, items with choices open the picker.
async function addItem(item, size, note) {
  if (!item || !curTable) return;
  if (item.openPrice) return openPriceAdd(item, size, note);
  if (item.timed && TIMED()) return timedItemModal(item);
  const sizes = item.sizes || [];
  if (size === undefined && (sizes.length > 1 || itemGroups(item).length)) return itemPicker(item);
  const sz = size !== undefined ? size : sizes.length === 1 ? sizes[0].name : '';
  const r = await act('order.add', { tableId: curTable, itemId: item.id, qty: 1, size: sz, note: note || '' });
  if (r !== null && window.innerWidth <= 900) toast(tr('Đã thêm:') + ' ' + nameOf(item) + (sz ? ' (' + sz + ')' : ''));
}

// A quantity change by a step; below the sent quantity it asks the reason first.
async function stepQty(l, step) {
  const q = Math.max(0, Math.round((l.qty + step) * 1000) / 1000);
  if (q === l.qty) return;
  if (q < (l.sent || 0) - 1e-9) {
    const st = S.settings || {};
    if (!can('order.reduce_sent')) {
      if (!(st.voidApprove && !can('order.void_approve'))) {
        toast('Món đã gửi bếp. Bạn không có quyền giảm / hủy món đã gửi bếp.', true);
        return;
      }
      return act('order.setQty', { tableId: curTable, lineId: l.id, qty: q });
    }
    const why = await promptBox('Hủy món đã gửi bếp', tr('Lý do hủy') + ' ' + qtyFmt(l.qty - q) + ' ' + l.name + ':', '', 'Xác nhận hủy');
    if (why === null) return;
    return act('order.setQty', { tableId: curTable, lineId: l.id, qty: q, note: why.trim() });
  }
  return act('order.setQty', { tableId: curTable, lineId: l.id, qty: q });
}

// --- dialogs of the ordering screen ---

// The newest dialog's title names something typed by staff: it is shown as it is.
function titleIsText() {
  const all = document.querySelectorAll('#modal-root .overlay .mh h3');
  if (all.length) all[all.length - 1].setAttribute('data-notr', '');
}

// A keypad of digits for a display element; `max` characters, `dot` allows one ".".
function bindPad(root, get, set, opts) {
  root.querySelectorAll('[data-k]').forEach((b) => {
    b.onclick = () => {
      const k = b.getAttribute('data-k');
      let v = get();
      if (k === 'bs') v = v.slice(0, -1);
      else if (k === '.') {
        if (opts.dot && v.indexOf('.') < 0 && v.length < opts.max) v = (v || '0') + '.';
      } else if ((v + k).length <= opts.max) v += k;
      set(v);
    };
  });
}
function keysHTML(keys) {
  return '<div class="keypad">' + keys.map((k) => '<button type="button" class="btn key" data-k="' + (k === '⌫' ? 'bs' : k) + '">' + k + '</button>').join('') + '</div>';
}

function qtyPad(l) {
  let v = qtyFmt(l.qty).replace(',', '.');
  let typed = false;
  const sent = l.sent || 0;
  const body =
    '<div class="pad-show" id="qp-show"></div>' +
    (sent > 0 ? '<p class="muted"><span>Đã gửi bếp</span>: ' + qtyFmt(sent) + '. <span>Tăng thì phần thêm sẽ gửi bếp; giảm dưới số đã gửi phải có quyền hủy món.</span></p>' : '') +
    '<div class="row wrap quick">' + [6, 10, 12, 20, 24, 48].map((n) => '<button type="button" class="btn sm" data-q="' + n + '">' + n + '</button>').join('') + '</div>' +
    keysHTML(['1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '0', '⌫']);
  const m = modal(tr('Số lượng') + ': ' + l.name, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="qp-ok">OK</button>', { noFocus: true });
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  const show = m.el.querySelector('#qp-show');
  const draw = () => (show.textContent = v || '0');
  const apply = (val) => {
    const s = String(val).trim();
    m.close();
    document.removeEventListener('keydown', onKey, true);
    if (!s) return;
    const q = Math.max(0, Math.min(9999, qtyVal(s)));
    if (q !== l.qty) stepQty(l, q - l.qty);
  };
  bindPad(m.el, () => v, (x) => ((v = x), (typed = true), draw()), { max: 6, dot: true });
  m.el.querySelectorAll('[data-q]').forEach((b) => (b.onclick = () => apply(b.getAttribute('data-q'))));
  m.el.querySelector('#qp-ok').onclick = () => apply(v);
  const onKey = (e) => {
    if (!m.el.parentNode) return document.removeEventListener('keydown', onKey, true);
    let k = e.key;
    if (k === ',') k = '.';
    if (/^[0-9.]$/.test(k)) {
      if (!typed) v = '';
      typed = true;
      if (k === '.' ? v.indexOf('.') < 0 && v.length < 6 : v.length < 6) v += k;
    } else if (k === 'Backspace') v = v.slice(0, -1);
    else if (k === 'Enter') return e.preventDefault(), apply(v);
    else return;
    e.preventDefault();
    draw();
  };
  document.addEventListener('keydown', onKey, true);
  draw();
}

var DEFAULT_NOTES = ['Ít cay', 'Không cay', 'Cay nhiều', 'Không hành', 'Ít đá', 'Không đá', 'Mang về', 'Làm nhanh'];
var LEVEL_WORDS = ['ít', 'không', 'nhiều', 'thêm', 'bớt', 'vừa', 'rất', 'hơi', 'cho', 'làm', 'để', 'riêng', 'khong', 'it', 'nhieu'];
function quickNotes() {
  const q = (S.settings || {}).quickNotes;
  return Array.isArray(q) && q.length ? q : DEFAULT_NOTES;
}
function notePieces(note) {
  return String(note || '')
    .split(/[,;]/)
    .map((s) => s.trim())
    .filter((s) => s);
}
function noteKind(n) {
  return String(n)
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w && LEVEL_WORDS.indexOf(w) < 0)
    .sort()
    .join(' ');
}
// Toggles a quick note in a note's pieces; adding one drops the notes of the same kind.
function toggleNote(pieces, n) {
  const lc = n.toLowerCase();
  if (pieces.some((p) => p.toLowerCase() === lc)) return pieces.filter((p) => p.toLowerCase() !== lc);
  const kind = noteKind(n);
  return pieces.filter((p) => !kind || noteKind(p) !== kind).concat([n]);
}
// The quick-notes editor comes with the back office's scripts.
function notesModal(done) {
  const stub = notesModal;
  backOffice().then(
    () => notesModal !== stub && notesModal(done),
    (e) => toast(errText(e), true)
  );
}

function lineModal(l) {
  const item = itemById(l.itemId);
  const groups = itemGroups(item);
  let pieces = notePieces(l.note);
  const body =
    '<label class="f"><span>Ghi chú</span><input id="ln-note" maxlength="200"></label>' +
    '<div class="row wrap" id="ln-quick"></div>' +
    '<p class="muted small">Chọn "Cay nhiều" sẽ thay cho "Không cay".</p>' +
    (can('notes.edit') || can('settings.manage') ? '<button type="button" class="btn sm" id="ln-edit">✎ Sửa danh sách</button>' : '') +
    '<div id="ln-groups"></div>' +
    '<label class="f"><span>Số lượng</span><input id="ln-qty" inputmode="decimal"></label>' +
    (can('order.discount') ? '<button type="button" class="btn sm" id="ln-disc"><span>Giảm giá món</span>' + (l.discType ? ' (<span data-notr>' + esc(discLabel(l.discType, l.discValue)) + '</span>)' : '') + '</button>' : '');
  const m = modal(tr('Ghi chú:') + ' ' + l.name, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="ln-ok">Lưu</button>');
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  const noteIn = m.el.querySelector('#ln-note');
  const qtyIn = m.el.querySelector('#ln-qty');
  noteIn.value = l.note || '';
  qtyIn.value = qtyFmt(l.qty);
  const draw = () => {
    pieces = notePieces(noteIn.value);
    const has = (n) => pieces.some((p) => p.toLowerCase() === n.toLowerCase());
    m.el.querySelector('#ln-quick').innerHTML = quickNotes()
      .map((n) => '<button type="button" class="chip' + (has(n) ? ' on' : '') + '" data-n="' + esc(n) + '">' + esc(n) + '</button>')
      .join('');
    m.el.querySelector('#ln-groups').innerHTML = groups
      .map(
        (g) =>
          '<div class="og"><b data-notr>' + esc(g.name) + '</b> ' +
          (g.choices || [])
            .map((c) => {
              const p = (g.prices || {})[c];
              return '<button type="button" class="chip' + (has(c) ? ' on' : '') + '" data-c="' + esc(c) + '" data-g="' + esc(g.id) + '"><span data-notr>' + esc(c) + '</span>' + (p ? ' +' + money(p) : '') + '</button>';
            })
            .join('') +
          '</div>'
      )
      .join('');
    m.el.querySelectorAll('[data-n]').forEach((b) => (b.onclick = () => ((noteIn.value = toggleNote(pieces, b.getAttribute('data-n')).join(', ')), draw())));
    m.el.querySelectorAll('[data-c]').forEach((b) => {
      b.onclick = () => {
        const g = groups.find((x) => x.id === b.getAttribute('data-g'));
        noteIn.value = pickChoice(g, pieces, b.getAttribute('data-c')).join(', ');
        draw();
      };
    });
  };
  noteIn.oninput = draw;
  draw();
  const ed = m.el.querySelector('#ln-edit');
  if (ed) ed.onclick = () => notesModal();
  const dc = m.el.querySelector('#ln-disc');
  if (dc) dc.onclick = () => (m.close(), lineDiscModal(curTable, l.id));
  m.el.querySelector('#ln-ok').onclick = async () => {
    const note = noteIn.value.trim();
    const q = Math.max(0, Math.min(9999, qtyVal(qtyIn.value)));
    m.close();
    if (note !== (l.note || '').trim() && (await act('order.note', { tableId: curTable, lineId: l.id, note: note })) === null) return;
    if (String(qtyIn.value).trim() && q !== l.qty) stepQty(lineById(curOrder(), l.id) || l, q - l.qty);
  };
}
// A choice of a group among a note's pieces: a single-choice group keeps only the new one.
function pickChoice(g, pieces, c) {
  const lc = c.toLowerCase();
  const on = pieces.some((p) => p.toLowerCase() === lc);
  if (g && g.multi) return on ? pieces.filter((p) => p.toLowerCase() !== lc) : pieces.concat([c]);
  const mine = ((g && g.choices) || []).map((x) => x.toLowerCase());
  const rest = pieces.filter((p) => mine.indexOf(p.toLowerCase()) < 0);
  return on ? rest : rest.concat([c]);
}

function orderNoteModal(tableId) {
  const o = orderOf(tableId);
  promptBox('Ghi chú', 'Ghi chú cho cả bàn', (o && o.note) || '', 'Lưu').then((v) => {
    if (v !== null && v.trim() !== ((o && o.note) || '')) act('order.note', { tableId: tableId, lineId: 0, note: v.trim() });
  });
}

// A stepper row: a tick box, −, the chosen quantity, + and optionally "Hết".
function stepRow(l, min, max, start, all) {
  return (
    '<div class="srow" data-l="' + l.id + '" data-min="' + min + '" data-max="' + max + '">' +
    '<label><input type="checkbox" class="s-tick"> <span data-notr>' + esc(l.name) + '</span></label>' +
    '<button type="button" class="btn sm s-minus">−</button><b class="s-q">' + qtyFmt(start) + '</b><button type="button" class="btn sm s-plus">+</button>' +
    (all ? '<button type="button" class="btn sm s-all">Hết</button>' : '') +
    '</div>'
  );
}
function bindSteps(root, onChange) {
  const state = {};
  root.querySelectorAll('.srow').forEach((r) => {
    const id = r.getAttribute('data-l');
    const min = +r.getAttribute('data-min');
    const max = +r.getAttribute('data-max');
    const s = (state[id] = { q: qtyVal(r.querySelector('.s-q').textContent), on: false });
    const draw = () => {
      r.querySelector('.s-q').textContent = qtyFmt(s.q);
      r.querySelector('.s-tick').checked = s.on;
      onChange();
    };
    r.querySelector('.s-tick').onchange = (e) => ((s.on = e.target.checked), draw());
    r.querySelector('.s-minus').onclick = () => ((s.q = Math.max(min, s.q - 1)), (s.on = s.q > 0), draw());
    r.querySelector('.s-plus').onclick = () => ((s.q = Math.min(max, s.q + 1)), (s.on = true), draw());
    const all = r.querySelector('.s-all');
    if (all) all.onclick = () => ((s.q = max), (s.on = true), draw());
  });
  return state;
}
function chosenMap(state) {
  const out = {};
  Object.keys(state).forEach((id) => {
    if (state[id].on && state[id].q > 0) out[id] = state[id].q;
  });
  return out;
}

function reprintModal(tableId) {
  const lines = ((orderOf(tableId) || {}).lines || []).filter((l) => !l.timed && l.sent > 0);
  const body = lines.length
    ? '<p class="muted">Phiếu in ra ghi "IN LẠI" và không thay đổi màn hình bếp.</p>' + lines.map((l) => stepRow(l, 1, l.sent, l.sent, false)).join('')
    : '<p>Chưa có món nào đã gửi bếp để in lại</p>';
  const m = modal('In lại chế biến', body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn" id="rp-all"' + (lines.length ? '' : ' disabled') + '>In lại cả order</button><button type="button" class="btn primary" id="rp-sel" disabled>In lại món đã chọn</button>', { noFocus: true });
  const sel = m.el.querySelector('#rp-sel');
  const state = bindSteps(m.el, () => (sel.disabled = !Object.keys(chosenMap(state || {})).length));
  const send = async (data) => {
    const n = data ? Object.keys(data).length : lines.length;
    m.close();
    if ((await act('order.reprintKitchen', { tableId: tableId, data: data })) !== null) toast(tr('Đã gửi lệnh in lại chế biến') + ' (' + n + ' ' + tr('món') + ')');
  };
  m.el.querySelector('#rp-all').onclick = () => send(null);
  sel.onclick = () => send(chosenMap(state));
}

function listName(areaId) {
  const a = areaById(areaId);
  const pl = a && a.priceList ? findPriceList(a.priceList) : null;
  return pl ? pl.name : tr('Giá thường');
}
// Asks whether lines keep their prices when the target area uses another price list.
function repriceAsk(fromId, toId) {
  const a = tableById(fromId);
  const b = tableById(toId);
  const la = (areaById(a && a.areaId) || {}).priceList || '';
  const lb = (areaById(b && b.areaId) || {}).priceList || '';
  if (la === lb) return Promise.resolve(false);
  return new Promise((resolve) => {
    let answer = null;
    const m = modal('Khu vực khác bảng giá', '', '<button type="button" class="btn" id="rq-keep">Giữ giá cũ</button><button type="button" class="btn primary" id="rq-new"></button>', { noFocus: true, onClose: () => resolve(answer) });
    m.el.querySelector('#rq-new').innerHTML = '<span>Đổi giá theo</span> <span data-notr>' + esc(listName(b.areaId)) + '</span>';
    m.el.querySelector('#rq-keep').onclick = () => ((answer = false), m.close());
    m.el.querySelector('#rq-new').onclick = () => ((answer = true), m.close());
  });
}
function tablePickHTML(list) {
  return myAreas()
    .map((a) => {
      const ts = list.filter((t) => t.areaId === a.id);
      if (!ts.length) return '';
      return (
        '<h4 data-notr>' + esc(a.name) + '</h4><div class="row wrap">' +
        ts.map((t) => '<button type="button" class="chip" data-to="' + t.id + '"><span data-notr>' + esc(t.name) + '</span>' + (orderOf(t.id) ? ' · ' + money(totals(orderOf(t.id)).total) : '') + '</button>').join('') +
        '</div>'
      );
    })
    .join('');
}
function moveModal(tableId, kind) {
  const others = ((S && S.tables) || []).filter((t) => t.id !== tableId && myAreaOK(t.areaId) && (kind === 'move' ? !orderOf(t.id) : !!orderOf(t.id)));
  const body = others.length ? tablePickHTML(others) : '<p>' + (kind === 'move' ? 'Không còn bàn trống.' : 'Không có bàn nào khác đang có khách.') + '</p>';
  const m = modal(kind === 'move' ? 'Chuyển bàn' : 'Gộp bàn', body, '<button type="button" class="btn" data-close>Thoát</button>', { noFocus: true });
  m.el.querySelectorAll('[data-to]').forEach((b) => {
    b.onclick = async () => {
      const to = +b.getAttribute('data-to');
      m.close();
      const reprice = await repriceAsk(tableId, to);
      if (reprice === null) return;
      if ((await act(kind === 'move' ? 'order.move' : 'order.merge', { tableId: tableId, toTableId: to, reprice: reprice })) === null) return;
      toast(tr(kind === 'move' ? 'Đã chuyển sang' : 'Đã gộp vào') + ' ' + tableById(to).name);
      curTable = to;
      render();
    };
  });
}

function moveItemsModal(tableId) {
  const lines = ((orderOf(tableId) || {}).lines || []).filter((l) => !l.timed && l.qty > 0);
  if (!lines.length) return toast('Bàn chưa có món để chuyển', true);
  const targets = ((S && S.tables) || []).filter((t) => t.id !== tableId && myAreaOK(t.areaId));
  let to = 0;
  const body = lines.map((l) => stepRow(l, 0, l.qty, l.qty, true)).join('') + '<h4>Chuyển sang</h4>' + tablePickHTML(targets);
  const m = modal('Chuyển món', body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="mi-ok" disabled></button>', { noFocus: true, wide: true });
  const ok = m.el.querySelector('#mi-ok');
  let state = null;
  const draw = () => {
    const n = Object.keys(chosenMap(state || {})).length;
    ok.innerHTML = '⇄ <span>Chuyển</span> ' + n + ' <span>món</span>' + (to ? ' → <span data-notr>' + esc(tableById(to).name) + '</span>' : '');
    ok.disabled = !(n && to);
  };
  state = bindSteps(m.el, draw);
  m.el.querySelectorAll('[data-to]').forEach((b) => {
    b.onclick = () => {
      to = +b.getAttribute('data-to');
      m.el.querySelectorAll('[data-to]').forEach((x) => x.classList.toggle('on', x === b));
      draw();
    };
  });
  draw();
  ok.onclick = async () => {
    m.close();
    const r = await act('order.moveItems', { tableId: tableId, toTableId: to, data: chosenMap(state) });
    if (r === null) return;
    toast(tr('Đã chuyển món sang') + ' ' + tableById(to).name);
    if (r && r.srcEmpty) {
      curTable = to;
      render();
    }
  };
}

// The discount of one line (lineId) or of every line (lineId 0); `then` runs when done or left.
function lineDiscModal(tableId, lineId, then) {
  const l = lineId ? lineById(orderOf(tableId), lineId) : null;
  let type = (l && l.discType) || 'pct';
  const body =
    (lineId ? '' : '<p class="muted">Áp cùng mức giảm cho từng món đang có trong bàn.</p>') +
    '<div class="row"><button type="button" class="chip" data-ty="pct">Theo %</button><button type="button" class="chip" data-ty="amt"><span>Số tiền</span><span>' + (lineId ? ' (cả dòng)' : ' (mỗi dòng)') + '</span></button></div>' +
    '<input id="ld-v" inputmode="decimal">' +
    '<div class="row wrap" id="ld-quick">' + [5, 10, 15, 20, 30, 50, 100].map((n) => '<button type="button" class="btn sm" data-p="' + n + '">' + n + '%</button>').join('') + '</div>' +
    '<p class="muted" id="ld-prev"></p>';
  let done = false;
  const m = modal(lineId ? tr('Giảm giá món') + ': ' + l.name : tr('Giảm từng món'), body, '<button type="button" class="btn" id="ld-clear">Bỏ giảm</button><button type="button" class="btn primary" id="ld-ok">Áp dụng</button>', {
    onClose: () => then && then(done),
  });
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  const vIn = m.el.querySelector('#ld-v');
  vIn.value = l && l.discType ? (l.discType === 'amt' ? money(l.discValue) : String(l.discValue)) : '';
  const val = () => (type === 'pct' ? qtyVal(vIn.value) : numVal(vIn.value));
  const draw = () => {
    m.el.querySelectorAll('[data-ty]').forEach((b) => b.classList.toggle('on', b.getAttribute('data-ty') === type));
    m.el.querySelector('#ld-quick').hidden = type !== 'pct';
    const p = m.el.querySelector('#ld-prev');
    if (l) {
      const a = lineAmt(l, new Date());
      const d = lineDiscOf({ discType: type, discValue: val() }, a);
      p.innerHTML = '<span>Giảm</span> ' + money(d) + ' → <span>còn</span> ' + money(a - d);
    }
  };
  m.el.querySelectorAll('[data-ty]').forEach((b) => (b.onclick = () => ((type = b.getAttribute('data-ty')), draw())));
  m.el.querySelectorAll('[data-p]').forEach((b) => (b.onclick = () => ((type = 'pct'), (vIn.value = b.getAttribute('data-p')), draw())));
  vIn.oninput = draw;
  draw();
  const send = async (t, v) => {
    if (t === 'pct' && v > 100) return toast('Tối đa 100%', true);
    if ((await act('order.linedisc', { tableId: tableId, lineId: lineId || 0, discountType: t, discountValue: v })) !== null) done = true;
    m.close();
  };
  m.el.querySelector('#ld-ok').onclick = () => send(type, val());
  m.el.querySelector('#ld-clear').onclick = () => send('', 0);
}

function orderDiscModal(tableId, then) {
  const o = orderOf(tableId) || {};
  let type = o.discountType === 'amt' || (o.discountType && o.discountType !== 'pct') ? 'amt' : 'pct';
  const body =
    '<div class="row"><button type="button" class="chip" data-ty="pct">Theo %</button><button type="button" class="chip" data-ty="amt">Số tiền</button></div>' +
    '<input id="od-v" inputmode="decimal">' +
    '<div class="row wrap" id="od-quick">' + [5, 10, 15, 20, 50].map((n) => '<button type="button" class="btn sm" data-p="' + n + '">' + n + '%</button>').join('') + '</div>';
  let done = false;
  const m = modal('Giảm giá hóa đơn', body, '<button type="button" class="btn" id="od-clear">Bỏ giảm giá</button><button type="button" class="btn primary" id="od-ok">Áp dụng</button>', {
    onClose: () => then && then(done),
  });
  const vIn = m.el.querySelector('#od-v');
  vIn.value = o.discountValue ? (type === 'amt' ? money(o.discountValue) : String(o.discountValue)) : '';
  const draw = () => {
    m.el.querySelectorAll('[data-ty]').forEach((b) => b.classList.toggle('on', b.getAttribute('data-ty') === type));
    m.el.querySelector('#od-quick').hidden = type !== 'pct';
  };
  m.el.querySelectorAll('[data-ty]').forEach((b) => (b.onclick = () => ((type = b.getAttribute('data-ty')), draw())));
  m.el.querySelectorAll('[data-p]').forEach((b) => (b.onclick = () => ((type = 'pct'), (vIn.value = b.getAttribute('data-p')), draw())));
  draw();
  const send = async (t, v) => {
    if ((await act('order.discount', { tableId: tableId, discountType: t, discountValue: v })) !== null) done = true;
    m.close();
  };
  m.el.querySelector('#od-ok').onclick = () => send(type, type === 'pct' ? qtyVal(vIn.value) : Math.round(numVal(vIn.value)));
  m.el.querySelector('#od-clear').onclick = () => send('pct', 0);
}

async function cancelTable(tableId) {
  const t = tableById(tableId);
  const ask = promptBox(tr('Hủy bàn') + ' ' + t.name, 'Toàn bộ món của bàn sẽ bị hủy. Lý do:', '', 'Hủy bàn');
  titleIsText();
  const why = await ask;
  if (why === null) return;
  if ((await act('order.cancel', { tableId: tableId, note: why.trim() })) === null) return;
  toast(tr('Đã hủy') + ' ' + t.name);
  go('tables');
}

// The paper choices of a printed bill; the default names the settings' paper.
function paperOptions(sel) {
  const st = (S && S.settings) || {};
  const def = st.billPaper || (st.paper ? st.paper + 'mm' : '');
  return [
    ['', tr('Mặc định') + (def ? ' (' + def + ')' : '')],
    ['80', '80mm'],
    ['58', '58mm'],
    ['A5', 'A5'],
    ['A4', 'A4'],
  ]
    .map((p) => '<option value="' + p[0] + '"' + (p[0] === (sel || '') ? ' selected' : '') + '>' + esc(p[1]) + '</option>')
    .join('');
}

// --- the option picker: size, option groups and kitchen notes of an item being added ---
function itemPicker(item) {
  const t = tableById(curTable);
  const areaId = t ? t.areaId : 0;
  const sizes = item.sizes || [];
  const groups = itemGroups(item);
  const choiceNames = {};
  groups.forEach((g) => (g.choices || []).forEach((c) => (choiceNames[c.toLowerCase()] = true)));
  const st = { size: sizes.length ? sizes[0].name : '', qty: 1, opts: [], notes: [] };
  groups.forEach((g) => {
    if (g.def && (g.choices || []).indexOf(g.def) >= 0) st.opts.push(g.def);
  });
  // Option choices first, in the order of the groups and their choices, then the other notes.
  const ordered = () => {
    const out = [];
    groups.forEach((g) => (g.choices || []).forEach((c) => st.opts.some((o) => o.toLowerCase() === c.toLowerCase()) && out.indexOf(c) < 0 && out.push(c)));
    return out;
  };
  const extra = () => optExtra(item, ordered().join(', '));
  const unit = () => shownPrice(item, st.size, areaId);
  let body = '';
  if (sizes.length > 1) {
    body += '<h4>Size</h4><div class="row wrap">' + sizes.map((s) => '<button type="button" class="chip" data-size="' + esc(s.name) + '"><b data-notr>' + esc(s.name) + '</b> ' + money(shownPrice(item, s.name, areaId)) + '</button>').join('') + '</div>';
  }
  groups.forEach((g, gi) => {
    body +=
      '<h4><span data-notr>' + esc(g.name) + '</span>' + (g.required ? ' *' : '') + (g.multi ? ' <small>(chọn nhiều)</small>' : '') + '</h4><div class="row wrap">' +
      (g.choices || [])
        .map((c) => {
          const p = (g.prices || {})[c];
          return '<button type="button" class="chip" data-g="' + gi + '" data-c="' + esc(c) + '"><span data-notr>' + esc(c) + '</span>' + (p ? ' +' + money(p) : '') + '</button>';
        })
        .join('') +
      '</div>';
  });
  const others = quickNotes().filter((n) => !choiceNames[n.toLowerCase()]);
  body += '<h4>Ghi chú khác</h4><div class="row wrap">' + others.map((n) => '<button type="button" class="chip" data-n="' + esc(n) + '">' + esc(n) + '</button>').join('') + '</div>';
  body += '<input id="pk-free" placeholder="Ghi chú thêm cho bếp / quầy..." maxlength="200">';
  const foot =
    '<span class="grow" id="pk-extra"></span>' +
    '<button type="button" class="btn sm" id="pk-minus">−</button><b id="pk-qty">1</b><button type="button" class="btn sm" id="pk-plus">+</button>' +
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="pk-ok"></button>';
  const m = modal(nameOf(item), body, foot, { noFocus: true, wide: true });
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  const draw = () => {
    const on = (v, list) => list.some((x) => x.toLowerCase() === String(v).toLowerCase());
    m.el.querySelectorAll('[data-size]').forEach((b) => b.classList.toggle('on', b.getAttribute('data-size') === st.size));
    m.el.querySelectorAll('[data-c]').forEach((b) => b.classList.toggle('on', on(b.getAttribute('data-c'), st.opts)));
    m.el.querySelectorAll('[data-n]').forEach((b) => b.classList.toggle('on', on(b.getAttribute('data-n'), st.notes)));
    const x = extra();
    m.el.querySelector('#pk-extra').innerHTML = x ? '<span>Topping</span>: +' + money(x) + ' <span>/ phần</span>' : '';
    m.el.querySelector('#pk-qty').textContent = st.qty;
    m.el.querySelector('#pk-ok').innerHTML = '<span>Thêm</span> · ' + money((unit() + x) * st.qty);
  };
  m.el.querySelectorAll('[data-size]').forEach((b) => (b.onclick = () => ((st.size = b.getAttribute('data-size')), draw())));
  m.el.querySelectorAll('[data-c]').forEach((b) => {
    b.onclick = () => {
      st.opts = pickChoice(groups[+b.getAttribute('data-g')], st.opts, b.getAttribute('data-c'));
      draw();
    };
  });
  m.el.querySelectorAll('[data-n]').forEach((b) => (b.onclick = () => ((st.notes = toggleNote(st.notes, b.getAttribute('data-n'))), draw())));
  m.el.querySelector('#pk-minus').onclick = () => ((st.qty = Math.max(1, st.qty - 1)), draw());
  m.el.querySelector('#pk-plus').onclick = () => ((st.qty += 1), draw());
  m.el.querySelector('#pk-ok').onclick = async () => {
    if (sizes.length > 1 && !st.size) return toast('Chọn size', true);
    const miss = groups.find((g) => g.required && !(g.choices || []).some((c) => st.opts.some((o) => o.toLowerCase() === c.toLowerCase())));
    if (miss) return toast(tr('Chọn') + ' ' + miss.name, true);
    const free = m.el.querySelector('#pk-free').value.trim();
    const note = ordered().concat(st.notes, free ? [free] : []).join(', ');
    const size = st.size || (sizes[0] ? sizes[0].name : '');
    m.close();
    const r = await act('order.add', { tableId: curTable, itemId: item.id, qty: st.qty, size: size, note: note });
    if (r !== null && window.innerWidth <= 900) toast(tr('Đã thêm:') + ' ' + nameOf(item) + (st.size ? ' (' + st.size + ')' : ''));
  };
  draw();
  setTimeout(() => {
    const f = m.el.querySelector('#pk-free');
    if (f && document.activeElement === f) f.blur();
  }, 60);
}

// --- the A4 / A5 invoice page, for print jobs on full-page paper ---
function docDate(t) {
  const d = toDate(t);
  return d && d.getFullYear() >= 2000 ? two(d.getDate()) + '/' + two(d.getMonth() + 1) + '/' + d.getFullYear() : '';
}
function docTime(t) {
  const d = toDate(t);
  return d && d.getFullYear() >= 2000 ? fmtTime(d) : '';
}
// The whole page of a ticket as HTML; every text from the ticket or the settings is escaped.
function invoiceDoc(tk, st) {
  st = st || {};
  const a4 = tk.paper === 'A4';
  const pre = tk.kind === 'bill';
  const L = (s) => '<span>' + esc(tr(s)) + '</span>';
  const D = (s) => '<span data-notr>' + esc(s) + '</span>';
  const lines = tk.lines || [];
  const hasUnit = lines.some((l) => l.unit);
  const hasDisc = lines.some((l) => l.disc > 0);
  const row = (label, v, cls) => '<tr' + (cls ? ' class="' + cls + '"' : '') + '><td>' + label + '</td><td class="r">' + v + '</td></tr>';
  let h =
    '<!doctype html><html><head><meta charset="utf-8"><style>' +
    '@page{size:' + (a4 ? 'A4' : 'A5') + ';margin:' + (a4 ? 12 : 8) + 'mm}' +
    'body{font-family:Arial,sans-serif;font-size:' + (a4 ? 13 : 11) + 'px;margin:0;color:#000}' +
    'table{border-collapse:collapse;width:100%}.items td,.items th{border:1px solid #444;padding:3px 5px}.r{text-align:right}.c{text-align:center}' +
    'h1{text-align:center;font-size:1.6em;margin:8px 0 2px}.sub{text-align:center}.tot td{padding:2px 5px}.grand td{font-weight:bold;font-size:1.2em}' +
    '.sign{display:flex;justify-content:space-around;margin-top:24px;text-align:center}.sign div{width:40%;min-height:90px}.muted{color:#555}s{color:#777}' +
    '</style></head><body>';
  h += '<div class="head">';
  if (st.receiptLogo) h += '<img src="/media/' + encodeURIComponent(st.receiptLogo) + '" style="max-height:60px" alt="">';
  h += '<div><b>' + D(st.shopName || '') + '</b></div>';
  if (st.address) h += '<div>' + L('Địa chỉ:') + ' ' + D(st.address) + '</div>';
  if (st.phone) h += '<div>' + L('Điện thoại:') + ' ' + D(st.phone) + '</div>';
  h += '</div><h1>' + L(pre ? 'PHIẾU TẠM TÍNH' : 'HÓA ĐƠN BÁN HÀNG') + (tk.reprint ? ' ' + L('(IN LẠI)') : '') + '</h1>';
  h += '<div class="sub">' + (tk.invoiceNo ? L('Số:') + ' ' + D(tk.invoiceNo) + ' · ' : '') + L('Ngày') + ' ' + docDate(tk.time) + '</div>';
  h += '<p>' + L('Bàn:') + ' ' + D(tk.table || '') + (tk.area ? ' (' + D(tk.area) + ')' : '') + ' · ' + L('Thu ngân:') + ' ' + D(tk.staff || '') + '<br>';
  h += L('Giờ vào:') + ' ' + docTime(tk.openedAt) + ' · ' + L(pre ? 'In lúc' : 'Giờ ra') + ': ' + docTime(tk.time);
  if (tk.guests) h += ' · ' + L('Số khách:') + ' ' + tk.guests;
  h += '</p><table class="items"><tr><th>' + L('STT') + '</th><th>' + L('Tên hàng') + '</th>' + (hasUnit ? '<th>' + L('ĐVT') + '</th>' : '') + '<th>' + L('SL') + '</th><th>' + L('Đơn giá') + '</th>' + (hasDisc ? '<th>' + L('Giảm giá') + '</th>' : '') + '<th>' + L('Thành tiền') + '</th></tr>';
  lines.forEach((l, i) => {
    const net = (l.amount || 0) - (l.disc || 0);
    h +=
      '<tr><td class="c">' + (i + 1) + '</td><td>' + D(l.name) + (l.size ? ' (' + D(l.size) + ')' : '') +
      (l.timeInfo ? '<div class="muted">' + D(l.timeInfo) + '</div>' : '') +
      (l.segs || []).map((s) => '<div class="muted">' + D(typeof s === 'string' ? s : JSON.stringify(s)) + '</div>').join('') +
      (l.note ? '<div class="muted">' + D(l.note) + '</div>' : '') + '</td>' +
      (hasUnit ? '<td class="c">' + D(l.unit || '') + '</td>' : '') +
      '<td class="c">' + qtyFmt(l.qty) + '</td><td class="r">' + money(l.price) + '</td>' +
      (hasDisc ? '<td class="r">' + (l.disc ? money(l.disc) : '') + '</td>' : '') +
      '<td class="r">' + (l.disc ? '<s>' + money(l.amount) + '</s><br>' : '') + money(net) + '</td></tr>';
  });
  h += '</table><table class="tot">';
  h += row(L('Tiền hàng'), money(tk.subtotal));
  if (tk.discount) h += row(L('Giảm giá'), '-' + money(tk.discount));
  (tk.promos || []).forEach((p) => (h += row(L('KM:') + ' ' + D(p.name), '-' + money(p.amount))));
  if (tk.service) h += row(L('Phí dịch vụ') + ' (' + (tk.servicePct || 0) + '%)', money(tk.service));
  if (tk.sur) h += row(L('Phụ thu') + ' ' + (tk.surName ? D(tk.surName) : L('lễ')), money(tk.sur));
  if ((tk.vatLines || []).length) (tk.vatLines || []).forEach((v) => (h += row(L('Thuế GTGT') + ' (' + v.rate + '%)', money(v.amount))));
  else if (tk.vat) h += row(L('Thuế GTGT') + ' (' + (tk.vatPct || 0) + '%)', money(tk.vat));
  h += row(L('TỔNG THANH TOÁN'), '<span data-notr>' + money(tk.total) + ' đ</span>', 'grand');
  const pays = tk.pays || [];
  if (!pre) {
    if (pays.length) pays.forEach((p) => (h += row(L(payName(p.method)), money(p.amount))));
    else h += row(L(payName(tk.method)), money(tk.total));
    if (tk.received > 0 && (tk.method === 'cash' || tk.change > 0)) {
      h += row(L('Khách đưa'), money(tk.received));
      h += row(L('Trả lại'), money(tk.change));
    }
  } else if (pays.length) {
    pays.forEach((p) => (h += row(L('Đã nhận') + ' ' + L(payName(p.method)), money(p.amount))));
    h += row(L('CÒN PHẢI TRẢ'), money(ticketDue(tk)), 'grand');
  }
  h += '</table>';
  if (tk.cust) h += '<p>' + L('Khách hàng') + ': ' + D(tk.cust) + '</p>';
  if (tk.ptsUsed || tk.ptsEarned) h += '<p>' + L('Điểm') + ': ' + D((tk.ptsUsed ? '-' + tk.ptsUsed + ' ' : '') + (tk.ptsEarned ? '+' + tk.ptsEarned + ' ' : '') + '·') + ' ' + L('còn') + ' ' + (tk.ptsLeft || 0) + '</p>';
  if ((tk.cards || []).length) h += '<p>' + L('Liệu trình còn lại') + ': ' + D(tk.cards.join(', ')) + '</p>';
  const due = pre ? ticketDue(tk) : tk.total;
  if (st.bankBin && st.bankAcc && tk.total > 0 && typeof vietQR === 'function' && typeof QR !== 'undefined' && QR.svg) {
    try {
      h += '<div class="c">' + QR.svg(vietQR(st, due, ticketQrMsg(tk)), 160) + '<div>' + L('Quét để chuyển khoản') + '</div></div>';
    } catch (e) {
      /* a code that cannot be drawn leaves the page without it */
    }
  }
  if (st.bankInfo) h += '<p class="c">' + D(st.bankInfo) + '</p>';
  h += '<div class="sign"><div><b>' + L('Khách hàng') + '</b><br><i>' + L('(Ký, ghi rõ họ tên)') + '</i></div><div><b>' + L('Thu ngân') + '</b><br><i>' + L('(Ký, ghi rõ họ tên)') + '</i><br><br><br>' + D(tk.staff || '') + '</div></div>';
  if (st.footer) h += '<p class="c">' + D(st.footer) + '</p>';
  return h + '</body></html>';
}

// Prints a whole page: the Android wrapper's bridge, else the hidden print frame. Resolves
// once the printing step is over.
function printPage(html) {
  return new Promise((resolve) => {
    if (IS_ANDROID) {
      androidBridge('print', html);
      return setTimeout(resolve, 300);
    }
    const f = printFrame();
    let fired = false;
    const go2 = () => {
      if (fired) return;
      fired = true;
      setTimeout(() => {
        try {
          f.contentWindow.print();
        } catch (e) {
          /* nothing to print on */
        }
        setTimeout(resolve, 800);
      }, 200);
    };
    f.onload = () => {
      const imgs = Array.from(f.contentDocument.images || []);
      let left = imgs.filter((i) => !i.complete).length;
      if (!left) return go2();
      imgs.forEach((i) => (i.onload = i.onerror = () => --left <= 0 && go2()));
      setTimeout(go2, 4000);
    };
    f.srcdoc = html;
  });
}

// A print job on full-page paper: the ticket's A4 or A5 document.
function printInvoiceDoc(t, st, paper) {
  return printPage(invoiceDoc(Object.assign({}, t, { paper: paper }), st));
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
  backOfficeScreen(main);
}
function renderStock(main) {
  backOfficeScreen(main);
}
function renderUsers(main) {
  backOfficeScreen(main);
}
function renderSettings(main) {
  backOfficeScreen(main);
}
function renderLayout(main) {
  backOfficeScreen(main);
}

// --- the state poll ---
var connectInfoP = null;
var firstState = null; // the state request sent while the scripts load, until `refresh` takes it
function stateQuery(force) {
  let q = '/api/state?d=' + encodeURIComponent(DEV) + '&dn=' + encodeURIComponent(DEVNAME);
  if (!force && S) q += '&v=' + encodeURIComponent(S.version);
  return q;
}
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
  const q = stateQuery(force);
  const early = firstState;
  firstState = null;
  polling = true;
  lastPoll = Date.now();
  let r;
  try {
    r = await apiAnswer(early && early.path === q && early.sent === tok ? early : apiSend(q));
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
  if (!S.pendingJobs) JOBFAIL = {};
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

// --- the connection panel: how phones and client PCs in the shop reach this server ---
var lanPick = 0; // the LAN address shown in the QR code, kept while the page lives

function lanChosen() {
  const lan = (S && S.lan) || [];
  return lan.length ? lan[Math.min(lanPick, lan.length - 1)] : '';
}
function noScheme(u) {
  return String(u || '').replace(/^https?:\/\//, '');
}

function connectPanelHTML() {
  const lan = (S && S.lan) || [];
  if (!lan.length) {
    return '<div class="card"><h3>Kết nối</h3><p class="err">Máy chủ chưa kết nối mạng wifi/LAN.</p>' +
      (IS_ANDROID ? '<p class="note">Điện thoại / máy POS làm máy chủ: bật wifi (hoặc bật điểm phát wifi cho máy con kết nối vào), rồi mở lại trang này.</p>' : '') + '</div>';
  }
  const u = lanChosen();
  let h = '<div class="cn-cols"><div class="card"><h3>📱 Điện thoại: quét mã QR</h3><div class="cn-qr" id="cn-qr"></div>';
  h += '<ol class="cn-steps"><li>Điện thoại vào cùng mạng wifi với máy chủ.</li><li>Mở camera hoặc mục quét mã QR của Zalo, quét mã trên.</li>' +
    '<li>Đăng nhập bằng tài khoản nhân viên.</li><li>Bấm "Thêm vào màn hình chính" để lần sau mở như một ứng dụng.</li></ol>';
  h += '<p class="cn-url" data-notr><b>' + esc(u) + '</b></p>';
  if (lan.length > 1) {
    h += '<p class="note">' + esc('Máy có ' + lan.length + ' mạng. Nếu không vào được, thử mạng khác:') + '</p><div class="row wrap">' +
      lan.map((x, i) => '<button type="button" class="chip' + (x === u ? ' on' : '') + '" data-lan="' + i + '" data-notr>' + (x === u ? '<b>' + esc(noScheme(x)) + '</b>' : esc(noScheme(x))) + '</button>').join('') + '</div>';
  }
  h += '</div><div class="card"><h3>💻 Máy con (máy tính order / thu ngân phụ)</h3><ol class="cn-steps">' +
    '<li>Chép file chương trình <b data-notr>brovi</b> sang máy tính kia.</li>' +
    '<li>Chạy file đó, chọn "Máy con": phần mềm tự tìm máy chủ này, bấm "Kết nối".</li>' +
    '<li>Nếu không tìm thấy, gõ địa chỉ <b data-notr>' + esc(noScheme(u)) + '</b></li></ol>' +
    '<p class="note">Máy con dùng chung dữ liệu với máy chủ theo thời gian thực: bàn, món, thanh toán cập nhật trên mọi máy sau 1–2 giây. Phiếu bếp và hóa đơn được in tại máy chủ.</p>';
  if (IS_LOCAL) {
    h += '<button type="button" class="btn cn-fw" id="cn-fw">🛡 Mở tường lửa cho máy con & điện thoại</button>' +
      '<p class="note">Dùng khi máy con/điện thoại không kết nối được. Windows sẽ hỏi quyền quản trị, bấm <b>Yes</b>.</p>';
  }
  return h + '</div></div>';
}

// `repick` draws the panel again after another address was chosen.
function bindConnectPanel(box, repick) {
  const qr = box.querySelector('#cn-qr');
  if (qr) qr.innerHTML = QR.svg(lanChosen() + '/', 230);
  box.querySelectorAll('[data-lan]').forEach((b) => {
    b.onclick = () => {
      lanPick = +b.getAttribute('data-lan');
      if (repick) repick();
      else render();
    };
  });
  const fw = box.querySelector('#cn-fw');
  if (fw) {
    fw.onclick = async () => {
      toast('Nếu Windows hỏi quyền, hãy bấm Yes');
      fw.disabled = true;
      try {
        await api('/api/setup/firewall', {});
        toast('Đã mở tường lửa');
      } catch (e) {
        toast(errText(e), true);
      } finally {
        fw.disabled = false;
      }
    };
  }
}

function connectScreen() {
  const m = modal('Kết nối điện thoại & máy con', connectPanelHTML(), '', { wide: true, noFocus: true });
  bindConnectPanel(m.el, () => {
    m.close();
    connectScreen();
  });
}

// --- a forgotten password: the shop reads a request code to support, support answers with an
// unlock code, and the account goes back to the default password ---
function supplierHTML() {
  const phone = SUP.phone || (S && S.brandPhone) || '';
  if (!phone) return '';
  const name = SUP.name || (S && S.supName) || '';
  return ' <span data-notr>(<b>' + esc((name ? name + ' ' : '') + '☎ ' + phone) + '</b>)</span>';
}

function forgotPw(user) {
  const body =
    '<p class="note">Nhân viên quên mật khẩu: nhờ chủ quán (tài khoản quản trị) đặt lại trong "Nhân viên & Phân quyền". Chủ quán quên mật khẩu: làm theo các bước dưới.</p>' +
    '<label class="f"><span>1. Tài khoản cần đặt lại</span><input id="fp-user" autocapitalize="off" autocomplete="off"></label>' +
    '<button type="button" class="btn primary" id="fp-req">Tạo mã yêu cầu</button>' +
    '<div id="fp-more" hidden>' +
    '<p class="fp-step"><span>2. Gọi điện / nhắn Zalo cho nhà cung cấp phần mềm</span>' + supplierHTML() + '<span>, đọc</span> <b>mã yêu cầu</b>:</p>' +
    '<div class="fp-code" id="fp-code" data-notr></div>' +
    '<p class="fp-step">3. Nhập <b>mã mở khóa</b> nhà cung cấp gửi lại</p>' +
    '<div class="row"><input id="fp-unlock" class="fp-unlock" placeholder="XXXX-XXXX" autocapitalize="characters" autocomplete="off" data-notr>' +
    '<button type="button" class="btn primary" id="fp-ok">Đặt lại mật khẩu</button></div>' +
    '<p class="note">Mã yêu cầu có hiệu lực 6 giờ, chỉ dùng 1 lần. Sau khi đặt lại, mật khẩu là <b data-notr>' + esc(DEFAULT_PW) + '</b> và bạn phải đổi mật khẩu mới ngay khi đăng nhập.</p>' +
    '</div>' +
    '<div class="lg-err" id="fp-err" role="alert"></div>';
  const m = modal('Quên mật khẩu', body, '', { cls: 'fp' });
  const q = (sel) => m.el.querySelector(sel);
  q('#fp-user').value = user || 'admin';
  // Each press clears the error line first; a refusal is shown there, the dialog stays.
  const press = (btn, send) => async () => {
    q('#fp-err').textContent = '';
    btn.disabled = true;
    try {
      await send();
    } catch (e) {
      q('#fp-err').textContent = errText(e);
    } finally {
      btn.disabled = false;
    }
  };
  const request = press(q('#fp-req'), async () => {
    const r = await api('/api/pwreset/request', { username: q('#fp-user').value });
    q('#fp-code').textContent = r.code || '';
    q('#fp-more').hidden = false;
    q('#fp-unlock').value = '';
    q('#fp-unlock').focus();
  });
  const confirm = press(q('#fp-ok'), async () => {
    const r = await api('/api/pwreset/confirm', { code: q('#fp-unlock').value });
    m.close();
    toast('Đã đặt lại mật khẩu. Đăng nhập bằng mật khẩu "' + DEFAULT_PW + '" rồi đổi mật khẩu mới');
    const u = document.getElementById('lg-user');
    const p = document.getElementById('lg-pass');
    if (u) u.value = r.user || '';
    if (p) {
      p.value = '';
      p.focus();
    }
  });
  q('#fp-req').onclick = request;
  q('#fp-ok').onclick = confirm;
  const onEnter = (el, f) =>
    el.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      f();
    });
  onEnter(q('#fp-user'), request);
  onEnter(q('#fp-unlock'), confirm);
}

// --- after a reset: the account chooses a new password before anything else ---
var forcePwDone = ''; // the reset whose new password this page has set (a late poll may still show it)

function forcePwKey(u) {
  return u.id + '@' + (u.resetAt || '');
}

// An overlay above the frame that only the new password or a logout removes. It lives inside the
// app root, so a new login screen or frame takes it away, and the next render brings it back.
function forcePwModal() {
  const u = me();
  if (document.getElementById('fpw') || forcePwDone === forcePwKey(u)) return;
  const at = toDate(u.resetAt);
  const when = at && at.getFullYear() > 2000 ? ' <span>lúc</span> <span data-notr>' + esc(fmtTime(at)) + '</span>' : '';
  const ov = document.createElement('div');
  ov.id = 'fpw';
  ov.className = 'overlay fpw';
  ov.innerHTML =
    '<div class="modal" role="dialog" aria-modal="true"><div class="mh"><h3>Đặt mật khẩu mới</h3></div><div class="mb">' +
    '<p><span>Mật khẩu tài khoản</span> <b data-notr>' + esc(u.username) + '</b> <span>vừa được đặt lại</span>' + when + '<span>. Hãy đặt mật khẩu mới để tiếp tục.</span></p>' +
    '<label class="f"><span>Mật khẩu mới</span><input type="password" id="fpw-new" autocomplete="new-password"></label>' +
    '<label class="f"><span>Nhập lại mật khẩu mới</span><input type="password" id="fpw-again" autocomplete="new-password"></label>' +
    '</div><div class="mf"><button type="button" class="btn" id="fpw-out">Đăng xuất</button><button type="button" class="btn primary" id="fpw-ok">Lưu mật khẩu</button></div></div>';
  appEl().appendChild(ov);
  const q = (sel) => ov.querySelector(sel);
  q('#fpw-out').onclick = () => {
    ov.remove();
    logout();
  };
  q('#fpw-ok').onclick = async () => {
    const pw = q('#fpw-new').value;
    if (pw.length < 3) return toast('Mật khẩu tối thiểu 3 ký tự', true);
    if (pw !== q('#fpw-again').value) return toast('Hai lần nhập không khớp', true);
    const btn = q('#fpw-ok');
    btn.disabled = true;
    const key = forcePwKey(u);
    const ok = (await act('user.password', { data: { Old: '', New: pw } })) !== null;
    btn.disabled = false;
    if (!ok) return;
    forcePwDone = key;
    ov.remove();
    toast('Đã đổi mật khẩu');
  };
  q('#fpw-again').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') q('#fpw-ok').click();
  });
  setTimeout(() => q('#fpw-new').focus(), 30);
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
    '<div class="tb-tools" id="tb-tools">' +
    (IS_REMOTE
      ? '<span class="tag remote" title="Đang truy cập từ xa qua Internet">🌐 <span class="tb-label">Từ xa</span></span>'
      : '<button type="button" class="btn sm" id="tb-connect" title="Kết nối điện thoại / máy con">📱 <span class="tb-label">Kết nối</span></button>') +
    '<span id="tb-printer" class="tb-printer"></span>' +
    (!IS_REMOTE && can('order.pay')
      ? '<button type="button" class="btn sm" id="tb-cash" title="Phiếu chi tiền đá, tiền rác... / thu / nộp tiền cuối ngày">💵 <span class="tb-label">Thu chi</span></button>'
      : '') +
    '<span id="tb-shift"></span>' +
    '<button type="button" class="btn sm" id="tb-lang" title="Ngôn ngữ / Language">🌐 <span class="tb-label" data-notr>' + esc(lang) + '</span></button>' +
    '</div>' +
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
  // Failures are forgotten only by a polled state saying nothing waits (`refresh`): the state held
  // here may predate the job that just failed.
  const pending = S.pendingJobs || 0;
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

// Tells the customer display which table this till shows, and the thank-you after a payment.
var DISPLAY_ROUTES = true;
function syncDisplay(thanks) {
  if (!DISPLAY_ROUTES) return;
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
  const end = toDate(l.end) || now || serverNow();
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
// A sound context, or null where the browser gives none.
function newAudio() {
  try {
    const AC = window.AudioContext || window.webkitAudioContext;
    return AC ? new AC() : null;
  } catch (e) {
    return null;
  }
}
function beep(times) {
  const ctx = newAudio();
  if (!ctx) return;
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
  const now = serverNow();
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
  setTimeout(() => backOffice().catch(() => {}), 3000);
}

// A till that holds a session asks for its first state, and for the shop's language when it
// has none saved, at once: the answers travel while the other scripts load.
function sendFirstRequests() {
  if (!langSaved()) connectInfo();
  if (TOKEN) firstState = apiSend(stateQuery(true));
}

setupIdentity();
sendFirstRequests();
document.addEventListener('DOMContentLoaded', () => startApp());
