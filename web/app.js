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
function processJobs() {}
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
