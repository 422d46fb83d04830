// The settings screen: its tabs under their conditions, one draft of the settings, the
// category-to-kitchen map and the devices shared by every tab (`SD`), the save with its checks
// and test prints, the shop, printer, display, floor-plan and connection tabs, and the area and
// table dialogs. Later features draw their own tabs and cards through the guarded calls below.

var SD = null; // {s: settings, map: category id -> kitchen ids, dev: devices of kind "pc"}

function clone(v) {
  return JSON.parse(JSON.stringify(v == null ? null : v));
}
function initDraft() {
  const map = {};
  ((S && S.categories) || []).forEach((c) => (map[c.id] = (c.stations || []).slice()));
  SD = { s: clone((S && S.settings) || {}), map: map, dev: clone(((S && S.devices) || []).filter((d) => d.kind === 'pc')) };
  settingsDraft = SD; // entering the screen anew drops it (the shell's `go`)
  return SD;
}

// --- reading the fields on screen back into the draft ---
function fieldEl(id) {
  return document.getElementById(id);
}
function digitsOf(v) {
  return Number(String(v || '').replace(/\D/g, '')) || 0;
}
function clampNum(v, lo, hi, dflt) {
  const s = String(v == null ? '' : v).trim();
  if (s === '') return dflt;
  const n = Number(s.replace(',', '.'));
  if (!isFinite(n)) return dflt;
  return Math.max(lo, Math.min(hi, n));
}
// [element id, settings key, how it is read]
var SD_FIELDS = [
  ['st-bbin', 'bankBin', 'raw'], ['st-bacc', 'bankAcc', 'trim'], ['st-bown', 'bankOwner', 'trim'],
  ['st-name', 'shopName', 'trim'], ['st-addr', 'address', 'trim'], ['st-phone', 'phone', 'trim'], ['st-bank', 'bankInfo', 'trim'], ['st-footer', 'footer', 'trim'],
  ['st-paper', 'paper', 'num'], ['st-bpaper', 'billPaper', 'raw'], ['st-vat', 'vatPercent', 'num'], ['st-vaton', 'vatOn', 'bool'],
  ['st-shift', 'shiftOff', 'inv'], ['st-blind', 'shiftBlind', 'bool'], ['st-svon', 'serviceOn', 'bool'],
  ['st-apk', 'autoPrintKitchen', 'bool'], ['st-pop', 'printOnPay', 'bool'], ['st-rpk', 'reprintKitchen', 'bool'],
  ['st-vapprove', 'voidApprove', 'bool'], ['st-vall', 'voidAll', 'bool'],
  ['st-tf', 'timeFormat', 'raw'], ['st-img', 'showItemImages', 'bool'], ['st-ui', 'uiDefault', 'raw'],
  ['st-cut', 'dayCutoff', 'num'], ['st-ipre', 'invoicePrefix', 'raw'], ['st-ireset', 'invoiceReset', 'raw'],
  ['st-welcome', 'displayWelcome', 'raw'],
];
function syncDraft() {
  if (!SD) return;
  const s = SD.s;
  SD_FIELDS.forEach((f) => {
    const el = fieldEl(f[0]);
    if (!el) return;
    if (f[2] === 'bool') s[f[1]] = el.checked;
    else if (f[2] === 'inv') s[f[1]] = !el.checked;
    else if (f[2] === 'trim') s[f[1]] = el.value.trim();
    else if (f[2] === 'num') s[f[1]] = Number(el.value) || 0;
    else s[f[1]] = el.value;
  });
  const v = (id) => (fieldEl(id) ? fieldEl(id).value : null);
  if (v('st-warn') !== null) s.shiftWarn = digitsOf(v('st-warn')) || 50000;
  if (v('st-svpct') !== null) s.servicePct = Math.max(0, clampNum(v('st-svpct'), 0, 100, 0));
  if (v('st-svvat') !== null) s.serviceVat = v('st-svvat') === '' ? null : Number(v('st-svvat'));
  if (v('st-asend') !== null) s.autoSendSec = Math.round(clampNum(v('st-asend'), 0, 600, 0));
  if (v('st-idig') !== null) s.invoiceDigits = Math.round(clampNum(v('st-idig'), 1, 10, 6));
  if (v('st-istart') !== null) s.invoiceStart = Math.max(1, Math.round(clampNum(v('st-istart'), 1, 1e15, 1)));
  if (v('st-dint') !== null) s.displayInterval = Math.max(2, Math.round(clampNum(v('st-dint'), 2, 3600, 6)));
  if (fieldEl('lg-shop')) readLangCard(s);
  if (fieldEl('pr-bill-mode')) {
    s.billPrinter = readPrinter('pr-bill');
    s.billCopies = Math.round(clampNum(v('pr-bill-copies'), 1, 5, 1));
    s.preBillCopies = Math.round(clampNum(v('pr-bill-pre'), 1, 5, 1));
  }
  (s.kitchens || []).forEach((k) => {
    const p = 'pr-k-' + k.id;
    if (!fieldEl(p + '-mode')) return;
    k.name = v(p + '-name');
    k.lang = v(p + '-lang') || 'vi';
    const r = readPrinter(p);
    k.mode = r.mode;
    k.ip = r.ip;
    k.port = r.port;
    k.addr = r.addr;
    k.baud = r.baud;
    k.flow = r.flow;
    k.type = v(p + '-type') || '';
    if (k.type !== 'label') {
      k.split = v(p + '-split') || '';
      k.copies = Math.round(clampNum(v(p + '-copies'), 1, 5, 1));
    }
  });
  SD.dev.forEach((d) => {
    const p = 'pr-d-' + d.id.replace(/[^a-zA-Z0-9_-]/g, '_');
    if (!fieldEl(p + '-mode')) return;
    d.name = v(p + '-name');
    d.printBill = fieldEl(p + '-on').checked;
    const r = readPrinter(p);
    d.mode = r.mode;
    d.ip = r.ip;
    d.port = r.port;
    d.paddr = r.addr;
    d.baud = r.baud;
    d.flow = r.flow;
  });
  if (document.querySelector('.cm-grid')) {
    Object.keys(SD.map).forEach((c) => (SD.map[c] = []));
    document.querySelectorAll('.cm-grid input[data-cm]:checked').forEach((el) => {
      const c = el.getAttribute('data-cm');
      (SD.map[c] = SD.map[c] || []).push(el.value);
    });
  }
  if (typeof syncTpl === 'function') syncTpl();
  // The tabs of later features read their own fields back.
  ['syncRemote', 'syncBackup', 'syncOnline', 'syncRates'].forEach((fn) => {
    if (typeof window[fn] === 'function') window[fn](s);
  });
}

// The language card: the shop's language, the languages of names and the bill's languages.
function readLangCard(s) {
  s.lang = fieldEl('lg-shop').value || 'vi';
  s.langs = Array.from(document.querySelectorAll('.lg-names:checked')).map((x) => x.value);
  const n = document.querySelector('input[name="lg-bill-n"]:checked');
  const first = (fieldEl('lg-bill1') && fieldEl('lg-bill1').value) || s.lang;
  if (n && n.value === '2') {
    const second = (fieldEl('lg-bill2') && fieldEl('lg-bill2').value) || (first === 'vi' ? 'en' : 'vi');
    s.billLangs = second === first ? [first] : [first, second];
  } else s.billLangs = [first];
}

// --- the tabs ---
function settingsTabs() {
  const sm = can('settings.manage');
  return [
    ['shop', 'Cửa hàng', sm],
    ['printers', 'Máy in & Bếp', sm],
    ['tpl', 'Mẫu in', sm],
    ['display', 'Màn hình khách', sm],
    ['rates', '⏱ Bảng giá giờ', sm && TIMED()],
    ['tables', 'Khu vực & sơ đồ bàn', can('layout.edit')],
    ['online', 'QR gọi món & Chuyển khoản', sm],
    ['remote', 'Truy cập từ xa', sm],
    ['backup', 'Sao lưu', can('backup.manage') && !IS_REMOTE],
    ['wipe', 'Xóa dữ liệu', me().role === 'admin' && !IS_REMOTE],
    ['phone', 'Kết nối, shortcut & sao lưu', true],
  ].filter((t) => t[2]);
}
function hasSaveButtons(tab) {
  return ['shop', 'printers', 'tpl', 'display', 'backup'].indexOf(tab) >= 0 || (tab === 'remote' && IS_LOCAL);
}
function goTab(id) {
  syncDraft();
  settingsTab = id;
  render();
}

function renderSettings(main) {
  const tabs = settingsTabs();
  // A remembered tab the user may no longer see falls back to the first one.
  if (!tabs.some((t) => t[0] === settingsTab)) settingsTab = tabs[0][0];
  if (!settingsDraft) SD = null;
  if (SD) syncDraft();
  else initDraft();
  let h = '<div class="row wrap tabs st-tabs">' + tabs.map((t) => '<button type="button" class="chip' + (t[0] === settingsTab ? ' on' : '') + '" data-stab="' + t[0] + '">' + esc(t[1]) + '</button>').join('') + '</div>';
  h += '<div id="st-body"></div>';
  if (hasSaveButtons(settingsTab)) h += '<div class="row st-save"><button type="button" class="btn" id="st-undo">Hoàn tác thay đổi</button><button type="button" class="btn primary" id="st-ok">Lưu cài đặt</button></div>';
  main.innerHTML = h;
  main.querySelectorAll('[data-stab]').forEach((b) => (b.onclick = () => goTab(b.getAttribute('data-stab'))));
  const body = main.querySelector('#st-body');
  const draw = SETTINGS_TABS[settingsTab];
  if (draw) draw(body);
  else body.innerHTML = '<div class="card soon"><p class="muted">Màn hình này sẽ có trong bản cập nhật sau.</p></div>';
  const ok = main.querySelector('#st-ok');
  if (ok) ok.onclick = async () => {
    if (await saveSettings()) toast('Đã lưu cài đặt');
  };
  const undo = main.querySelector('#st-undo');
  if (undo) undo.onclick = () => ((SD = null), (settingsDraft = null), render());
}

// A tab drawn by a later feature: its function when it is there, else a placeholder.
function guardedTab(box, htmlFn, bindFn) {
  if (typeof window[htmlFn] === 'function') {
    box.innerHTML = window[htmlFn](SD.s);
    if (typeof window[bindFn] === 'function') window[bindFn](box, SD.s);
  } else box.innerHTML = '<div class="card soon"><p class="muted">Màn hình này sẽ có trong bản cập nhật sau.</p></div>';
}

var SETTINGS_TABS = {
  shop: (box) => shopTab(box),
  printers: (box) => printersTab(box),
  tpl: (box) => (typeof tplTab === 'function' ? tplTab(box) : guardedTab(box, 'tplEditorHTML', 'bindTpl')),
  display: (box) => displayTab(box),
  rates: (box) => (typeof rateTab === 'function' ? rateTab(box) : guardedTab(box, 'rateTabHTML', 'bindRateTab')),
  tables: (box) => tablesTab(box),
  online: (box) => guardedTab(box, 'onlineHTML', 'bindOnline'),
  remote: (box) => guardedTab(box, 'remoteHTML', 'bindRemote'),
  backup: (box) => guardedTab(box, 'backupHTML', 'bindBackup'),
  wipe: (box) => guardedTab(box, 'wipeHTML', 'bindWipe'),
  phone: (box) => phoneTab(box),
};

// --- saving ---
function isIPv4(s) {
  return /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(String(s || '').trim());
}
// The client's checks; gives the sentence that stops the save, or "".
function draftProblem(d) {
  const s = d.s;
  if (s.billPrinter && s.billPrinter.mode === 'lan' && !isIPv4(s.billPrinter.ip)) return 'Nhập IP máy in thu ngân (vd 192.168.1.100)';
  for (const k of s.kitchens || []) {
    if (!String(k.name || '').trim()) return 'Nhập tên cho tất cả các bếp';
    if (k.mode === 'lan' && !String(k.ip || '').trim()) return tr('Nhập IP máy in của ') + k.name;
  }
  for (const dv of d.dev || []) if (dv.printBill && dv.mode === 'lan' && !String(dv.ip || '').trim()) return tr('Nhập IP máy in của ') + dv.name;
  return '';
}
// Sends the draft; true when it was stored (the draft is then dropped).
async function saveSettings() {
  if (!SD) initDraft();
  syncDraft();
  const bad = draftProblem(SD);
  if (bad) {
    settingsTab = 'printers';
    render();
    toast(bad, true);
    return false;
  }
  const d = SD;
  if ((await act('settings.save', { data: d.s, catMap: d.map })) === null) {
    render();
    return false;
  }
  if (d.dev.length && (await act('devices.save', { data: d.dev })) === null) {
    render();
    return false;
  }
  SD = null;
  settingsDraft = null;
  render();
  return true;
}
// A test print of a station ("bill", a kitchen id or "dev:" and a device id) after a save.
async function testPrint(station, compare) {
  if (!(await saveSettings())) return;
  if ((await act('print.test', { note: station + (compare ? '#cmp' : '') })) === null) return;
  toast(compare ? 'Đã gửi 4 phiếu in thử: KIỂU 1 → 4. Chọn kiểu in đều, không giật rồi Lưu cài đặt.' : 'Đã gửi lệnh in thử');
}

// --- the shop tab ---
function cutoffHint(h) {
  if (!h) return tr('Doanh số tính theo ngày dương lịch: bán sau 0h là sang ngày mới.');
  return tr('Ví dụ: mở bán ngày 01/01, bán đến trước {0}h sáng ngày 02/01 thì doanh số vẫn tính cho ngày 01/01. Từ {0}h sáng mới sang ngày bán hàng 02/01. Áp dụng cho báo cáo, doanh thu hôm nay, tổng quan, số hóa đơn đánh lại mỗi ngày.').split('{0}').join(String(h));
}
// The next invoice number as the fields now give it, for the day `d`.
function invoicePreview(prefix, digits, start, d) {
  const now = d || new Date();
  const y = String(now.getFullYear());
  const p = String(prefix || '')
    .replace('{YYYY}', y)
    .replace('{YY}', y.slice(2))
    .replace('{MM}', two(now.getMonth() + 1))
    .replace('{DD}', two(now.getDate()));
  const n = Math.round(clampNum(digits, 1, 10, 6));
  let num = String(Math.max(1, Math.round(clampNum(start, 1, 1e15, 1))));
  while (num.length < n) num = '0' + num;
  return p + num;
}
function shopTab(box) {
  const s = SD.s;
  let h = '';
  if (TIMED()) h += typeof modelCardHTML === 'function' ? modelCardHTML(s) : '';
  h += '<div class="card"><h3>Hiển thị</h3>';
  h += '<label class="f"><span>Định dạng giờ</span><select id="st-tf">' +
    selOpts([['auto', tr('Theo máy tính (hiện đang: ') + tr(S.clock === '12' ? '12 giờ AM/PM' : '24 giờ') + ')'], ['24', '24 giờ (14:30)'], ['12', '12 giờ AM/PM (2:30 PM)']], s.timeFormat || 'auto') + '</select></label>';
  h += chk('st-img', s.showItemImages, 'Hiện ảnh món ở màn hình gọi món');
  h += '<label class="f"><span>Màn hình bán hàng mặc định của mọi máy</span><select id="st-ui">' + selOpts([['', 'Cổ điển (sơ đồ bàn + thực đơn)'], ['pos2', 'POS cảm ứng (ảnh món, giỏ hàng, nút lớn)']], s.uiDefault || '') + '</select></label>';
  h += '<label class="f"><span>Riêng máy này</span><select id="st-uilocal">' + selOpts([['', 'Theo cài đặt của quán'], ['classic', 'Cổ điển (sơ đồ bàn + thực đơn)'], ['pos2', 'POS cảm ứng (ảnh món, giỏ hàng, nút lớn)']], lsGet('qdm_ui') || '') + '</select></label></div>';
  h += '<div class="card"><h3>Chốt doanh số trong ngày</h3><label class="f"><span>Giờ chốt doanh số (bắt đầu ngày bán hàng mới)</span><select id="st-cut">';
  for (let i = 0; i <= 12; i++) h += '<option value="' + i + '"' + ((s.dayCutoff || 0) === i ? ' selected' : '') + '>' + (i ? esc(i + tr('h sáng')) : esc(tr('0h - nửa đêm (mặc định)'))) + '</option>';
  h += '</select></label><p class="note" id="st-cuthint">' + esc(cutoffHint(s.dayCutoff || 0)) + '</p></div>';
  h += '<div class="card"><h3>Số hóa đơn</h3><div class="row wrap">';
  h += '<label class="f"><span>Tiền tố (dùng {YYYY} {YY} {MM} {DD} để chèn ngày)</span><input id="st-ipre" maxlength="30" data-notr value="' + esc(s.invoicePrefix || '') + '"></label>';
  h += '<label class="f"><span>Số chữ số</span><input id="st-idig" type="number" min="1" max="10" value="' + (s.invoiceDigits || 6) + '"></label>';
  h += '<label class="f"><span>Đánh lại số từ đầu</span><select id="st-ireset">' + selOpts([['none', 'Không (chạy liên tục)'], ['day', 'Mỗi ngày'], ['month', 'Mỗi tháng'], ['year', 'Mỗi năm']], s.invoiceReset || 'none') + '</select></label>';
  h += '<label class="f"><span>Bắt đầu từ số</span><input id="st-istart" type="number" min="1" value="' + (s.invoiceStart || 1) + '"></label></div>';
  h += '<p>' + esc(tr('Ví dụ số hóa đơn tiếp theo: ')) + '<b id="st-iprev" data-notr></b> <span>(số đầu kỳ)</span></p><div class="row wrap">';
  [['HD', 6, 'none', 'HD000001'], ['HD{YY}{MM}{DD}-', 3, 'day', 'HD261127-001'], ['{MM}{YY}/', 4, 'month', '1126/0001']].forEach((x, i) => {
    h += '<button type="button" class="btn sm" data-isug="' + i + '" data-notr>' + esc(x[3]) + '</button>';
  });
  h += '</div></div>';
  h += '<div class="card"><h3>Thông tin cửa hàng (in trên hóa đơn)</h3>';
  h += '<label class="f"><span>Tên cửa hàng</span><input id="st-name" maxlength="120" data-notr value="' + esc(s.shopName || '') + '"></label>';
  h += '<label class="f"><span>Địa chỉ</span><input id="st-addr" maxlength="200" data-notr value="' + esc(s.address || '') + '"></label>';
  h += '<label class="f"><span>Điện thoại</span><input id="st-phone" maxlength="40" data-notr value="' + esc(s.phone || '') + '"></label>';
  h += '<label class="f"><span>Thông tin chuyển khoản in trên hóa đơn (chữ)</span><input id="st-bank" maxlength="200" data-notr value="' + esc(s.bankInfo || '') + '"></label>';
  h += '<div class="warnbox"><b>Mã QR chuyển khoản (VietQR) – khách quét là có sẵn số tiền</b><div class="row wrap">';
  h += '<label class="f"><span>Ngân hàng</span><select id="st-bbin">' + selOpts([['', '-- Chưa dùng --']].concat(VIETQR_BANKS.map((b) => [b[0], b[1], 1])), s.bankBin || '') + '</select></label>';
  h += '<label class="f"><span>Số tài khoản</span><input id="st-bacc" maxlength="30" data-notr value="' + esc(s.bankAcc || '') + '"></label>';
  h += '<label class="f"><span>Tên chủ tài khoản</span><input id="st-bown" maxlength="60" data-notr value="' + esc(s.bankOwner || '') + '"></label></div>';
  h += '<p class="note">Mã QR hiện trên phiếu tạm tính, hóa đơn, màn hình thanh toán và màn hình khách.</p></div>';
  h += '<label class="f"><span>Lời cảm ơn cuối hóa đơn</span><input id="st-footer" maxlength="200" data-notr value="' + esc(s.footer || '') + '"></label>';
  h += '<div class="row wrap"><label class="f"><span>Khổ giấy máy in nhiệt (bếp, hóa đơn)</span><select id="st-paper">' + selOpts([['80', '80mm'], ['58', '58mm']], s.paper || 80) + '</select></label>';
  h += '<label class="f"><span>Khổ in hóa đơn & tạm tính</span><select id="st-bpaper">' + selOpts([['', 'Theo máy in nhiệt (80/58mm)'], ['A5', 'A5'], ['A4', 'A4']], s.billPaper || '') + '</select></label></div>';
  h += '<p class="note">A4 / A5 in ra máy in văn phòng (hóa đơn đầy đủ, có chữ ký).</p></div>';
  h += '<div class="card"><h3>Thuế VAT & phí dịch vụ</h3><div class="row wrap">' + chk('st-vaton', s.vatOn, 'Tính thuế VAT (cộng thêm vào hóa đơn)') +
    '<select id="st-vat">' + selOpts([['0', '0%'], ['5', '5%'], ['8', '8%'], ['10', '10%']], s.vatPercent || 0) + '</select></div>';
  h += '<p class="note">Mỗi nhóm món có thể có mức thuế riêng (Thực đơn › Sửa nhóm); hóa đơn ghi một dòng VAT cho mỗi mức.</p>';
  h += '<div class="row wrap">' + chk('st-svon', s.serviceOn, 'Tính phí dịch vụ') + '<input id="st-svpct" type="number" min="0" max="100" step="0.5" value="' + (s.servicePct != null ? s.servicePct : 5) + '"><span>%</span>';
  h += '<label class="f"><span>VAT của phí dịch vụ</span><select id="st-svvat">' + selOpts([['', 'Theo mặc định'], ['0', '0%'], ['5', '5%'], ['8', '8%'], ['10', '10%']], s.serviceVat == null ? '' : s.serviceVat) + '</select></label></div>';
  h += '<p class="note">Phí dịch vụ tính trên tiền hàng sau giảm giá.</p></div>';
  h += '<div class="card"><h3>💰 Ca thu ngân (mở ca / chốt ca)</h3>' + chk('st-shift', !s.shiftOff, 'Quản lý ca: thu ngân mở ca (nhập tiền đầu ca) khi đăng nhập, phải mở ca mới thanh toán được') + '<br>' +
    chk('st-blind', s.shiftBlind, 'Chốt ca mù (thu ngân không thấy số tiền hệ thống trước khi đếm)') +
    '<label class="f"><span>Chênh lệch phải ghi lý do khi chốt ca (đ)</span><input id="st-warn" inputmode="numeric" value="' + money(s.shiftWarn || 50000) + '"></label></div>';
  h += typeof v42SettingsHTML === 'function' ? v42SettingsHTML(s) : '';
  h += '<div class="card">' + chk('st-apk', s.autoPrintKitchen, 'Tự in phiếu bếp khi bấm Gửi bếp') + '<br>' + chk('st-rpk', s.reprintKitchen, 'Cho phép "In lại chế biến" (in lại món đã chọn hoặc tất cả món đã gửi)') +
    '<label class="f"><span>Tự gửi bếp khi rời bàn sau (giây, 0 = tắt)</span><input id="st-asend" type="number" min="0" max="600" value="' + (s.autoSendSec || 0) + '"></label>' + chk('st-pop', s.printOnPay, 'Mặc định in hóa đơn khi thanh toán') + '</div>';
  h += langCardHTML(s);
  h += '<div class="card"><b>Ghi chú nhanh cho bếp:</b> <span data-notr>' + esc(quickNotes().join(' · ')) + '</span> <button type="button" class="btn sm" id="st-notes">✎ Sửa</button></div>';
  box.innerHTML = h;
  const q = (s2) => box.querySelector(s2);
  q('#st-cut').onchange = (e) => (q('#st-cuthint').textContent = cutoffHint(+e.target.value));
  const prev = () => (q('#st-iprev').textContent = invoicePreview(q('#st-ipre').value, q('#st-idig').value, q('#st-istart').value));
  ['#st-ipre', '#st-idig', '#st-istart'].forEach((id) => (q(id).oninput = prev));
  prev();
  box.querySelectorAll('[data-isug]').forEach((b) => {
    b.onclick = () => {
      const x = [['HD', 6, 'none'], ['HD{YY}{MM}{DD}-', 3, 'day'], ['{MM}{YY}/', 4, 'month']][+b.getAttribute('data-isug')];
      q('#st-ipre').value = x[0];
      q('#st-idig').value = x[1];
      q('#st-ireset').value = x[2];
      prev();
    };
  });
  q('#st-uilocal').onchange = (e) => (e.target.value ? lsSet('qdm_ui', e.target.value) : lsDel('qdm_ui'));
  moneyInput(q('#st-warn'));
  q('#st-notes').onclick = () => notesModal(() => render());
  if (TIMED() && typeof bindModelCard === 'function') bindModelCard(box, s);
}

// --- printer connection cells ---
var PRINTER_MODES = [
  ['browser', 'Máy in mặc định', 'Mặc định'],
  ['lan', 'LAN / WiFi (IP)', 'LAN / WiFi'],
  ['usb', 'USB trực tiếp (không driver)', 'USB'],
  ['win', 'Máy in đã cài driver (Windows / Ubuntu)', 'Windows'],
  ['com', 'Bluetooth / COM (Windows / Ubuntu)', 'COM / BT'],
  ['bt', 'Bluetooth (Android)', 'Bluetooth'],
  ['sunmi', 'Máy in Sunmi (T1/T2/V2 - in sẵn trên máy)', 'Sunmi'],
  ['off', 'Không in', 'Không in'],
];
var ESCPOS_MODES = ['lan', 'usb', 'win', 'com', 'bt', 'sunmi'];
var ADDR_HINTS = {
  usb: 'Bấm Tìm để chọn (trống = máy in USB đầu tiên)',
  win: 'Tên máy in trong Windows',
  com: 'vd COM5',
  bt: 'Địa chỉ Bluetooth (bấm Tìm)',
  sunmi: 'Không cần nhập - bấm Tìm để kiểm tra',
};
var FLOWS = [['', 'Tiêu chuẩn'], ['thin', 'Dải mỏng'], ['line', 'Từng dòng ESC *'], ['one', '1 khối liền']];

function copiesSel(id, cur, long) {
  let h = '<select id="' + id + '">';
  for (let i = 1; i <= 5; i++) h += '<option value="' + i + '"' + ((cur || 1) === i ? ' selected' : '') + '>' + (long ? esc(i + tr(' liên')) : i) + '</option>';
  return h + '</select>';
}
// The three connection cells of one printer (mode, address, sending) as table cells.
function printerCells(p, cfg, noOff) {
  return printerFields(p, cfg, noOff).map((c) => '<td>' + c + '</td>').join('');
}
// The same three parts as markup, for any layout; `p` prefixes the element ids.
function printerFields(p, cfg, noOff) {
  const c = cfg || {};
  const mode = c.mode || 'browser';
  const modes = PRINTER_MODES.filter((m) => !noOff || m[0] !== 'off');
  const sel = '<select id="' + p + '-mode" data-pmode="' + p + '">' + modes.map((m) => '<option value="' + m[0] + '" title="' + esc(m[1]) + '"' + (m[0] === mode ? ' selected' : '') + '>' + esc(m[2]) + '</option>').join('') + '</select>';
  let addr = '—';
  if (mode === 'lan') {
    addr = '<span class="row nowrap"><input id="' + p + '-ip" class="pr-ip" placeholder="IP máy in" data-notr value="' + esc(c.ip || '') + '">' +
      '<input id="' + p + '-port" class="pr-port" type="number" title="Cổng (thường 9100)" value="' + (c.port || 9100) + '">' +
      '<button type="button" class="btn sm" data-scan="' + p + '">📡</button></span>';
  } else if (ADDR_HINTS[mode]) {
    addr = '<span class="row nowrap"><input id="' + p + '-addr" placeholder="' + esc(ADDR_HINTS[mode]) + '" data-notr value="' + esc(c.addr || c.paddr || '') + '">' +
      '<button type="button" class="btn sm" data-find="' + p + '" data-fmode="' + mode + '">🔍</button>' +
      (mode === 'com' ? '<select id="' + p + '-baud">' + [9600, 19200, 38400, 57600, 115200].map((b) => '<option' + ((c.baud || 9600) === b ? ' selected' : '') + '>' + b + '</option>').join('') + '</select>' : '') + '</span>';
  }
  let flow = '—';
  if (ESCPOS_MODES.indexOf(mode) >= 0) {
    flow = '<span class="row nowrap"><select id="' + p + '-flow">' + selOpts(FLOWS, c.flow || '') + '</select><button type="button" class="btn sm" data-cmp="' + p + '" title="In thử so sánh 4 kiểu">🧪</button></span>';
  }
  return [sel, addr, flow];
}
function readPrinter(p) {
  const v = (s) => {
    const el = fieldEl(p + '-' + s);
    return el ? el.value : null;
  };
  return {
    mode: v('mode') || 'browser',
    ip: String(v('ip') || '').trim(),
    port: Math.round(clampNum(v('port'), 1, 65535, 9100)),
    addr: String(v('addr') || '').trim(),
    baud: Math.round(clampNum(v('baud'), 1, 1e7, 9600)),
    flow: v('flow') || '',
  };
}

// --- the printer tab ---
function devKey(d) {
  return 'pr-d-' + d.id.replace(/[^a-zA-Z0-9_-]/g, '_');
}
function printersTab(box) {
  const s = SD.s;
  const ks = s.kitchens || (s.kitchens = []);
  let h = '<div class="card"><div class="row"><h3>Máy in & bếp</h3><span class="grow"></span><button type="button" class="btn sm primary" id="pr-addk">+ Thêm bếp</button></div>';
  h += '<div class="tscroll"><table class="sh-tbl pr-tbl"><thead><tr><th>Máy in</th><th>Loại</th><th>Kết nối</th><th>Địa chỉ / IP</th><th>Kiểu gửi</th><th>Cách in</th><th>Số liên</th><th>Tiếng</th><th></th></tr></thead><tbody>';
  h += '<tr><td><b>Thu ngân</b></td><td>🧾 Hóa đơn</td>' + printerCells('pr-bill', s.billPrinter) + '<td></td>' +
    '<td class="nowrap">HĐ ' + copiesSel('pr-bill-copies', s.billCopies) + ' TT ' + copiesSel('pr-bill-pre', s.preBillCopies) + '</td><td></td>' +
    '<td><button type="button" class="btn sm" data-test="bill">🖨</button></td></tr>';
  ks.forEach((k) => {
    const p = 'pr-k-' + k.id;
    const label = k.type === 'label';
    h += '<tr><td><input id="' + p + '-name" class="pr-name" placeholder="Tên bếp" data-notr value="' + esc(k.name) + '"></td>' +
      '<td><select id="' + p + '-type" data-ktype="' + esc(k.id) + '">' + selOpts([['', '🧾 Phiếu'], ['label', '🏷 Tem']], k.type || '') + '</select></td>' + printerCells(p, k);
    if (label) h += '<td colspan="2"><button type="button" class="btn sm" data-label="' + esc(k.id) + '" data-notr>' + esc(k.labelSize || '40×30') + '</button></td>';
    else h += '<td><select id="' + p + '-split">' + selOpts([['', 'Gộp 1 phiếu'], ['item', 'Mỗi món 1 phiếu'], ['qty', 'Mỗi phần 1 phiếu']], k.split || '') + '</select></td><td>' + copiesSel(p + '-copies', k.copies) + '</td>';
    h += '<td><select id="' + p + '-lang">' + LANGS.map((l) => '<option value="' + l.code + '"' + ((k.lang || 'vi') === l.code ? ' selected' : '') + ' data-notr>' + l.code + '</option>').join('') + '</select></td>' +
      '<td class="nowrap"><button type="button" class="btn sm" data-test="' + esc(k.id) + '">🖨</button><button type="button" class="btn sm" data-delk="' + esc(k.id) + '">✕</button></td></tr>';
  });
  h += '</tbody></table></div>';
  if (!ks.length) h += '<p class="muted">Chưa có bếp nào, bấm "+ Thêm bếp" để thêm máy in phiếu chế biến.</p>';
  h += '<details class="note"><summary>Hướng dẫn kết nối máy in</summary><ul>' +
    ['LAN / WiFi: nhập IP của máy in (bấm 📡 để quét tìm máy in trong mạng).', 'USB trực tiếp: không cần cài driver.', 'Bluetooth: ghép đôi máy in trước trong cài đặt Bluetooth.', 'Windows: dùng máy in đã cài driver trong Windows.',
      'Kiểu gửi: nếu máy in giật hoặc in lỗi, bấm 🧪 để in thử 4 kiểu rồi chọn kiểu in đều.', 'Số liên: số bản in mỗi lần.', 'Cách in: gộp một phiếu, mỗi món một phiếu hoặc mỗi phần một phiếu.', '🖨 in thử, ✕ xóa bếp.',
      'Phiếu bếp do máy chủ in: máy in USB / Bluetooth của bếp phải cắm vào máy chủ.'].map((t) => '<li>' + t + '</li>').join('') + '</ul></details></div>';
  h += '<div class="card"><h3>Nhóm món in ra bếp nào</h3>';
  const cats = catsSorted();
  if (!ks.length || !cats.length) h += '<p class="muted">Cần có ít nhất một bếp và một nhóm món.</p>';
  else {
    const counts = {};
    (S.items || []).forEach((it) => (counts[it.catId] = (counts[it.catId] || 0) + 1));
    h += '<div class="tscroll"><table class="sh-tbl cm-grid"><thead><tr><th></th>' + ks.map((k) => '<th data-notr>' + esc(k.name) + '</th>').join('') + '</tr></thead><tbody>';
    cats.forEach((c) => {
      const on = SD.map[c.id] || [];
      h += '<tr><td><span data-notr>' + esc(nameOf(c)) + '</span> <small class="muted">(' + (counts[c.id] || 0) + ')</small></td>' +
        ks.map((k) => '<td class="c"><input type="checkbox" data-cm="' + c.id + '" value="' + esc(k.id) + '"' + (on.indexOf(k.id) >= 0 ? ' checked' : '') + '></td>').join('') + '</tr>';
    });
    h += '</tbody></table></div>';
  }
  h += '</div><div class="card"><h3>Máy con tự in hóa đơn thanh toán</h3>';
  if (!SD.dev.length) h += '<p class="muted">Chưa có máy con nào kết nối. Máy con mở phần mềm một lần sẽ hiện ở đây.</p>';
  else {
    h += '<div class="tscroll"><table class="sh-tbl"><tbody>';
    SD.dev.forEach((d) => {
      const p = devKey(d);
      h += '<tr><td title="' + esc((d.addr || '') + ' · ' + fmtTime(d.lastSeen)) + '"><input id="' + p + '-name" data-notr value="' + esc(d.name) + '">' + (d.id === DEV ? ' <small class="muted">(máy này)</small>' : '') + '</td>' +
        '<td><label class="chk"><input type="checkbox" id="' + p + '-on"' + (d.printBill ? ' checked' : '') + '> <span>Bật</span></label></td>' +
        printerCells(p, { mode: d.mode, ip: d.ip, port: d.port, addr: d.paddr, baud: d.baud, flow: d.flow }, true) +
        '<td><button type="button" class="btn sm" data-test="dev:' + esc(d.id) + '">🖨</button></td></tr>';
    });
    h += '</tbody></table></div>';
  }
  h += '</div>';
  box.innerHTML = h;
  bindPrinterCells(box);
  box.querySelector('#pr-addk').onclick = () => {
    syncDraft();
    const id = 'k' + Date.now().toString(36);
    ks.push({ id: id, name: 'Bếp ' + (ks.length + 1), mode: 'browser', ip: '', port: 9100, lang: 'vi', copies: 1 });
    render();
    const el = fieldEl('pr-k-' + id + '-name');
    if (el) el.focus();
  };
  box.querySelectorAll('[data-delk]').forEach((b) => {
    b.onclick = async () => {
      const id = b.getAttribute('data-delk');
      if (!(await confirmBox('Xóa bếp', 'Các nhóm món đang in ra bếp này sẽ không in ra đây nữa. Xóa bếp?', 'Xóa', true))) return;
      syncDraft();
      SD.s.kitchens = SD.s.kitchens.filter((k) => k.id !== id);
      Object.keys(SD.map).forEach((c) => (SD.map[c] = SD.map[c].filter((x) => x !== id)));
      render();
    };
  });
  box.querySelectorAll('[data-ktype]').forEach((el) => (el.onchange = () => (syncDraft(), render())));
  box.querySelectorAll('[data-label]').forEach((b) => {
    b.onclick = () => {
      syncDraft();
      const k = SD.s.kitchens.find((x) => x.id === b.getAttribute('data-label'));
      if (typeof labelSetup === 'function') labelSetup(SD.s.kitchens.indexOf(k), SD.s);
      else soonModal('🏷 Tem');
    };
  });
  box.querySelectorAll('[data-test]').forEach((b) => (b.onclick = () => testPrint(b.getAttribute('data-test'), false)));
}
// The station a cell prefix prints for.
function stationOf(p) {
  if (p === 'pr-bill') return 'bill';
  if (p.indexOf('pr-k-') === 0) return p.slice(5);
  const d = SD.dev.find((x) => devKey(x) === p);
  return d ? 'dev:' + d.id : 'bill';
}
function bindPrinterCells(box) {
  box.querySelectorAll('[data-pmode]').forEach((el) => (el.onchange = () => (syncDraft(), render())));
  box.querySelectorAll('[data-cmp]').forEach((b) => (b.onclick = () => testPrint(stationOf(b.getAttribute('data-cmp')), true)));
  box.querySelectorAll('[data-scan]').forEach((b) => (b.onclick = () => scanModal(b.getAttribute('data-scan'))));
  box.querySelectorAll('[data-find]').forEach((b) => (b.onclick = () => findModal(b.getAttribute('data-find'), b.getAttribute('data-fmode'))));
}

// The network scan for printers that listen on port 9100.
function scanModal(p) {
  const m = modal('Quét tìm máy in LAN / WiFi', '<div id="sc-out"></div><div class="row"><input id="sc-net" placeholder="vd 192.168.1"><button type="button" class="btn sm" id="sc-go">Quét</button></div>' +
    '<p class="note">Máy in phải cắm cùng mạng với máy chủ. In trang tự kiểm tra (giữ nút FEED khi bật máy in) để xem IP của máy in; nếu IP khác lớp mạng, đổi IP máy in hoặc quét lớp mạng đó.</p>',
    '<button type="button" class="btn" data-close>Đóng</button>');
  const out = m.el.querySelector('#sc-out');
  const run = async (net) => {
    out.innerHTML = '<p class="muted">' + esc(tr('Đang quét mạng')) + (net ? ' <span data-notr>' + esc(net + '.x') + '</span>' : '') + ' ' + esc(tr('(khoảng 5 giây)')) + '</p>';
    let r;
    try {
      r = await api('/api/printers/scan' + (net ? '?net=' + encodeURIComponent(net) : ''));
    } catch (e) {
      out.innerHTML = '<p class="red">' + esc(tr(errText(e))) + '</p>';
      return;
    }
    const found = r.printers || r.found || [];
    const cur = (fieldEl(p + '-ip') || {}).value || '';
    let h = '<p>' + esc(tr('Đã quét lớp mạng')) + ' <span data-notr>' + esc((r.nets || r.scanned || []).map((n) => n + '.x').join(', ')) + '</span></p>';
    if (!found.length) h += '<p class="muted">Không tìm thấy máy in nào mở cổng 9100.</p>';
    found.forEach((f, i) => (h += '<button type="button" class="btn" data-pick="' + i + '">🖨 <span data-notr>' + esc(f.ip + ' : ' + (f.port || 9100)) + '</span>' + (f.ip === cur ? ' · <span>đang chọn</span>' : '') + '</button>'));
    out.innerHTML = h;
    out.querySelectorAll('[data-pick]').forEach((b) => {
      b.onclick = () => {
        const f = found[+b.getAttribute('data-pick')];
        if (fieldEl(p + '-ip')) fieldEl(p + '-ip').value = f.ip;
        if (fieldEl(p + '-port')) fieldEl(p + '-port').value = f.port || 9100;
        m.close();
        toast(tr('Đã chọn máy in') + ' ' + f.ip + ' - ' + tr('bấm Lưu cài đặt'));
      };
    });
  };
  m.el.querySelector('#sc-go').onclick = () => run(m.el.querySelector('#sc-net').value.trim());
  run('');
}
// The printers of this device for the modes that have an address.
async function findModal(p, mode) {
  let entries = [];
  let err = '';
  if (mode === 'sunmi' && !IS_ANDROID) err = 'Máy in Sunmi chỉ dùng trong ứng dụng Android cài trên chính máy Sunmi (T1, T2, V2...)';
  else if (mode === 'bt' && !IS_ANDROID) err = 'Bluetooth (Android) chỉ tìm được trên ứng dụng Android';
  else if (IS_ANDROID && (mode === 'bt' || mode === 'usb' || mode === 'sunmi')) {
    const a = String(androidBridge(mode === 'sunmi' ? 'sunmihas' : mode === 'bt' ? 'btlist' : 'usblist', '') || '');
    if (a.indexOf('err:') === 0) err = a.slice(4);
    else if (mode === 'sunmi') {
      if (a === '1') entries = [['', '✓ Đã nhận máy in Sunmi (dịch vụ in của máy) - bấm để chọn']];
      else if (a === '2') entries = [['', '✓ Dùng máy in Sunmi qua Bluetooth ảo "InnerPrinter" - bấm để chọn']];
      else err = 'Không thấy máy in Sunmi. Máy này không phải Sunmi, hoặc hãy bật Bluetooth rồi Tìm lại.';
    } else {
      const rows = a.split('\n').filter((x) => x.trim()).map((x) => x.split('|'));
      entries = rows.map((f) => {
        if (mode === 'bt') return [f[1] || '', ((f[0] && f[0] !== 'null' ? f[0] : tr('Máy in')) + ' (' + (f[1] || '') + ')')];
        const shared = rows.filter((g) => g[1] === f[1]).length > 1;
        return [shared ? f[0] : f[1], (f[2] && f[2] !== 'null' ? f[2] : tr('Thiết bị USB')) + ' · ' + (f[1] || '') + ' · ' + (f[0] || '')];
      });
    }
  } else if (mode === 'usb' || mode === 'win' || mode === 'com') {
    const base = typeof launcherBase === 'function' ? launcherBase() : IS_LOCAL ? location.origin : '';
    if (!base) err = 'Mở phần mềm trên chính máy tính có cắm máy in (Windows .exe, Mac hoặc Ubuntu) để tìm';
    else {
      try {
        const r = await api(base + '/api/local/printers');
        const list = (mode === 'usb' ? r.usb : mode === 'win' ? r.win || r.printers : r.com || r.ports) || [];
        entries = list.map((x) => (typeof x === 'string' ? [x, x] : [x.addr || x.name || x.path || '', x.name || x.addr || x.path || '']));
      } catch (e) {
        err = errText(e);
      }
    }
  } else err = 'Kiểu máy in này chỉ dùng trên Windows';
  let h = err ? '<p class="red">' + esc(tr(err)) + '</p>' : '';
  if (!err && !entries.length) h += '<p class="muted">Không tìm thấy máy in nào.</p>';
  h += entries.map((e, i) => '<button type="button" class="btn" data-pick="' + i + '" data-notr>' + esc(e[1]) + '</button>').join('');
  h += '<p class="note">Lưu ý: danh sách là máy in của chính thiết bị đang mở màn hình này.</p>';
  const m = modal('Tìm máy in', h, '<button type="button" class="btn" data-close>Đóng</button>');
  m.el.querySelectorAll('[data-pick]').forEach((b) => {
    b.onclick = () => {
      if (fieldEl(p + '-addr')) fieldEl(p + '-addr').value = entries[+b.getAttribute('data-pick')][0];
      m.close();
    };
  });
}

// --- the customer display tab ---
function displayTab(box) {
  const s = SD.s;
  const imgs = s.displayImages || [];
  let h = '<div class="card"><h3>Ảnh trình chiếu khi không có khách</h3><div class="row wrap dp-imgs">';
  imgs.forEach((n, i) => {
    h += '<div class="dp-img"><img src="/media/' + encodeURIComponent(n) + '" alt=""><div class="row"><button type="button" class="btn sm" data-mv="' + i + '" data-d="-1"' + (i === 0 ? ' disabled' : '') + '>◀</button>' +
      '<button type="button" class="btn sm" data-del="' + i + '">Xóa</button><button type="button" class="btn sm" data-mv="' + i + '" data-d="1"' + (i === imgs.length - 1 ? ' disabled' : '') + '>▶</button></div></div>';
  });
  h += '</div>';
  if (!imgs.length) h += '<p class="muted">Chưa có ảnh: màn hình khách sẽ hiện logo và lời chào.</p>';
  h += '<label class="btn sm">+ Thêm ảnh<input type="file" id="dp-file" accept="image/*" multiple hidden></label><div id="dp-err"></div>';
  h += '<div class="row wrap"><label class="f"><span>Mỗi ảnh hiện (giây)</span><input id="st-dint" type="number" min="2" value="' + (s.displayInterval || 6) + '"></label>';
  h += '<label class="f grow"><span>Lời chào</span><input id="st-welcome" maxlength="200" placeholder="Xin chào quý khách!" data-notr value="' + esc(s.displayWelcome || '') + '"></label></div></div>';
  h += '<div class="card"><h3>Mở màn hình khách</h3>';
  if (IS_PC || IS_LOCAL) h += displayButtons();
  else h += '<p class="note">Chức năng này chạy trên máy tính đang chạy phần mềm.</p>';
  const lan = ((S && S.lan) || [])[0];
  if (lan) {
    const url = lan + '/khach.html?d=' + encodeURIComponent(DEV);
    h += '<p>Máy tính bảng đặt ở quầy: quét mã này để mở màn hình khách.</p><div id="dp-qr" class="dp-qr"></div><p data-notr>' + esc(url) + '</p>';
  }
  h += '<p class="note">Màn hình khách hiện các món đang gọi, tổng tiền và mã QR chuyển khoản của bàn đang mở trên máy này.</p></div>';
  box.innerHTML = h;
  if (lan && typeof QR === 'object' && QR && typeof QR.svg === 'function') box.querySelector('#dp-qr').innerHTML = QR.svg(lan + '/khach.html?d=' + encodeURIComponent(DEV), 180);
  box.querySelectorAll('[data-mv]').forEach((b) => {
    b.onclick = () => moveImg(+b.getAttribute('data-mv'), +b.getAttribute('data-d'));
  });
  box.querySelectorAll('[data-del]').forEach((b) => {
    b.onclick = () => delImg(+b.getAttribute('data-del'));
  });
  box.querySelector('#dp-file').onchange = async (e) => {
    const files = Array.from(e.target.files || []);
    const errs = [];
    for (const f of files) {
      try {
        await api('/api/display/upload?name=' + encodeURIComponent(f.name), f, true);
      } catch (x) {
        errs.push(f.name + ': ' + tr(errText(x)));
      }
    }
    await refresh(true);
    syncDraft();
    SD.s.displayImages = (S.settings.displayImages || []).slice();
    render();
    const out = fieldEl('dp-err');
    if (out) out.innerHTML = errs.map((t) => '<p class="red" data-notr>' + esc(t) + '</p>').join('');
    if (files.length > errs.length) toast('Đã thêm ảnh');
  };
}
// The slides in the draft's order; each change posts the whole list.
function slidesNow() {
  return ((SD && SD.s && SD.s.displayImages) || []).slice();
}
// Swaps a slide with its neighbour to the left (d = -1) or right (d = 1).
function moveImg(i, d) {
  const list = slidesNow();
  const j = i + d;
  if (i < 0 || j < 0 || i >= list.length || j >= list.length) return;
  const x = list[i];
  list[i] = list[j];
  list[j] = x;
  return saveImgs(list);
}
async function delImg(i) {
  const list = slidesNow();
  if (i < 0 || i >= list.length) return;
  if (!(await confirmBox('Xóa ảnh', 'Xóa ảnh này khỏi màn hình khách?', 'Xóa', true))) return;
  list.splice(i, 1);
  return saveImgs(list);
}
async function saveImgs(list) {
  try {
    const r = await api('/api/display/images', { images: list });
    await refresh(true);
    syncDraft();
    SD.s.displayImages = r.images || [];
    render();
  } catch (e) {
    toast(errText(e), true);
  }
}

// --- the floor-plan tab ---
function areasSorted() {
  return ((S && S.areas) || []).slice().sort((a, b) => (a.sort || 0) - (b.sort || 0));
}
function tablesOf(areaId) {
  return ((S && S.tables) || []).filter((t) => t.areaId === areaId).sort((a, b) => byVN(a.name, b.name));
}
function tablesTab(box) {
  const areas = areasSorted();
  const word = termTable();
  let h = '<div class="card"><div class="row"><h3>Khu vực & bàn</h3><span class="grow"></span><button type="button" class="btn sm primary" id="ar-add">+ Khu vực</button></div>';
  if (!areas.length) h += '<p class="muted">Chưa có khu vực</p>';
  areas.forEach((a) => {
    const ts = tablesOf(a.id);
    h += '<div class="ar-row"><div class="row wrap"><b data-notr>' + esc(a.name) + '</b>' + (typeof areaRateText === 'function' ? areaRateText(a) : '') + '<span class="grow"></span>' +
      '<button type="button" class="btn sm" data-design="' + a.id + '">✎ Thiết kế sơ đồ</button><button type="button" class="btn sm" data-addt="' + a.id + '">+ ' + esc(tr(word)) + '</button>' +
      '<button type="button" class="btn sm" data-area="' + a.id + '">Sửa</button></div><div class="row wrap">';
    h += ts.length ? ts.map((t) => '<button type="button" class="chip" data-table="' + t.id + '"><span data-notr>' + esc(t.name) + '</span>' + (typeof tableRateText === 'function' ? tableRateText(t) : '') + '</button>').join('') : '<span class="muted">Chưa có bàn</span>';
    h += '</div></div>';
  });
  h += '</div>';
  box.innerHTML = h;
  box.querySelector('#ar-add').onclick = () => areaModal(null);
  box.querySelectorAll('[data-area]').forEach((b) => (b.onclick = () => areaModal(areaById(+b.getAttribute('data-area')))));
  box.querySelectorAll('[data-addt]').forEach((b) => (b.onclick = () => addTablesModal(areaById(+b.getAttribute('data-addt')))));
  box.querySelectorAll('[data-table]').forEach((b) => (b.onclick = () => tableModal(tableById(+b.getAttribute('data-table')))));
  box.querySelectorAll('[data-design]').forEach((b) => (b.onclick = () => openLayout(+b.getAttribute('data-design'))));
}

function areaModal(a) {
  const isNew = !a;
  const x = a || { id: 0, name: '', sort: ((S && S.areas) || []).length, rate: '', timed: false };
  let body = '<label class="f"><span>Tên khu vực</span><input id="ar-name" maxlength="60" data-notr value="' + esc(x.name) + '"></label>' +
    '<label class="f"><span>Thứ tự</span><input id="ar-sort" type="number" value="' + (x.sort || 0) + '"></label>';
  if (TIMED() && typeof areaTimingHTML === 'function') body += areaTimingHTML(x, isNew);
  const foot = (isNew ? '' : '<button type="button" class="btn danger" id="ar-del">Xóa</button><span class="grow"></span>') +
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="ar-ok">Lưu</button>';
  const m = modal(isNew ? 'Thêm khu vực' : 'Sửa khu vực', body, foot);
  const q = (s) => m.el.querySelector(s);
  if (!isNew) {
    q('#ar-del').onclick = async () => {
      if (!(await confirmBox('Xóa khu vực', tr('Xóa khu vực "{0}"?').replace('{0}', x.name), 'Xóa', true))) return;
      if ((await act('area.delete', { id: x.id })) !== null) m.close();
    };
  }
  q('#ar-ok').onclick = async () => {
    const data = Object.assign({}, x, { name: q('#ar-name').value.trim(), sort: Math.round(Number(q('#ar-sort').value) || 0) });
    if (TIMED() && typeof readAreaTiming === 'function' && readAreaTiming(m.el, data) === false) return;
    if ((await act('area.save', { data: data })) === null) return;
    if (TIMED() && typeof afterAreaSave === 'function') await afterAreaSave(m.el, data);
    m.close();
  };
}

// The names "Bàn 5", "Bàn 6", … of tables added in one go.
function tableNames(prefix, from, count) {
  const out = [];
  const n = Math.max(1, Math.min(100, Math.round(count) || 1));
  for (let i = 0; i < n; i++) out.push(prefix + (Math.round(from) + i));
  return out;
}
function addTablesModal(a) {
  const word = tr(termTable());
  let body = '<label class="f"><span>Tiền tố tên</span><input id="at-pre" data-notr value="' + esc(termTable() + ' ') + '"></label>' +
    '<div class="row"><label class="f"><span>Từ số</span><input id="at-from" type="number" min="0" value="' + (tablesOf(a.id).length + 1) + '"></label>' +
    '<label class="f"><span>Số lượng</span><input id="at-n" type="number" min="1" max="100" value="1"></label></div>';
  if (TIMED() && typeof tableTimingHTML === 'function') body += tableTimingHTML(null, a);
  const m = modal(tr('Thêm') + ' ' + word + ' ' + tr('vào') + ' ' + a.name, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="at-ok">Thêm</button>');
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  if (TIMED() && typeof bindTableTiming === 'function') bindTableTiming(m.el);
  m.el.querySelector('#at-ok').onclick = async () => {
    const q = (s) => m.el.querySelector(s);
    const base = { id: 0, areaId: a.id, seats: 4 };
    if (TIMED() && typeof readTableTiming === 'function' && readTableTiming(m.el, base, true) === false) return;
    for (const name of tableNames(q('#at-pre').value, Number(q('#at-from').value) || 0, Number(q('#at-n').value) || 1)) {
      if ((await act('table.save', { data: Object.assign({}, base, { name: name }) })) === null) return;
    }
    m.close();
  };
}
function tableModal(t) {
  if (!t) return;
  const word = tr(termTable());
  let body = '<label class="f"><span>Tên</span><input id="tm-name" maxlength="40" data-notr value="' + esc(t.name) + '"></label>' +
    '<label class="f"><span>Khu vực</span><select id="tm-area">' + areasSorted().map((a) => '<option value="' + a.id + '"' + (a.id === t.areaId ? ' selected' : '') + ' data-notr>' + esc(a.name) + '</option>').join('') + '</select></label>' +
    '<label class="f"><span>Số ghế</span><input id="tm-seats" type="number" min="0" value="' + (t.seats || 4) + '"></label>';
  if (TIMED() && typeof tableTimingHTML === 'function') body += tableTimingHTML(t, areaById(t.areaId));
  if (TIMED() && typeof switchRowHTML === 'function' && can('settings.manage')) body += switchRowHTML(t);
  const m = modal(tr('Sửa') + ' ' + word, body, '<button type="button" class="btn danger" id="tm-del">Xóa bàn</button><span class="grow"></span><button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="tm-ok">Lưu</button>');
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  const q = (s) => m.el.querySelector(s);
  if (TIMED() && typeof bindTableTiming === 'function') bindTableTiming(m.el);
  if (TIMED() && typeof bindSwitchRow === 'function') bindSwitchRow(m.el, t);
  q('#tm-del').onclick = async () => {
    if (!(await confirmBox('Xóa bàn', tr('Xóa "{0}"?').replace('{0}', t.name), 'Xóa', true))) return;
    if ((await act('table.delete', { id: t.id })) !== null) m.close();
  };
  q('#tm-ok').onclick = async () => {
    const data = Object.assign({}, t, { name: q('#tm-name').value.trim(), areaId: +q('#tm-area').value, seats: Math.max(0, Math.round(Number(q('#tm-seats').value) || 0)) });
    if (TIMED() && typeof readTableTiming === 'function' && readTableTiming(m.el, data, false) === false) return;
    if ((await act('table.save', { data: data })) !== null) m.close();
  };
}

// --- the connection tab ---
function phoneTab(box) {
  let h = '';
  h += typeof connectPanelHTML === 'function' ? connectPanelHTML() : '<div class="card"><h3>📱 Kết nối</h3><p class="muted">Chức năng này sẽ có trong bản cập nhật sau.</p></div>';
  if (IS_LOCAL && !IS_ANDROID) {
    h += '<div class="card"><h3>Shortcut ngoài Desktop</h3><p class="note">Tạo lại biểu tượng mở phần mềm ngoài màn hình nền và trong menu khi lỡ xóa.</p><button type="button" class="btn sm" id="ph-short">Tạo lại shortcut</button></div>';
  }
  if (can('backup.manage') && !IS_REMOTE) h += '<div class="card"><h3>Sao lưu dữ liệu</h3><button type="button" class="btn sm" id="ph-backup">⚙ Cấu hình sao lưu</button></div>';
  h += '<p class="note"><span data-notr>' + esc(APPNAME()) + ' · ' + esc((S && S.brand) || 'Brovi') + '</span> · ' + esc(tr('phiên bản')) + ' <span data-notr>' + esc((S && S.appVersion) || '') + '</span>';
  if (S && S.brandPhone) h += ' · ' + esc(tr('Hỗ trợ')) + ': <span data-notr>' + esc((S.supName || '') + ' ☎ ' + S.brandPhone) + '</span>';
  h += '</p>';
  box.innerHTML = h;
  if (typeof bindConnectPanel === 'function') bindConnectPanel(box);
  const sc = box.querySelector('#ph-short');
  if (sc) {
    sc.onclick = async () => {
      try {
        await api('/api/shortcut', {});
        toast('Đã tạo biểu tượng ngoài màn hình nền và trong menu');
      } catch (e) {
        toast(errText(e), true);
      }
    };
  }
  const bk = box.querySelector('#ph-backup');
  if (bk) bk.onclick = () => goTab('backup');
}


// --- the remote-access tab: the tunnel, its address as a QR code and the paired phones ---
var RM = { st: null, sig: '', timer: 0, pairs: null }; // last status and its text; pairs: null until loaded

var RM_STATUS = { off: 'Đang tắt', starting: 'Đang kết nối...', online: 'Đang hoạt động', error: 'Lỗi' };
function remoteStatusText(st) {
  if (!st) return '...';
  if (st.status === 'downloading') return 'Đang tải công cụ kết nối... ' + (st.progress || 0) + '%';
  return RM_STATUS[st.status] || st.status || '...';
}
function remoteCfg() {
  return (S && S.settings && S.settings.remote) || {};
}
function remoteFixed(r) {
  if (r.mode === 'ngrok' && r.ngrokDomain) return 'https://' + r.ngrokDomain;
  if (r.mode === 'token') return r.publicUrl || '';
  return '';
}
// The address the QR shows: the tunnel's own while online, else the fixed one (none in quick mode).
function remoteAddr() {
  const fixed = remoteFixed(remoteCfg());
  const online = RM.st && RM.st.status === 'online';
  return String((online && RM.st.url) || fixed || '').replace(/\/+$/, '');
}
function remoteKind(r) {
  return r.mode === 'token' || r.mode === 'ngrok' ? r.mode : 'quick';
}

function secretLabel(label, saved) {
  return '<span>' + label + (saved ? ' <i>– đã lưu, để trống nếu không đổi</i>' : '') + '</span>';
}

// The box of one kind of fixed address: its secret as a blank password field (a dotted
// placeholder once one is stored), its address field and the folded steps to get both. A step
// given as [text, value] shows the value as it is, untranslated.
function tunnelBox(kind, secret, field, helpTitle, steps) {
  const off = IS_LOCAL ? '' : ' disabled';
  const li = (x) => '<li>' + (Array.isArray(x) ? esc(x[0]) + ' <b data-notr>' + esc(x[1]) + '</b>.' : esc(x)) + '</li>';
  return '<div class="rm-box" data-kind="' + kind + '"><label class="f">' + secretLabel(secret[1], secret[2]) +
    '<input type="password" id="' + secret[0] + '" autocomplete="new-password" data-notr placeholder="' + (secret[2] ? '••••••••' : esc(secret[3])) + '"' + off + '></label>' +
    '<label class="f"><span>' + esc(field[1]) + '</span><input id="' + field[0] + '" data-notr placeholder="' + esc(field[3]) + '" value="' + esc(field[2] || '') + '"' + off + '></label>' +
    '<details><summary>' + esc(helpTitle) + '</summary><ol class="cn-steps">' + steps.map(li).join('') + '</ol></details></div>';
}

function remoteHTML(s) {
  const r = s.remote || {};
  const kind = remoteKind(r);
  const off = IS_LOCAL ? '' : ' disabled';
  const radio = (v, label) => '<label class="chk"><input type="radio" name="rm-kind" value="' + v + '"' + (kind === v ? ' checked' : '') + off + '> <span>' + label + '</span></label>';
  let h = '<div class="rm-cols" id="rm-tab"><div><div class="card"><h3>🌐 Quản lý cửa hàng từ xa (4G / wifi khác)</h3>';
  h += '<p class="note">Xem và quản lý quán qua Internet khi không ở quán: điện thoại dùng 4G hoặc wifi khác vẫn vào được.</p>';
  if (!IS_LOCAL) h += '<p class="warnbox">Chỉ bật/tắt và đổi cài đặt này được trên máy chủ tại quán.</p>';
  h += '<p><label class="chk"><input type="checkbox" id="rm-on"' + (r.enabled ? ' checked' : '') + off + '> <span><b>Bật truy cập từ xa</b></span></label></p>';
  h += '<div class="seg rm-kinds">' + radio('quick', 'Nhanh') + radio('ngrok', 'Cố định miễn phí (khuyên dùng)') + radio('token', 'Cố định bằng tên miền riêng') + '</div>';
  h += '<div class="rm-box" data-kind="quick"><p class="note">Không cần cài đặt thêm. Địa chỉ đổi mỗi lần bật lại phần mềm.</p></div>';
  h += tunnelBox('ngrok', ['rm-ngtok', 'Authtoken ngrok', S.remoteHasNgrok, '2abcDEF...'],
    ['rm-ngdom', 'Tên miền cố định (Dev Domain) ngrok cấp cho bạn', r.ngrokDomain, 'ten-quan.ngrok-free.app'], 'Cách lấy (làm 1 lần, miễn phí)', [
      'Đăng ký tài khoản miễn phí tại ngrok.com.',
      'Vào dashboard.ngrok.com, chép Authtoken dán vào ô trên.',
      'Mục Domains: chép tên miền miễn phí ngrok cấp cho bạn, dán vào ô tên miền.',
      'Bấm "Lưu cài đặt": từ đó mã QR cố định, không đổi nữa.',
      'Lần đầu mở địa chỉ, ngrok hiện trang cảnh báo: bấm Visit Site.',
      'Gói miễn phí: khoảng 20.000 lượt truy cập và 1 GB mỗi tháng, đủ cho một quán.',
    ]);
  h += tunnelBox('token', ['rm-cftok', 'Mã kết nối (token) Cloudflare Tunnel', S.remoteHasToken, 'eyJhIjoi...'],
    ['rm-pub', 'Địa chỉ công khai đã gán trong Cloudflare', r.publicUrl, 'https://quan.tenmiencuaban.vn'], 'Cách lấy mã kết nối cố định', [
      'Có một tên miền riêng quản lý trên Cloudflare.',
      'Vào Zero Trust › Networks › Tunnels, tạo tunnel kiểu cloudflared.',
      'Chép đoạn chữ dài sau --token, dán vào ô mã kết nối.',
      ['Thêm Public Hostname: dịch vụ HTTP, URL', 'localhost:' + (S.remotePort || '')],
      'Nhập địa chỉ công khai vào ô trên rồi bấm "Lưu cài đặt".',
    ]);
  h += '<div class="card rm-status"><b>Trạng thái:</b> <span id="rm-live"></span></div></div>';
  h += '<div><div class="card" id="rm-phone"></div>';
  if (IS_LOCAL) h += '<div class="card" id="rm-pairs"></div>';
  h += '<div class="card"><h3>🔒 Bảo mật</h3><ul class="cn-steps">' +
    '<li>Chỉ tài khoản có quyền "Truy cập, quản lý từ xa" mới đăng nhập từ xa được (mặc định: nhóm Quản trị; cấp thêm ở màn Nhân viên & Phân quyền).</li>' +
    '<li>Đăng nhập từ xa cần mật khẩu từ 6 ký tự trở lên; phải đổi mật khẩu mặc định của admin trước khi bật truy cập từ xa.</li>' +
    '<li>Nhập sai mật khẩu 8 lần sẽ bị khóa 15 phút.</li>' +
    '<li>Kết nối được mã hóa. Từ xa dùng được tổng quan, bàn, báo cáo, kho, thực đơn, nhân viên; cài đặt, máy in, sao lưu và khôi phục chỉ làm được tại quán.</li></ul></div>';
  return h + '</div></div>';
}

function bindRemote(box) {
  const showKind = () => {
    const k = box.querySelector('input[name="rm-kind"]:checked');
    const kind = k ? k.value : 'quick';
    box.querySelectorAll('.rm-box').forEach((b) => (b.hidden = b.getAttribute('data-kind') !== kind));
  };
  box.querySelectorAll('input[name="rm-kind"]').forEach((el) => (el.onchange = showKind));
  showKind();
  drawRemoteLive();
  if (IS_LOCAL) drawPairs();
  if (!IS_REMOTE) remotePoll();
}

// The tab's fields into the settings draft; only the server's page changes them.
function syncRemote(s) {
  if (!IS_LOCAL || !fieldEl('rm-on')) return;
  const k = document.querySelector('input[name="rm-kind"]:checked');
  const v = (id) => fieldEl(id).value.trim();
  s.remote = {
    enabled: fieldEl('rm-on').checked,
    mode: k ? k.value : 'quick',
    token: v('rm-cftok'),
    publicUrl: v('rm-pub'),
    ngrokToken: v('rm-ngtok'),
    ngrokDomain: v('rm-ngdom'),
  };
}

// What the status decides: the status line and the phone card with the address and its QR code.
function drawRemoteLive() {
  const live = fieldEl('rm-live');
  if (!live) return;
  const st = RM.st;
  const online = !!st && st.status === 'online';
  let h = '<b class="' + (online ? 'ok' : st && st.status === 'error' ? 'err' : '') + '">' + esc(remoteStatusText(st)) + '</b>';
  if (st && st.error) h += '<p class="err">' + esc(st.error) + '</p>';
  if (IS_LOCAL && remoteCfg().enabled) h += '<p><button type="button" class="btn sm" id="rm-restart">Kết nối lại</button></p>';
  live.innerHTML = h;
  const rs = fieldEl('rm-restart');
  if (rs) {
    rs.onclick = async () => {
      try {
        await api('/api/remote/restart', {});
        toast('Đang kết nối lại');
      } catch (e) {
        toast(errText(e), true);
      }
    };
  }
  drawRemotePhone(online);
}

function drawRemotePhone(online) {
  const box = fieldEl('rm-phone');
  if (!box) return;
  const addr = remoteAddr();
  let h = '<h3>📱 Mở trên điện thoại</h3>';
  if (!addr) {
    box.innerHTML = h + '<p class="note">Bật truy cập từ xa và đợi trạng thái "Đang hoạt động" để hiện mã QR.</p>';
    return;
  }
  const fixed = !!remoteFixed(remoteCfg());
  h += '<div class="cn-qr" id="rm-qr"></div><p class="cn-url" data-notr><b>' + esc(addr) + '</b></p>';
  h += '<div class="row wrap"><span class="tag ' + (fixed ? 'fixed' : 'moving') + '">' + (fixed ? 'Mã QR cố định' : 'Địa chỉ đổi khi bật lại phần mềm') + '</span>' +
    (online ? '' : '<span class="tag red">chưa kết nối</span>') + '</div>';
  h += '<div class="row wrap rm-btns"><button type="button" class="btn sm" id="rm-copy">Chép địa chỉ</button><button type="button" class="btn sm" id="rm-print">🖨 In mã QR</button>' +
    '<button type="button" class="btn sm" id="rm-save">⬇ Tải ảnh QR</button></div>';
  h += '<p class="note">Quét mã bằng camera của điện thoại bất kỳ, đăng nhập bằng tài khoản được phép truy cập từ xa.</p>' +
    '<p class="note">Chủ nhiều quán: trong app Quản lý chuỗi bấm "Quét mã thêm quán" để thêm quán này.</p>';
  box.innerHTML = h;
  box.querySelector('#rm-qr').innerHTML = QR.svg(addr + '/', 220);
  box.querySelector('#rm-copy').onclick = () => (copyText(addr) ? toast('Đã chép địa chỉ') : toast('Không chép được, hãy chép tay: ' + addr, true));
  box.querySelector('#rm-print').onclick = () => printRemoteQR(addr).catch((e) => toast(errText(e), true));
  box.querySelector('#rm-save').onclick = () => saveRemoteQR(addr).catch((e) => toast(errText(e), true));
}

// The shop's pages are plain http, where the asynchronous clipboard is not offered (nor on the
// old terminals): the copy goes through a hidden text field.
function copyText(text) {
  const ta = document.createElement('textarea');
  ta.value = text;
  ta.setAttribute('readonly', '');
  ta.style.position = 'fixed';
  ta.style.opacity = '0';
  document.body.appendChild(ta);
  ta.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch (e) {
    ok = false;
  }
  document.body.removeChild(ta);
  return ok;
}

// The printable QR picture: 10 pixels a module, a quiet zone of 4, and three lines below.
function remoteQRCanvas(addr) {
  const m = QR.encode(addr + '/');
  const cell = 10;
  const side = (m.length + 8) * cell;
  const c = document.createElement('canvas');
  c.width = side;
  c.height = side + 110;
  const g = c.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#000';
  for (let y = 0; y < m.length; y++) for (let x = 0; x < m.length; x++) if (m[y][x]) g.fillRect((x + 4) * cell, (y + 4) * cell, cell, cell);
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  const line = (text, px, bold, y) => {
    g.font = (bold ? 'bold ' : '') + px + 'px Arial, sans-serif';
    g.fillText(text, side / 2, y, side - 20);
  };
  line('QUẢN LÝ TỪ XA – ' + ((S && S.settings && S.settings.shopName) || ''), 22, true, side + 22);
  line(addr, 18, false, side + 56);
  line(APPNAME(), 15, false, side + 88);
  return c;
}
function saveRemoteQR(addr) {
  return new Promise((resolve, reject) => {
    remoteQRCanvas(addr).toBlob((b) => {
      if (!b) return reject(new Error('Trình duyệt không vẽ được phiếu'));
      saveBlob(b, 'ma-qr-quan-ly-tu-xa.png');
      resolve();
    }, 'image/png');
  });
}
function printRemoteQR(addr) {
  return browserPrint(remoteQRCanvas(addr), (S && S.settings && S.settings.paper) || 80);
}

// Polls the tunnel's status every 2 seconds while the tab is shown; stops by itself after.
function remoteTabShown() {
  return view === 'settings' && settingsTab === 'remote' && !!fieldEl('rm-tab');
}
function remotePoll() {
  if (RM.timer) return;
  const tick = async () => {
    if (!remoteTabShown()) {
      clearInterval(RM.timer);
      RM.timer = 0;
      return;
    }
    let st;
    try {
      st = await api('/api/remote/status');
    } catch (e) {
      return;
    }
    const sig = JSON.stringify(st);
    if (sig === RM.sig) return;
    RM.sig = sig;
    RM.st = st;
    if (remoteTabShown()) drawRemoteLive();
  };
  RM.timer = setInterval(tick, 2000);
  tick();
}

// --- the phones paired with the chain-manager app (server only) ---
function drawPairs() {
  const box = fieldEl('rm-pairs');
  if (!box) return;
  if (RM.pairs === null) {
    RM.pairs = [];
    api('/api/remote/pairs')
      .then((list) => {
        RM.pairs = Array.isArray(list) ? list : [];
        if (remoteTabShown()) drawPairs();
      })
      .catch(() => {});
  }
  let h = '<h3>🏪 Điện thoại đã kết nối app Quản lý chuỗi</h3>';
  if (!RM.pairs.length) {
    box.innerHTML = h + '<p class="note">Chưa có điện thoại nào. Trong app Quản lý chuỗi bấm "Quét mã thêm quán" rồi quét mã QR ở trên.</p>';
    return;
  }
  h += '<div class="tscroll"><table class="sh-tbl rm-ptbl"><tbody>';
  RM.pairs.forEach((p) => {
    h += '<tr><td><b data-notr>' + esc(p.name) + '</b><br><small><span data-notr>' + esc(p.user) + '</span> · <span>kết nối</span> <span data-notr>' + esc(fmtTime(p.created)) + '</span></small>' +
      '<br><small><span>Dùng gần nhất</span> <span data-notr>' + esc(fmtTime(p.lastUsed) + (p.lastIp ? ' · ' + p.lastIp : '')) + '</span></small></td>' +
      '<td class="num"><button type="button" class="btn sm danger" data-unpair="' + esc(String(p.id)) + '">Thu hồi</button></td></tr>';
  });
  h += '</tbody></table></div><p class="note">Mất điện thoại hoặc không cho xem nữa: bấm <b>Thu hồi</b>, điện thoại đó phải đăng nhập lại mới xem được.</p>';
  box.innerHTML = h;
  box.querySelectorAll('[data-unpair]').forEach((b) => {
    const p = RM.pairs.find((x) => String(x.id) === b.getAttribute('data-unpair'));
    b.onclick = () => unpairAsk(p);
  });
}

function unpairAsk(p) {
  const m = modal(
    'Thu hồi kết nối',
    '<p><span>Điện thoại</span> <b data-notr>' + esc(p.name) + '</b> <span>sẽ không xem được quán này nữa (cho tới khi đăng nhập lại). Tiếp tục?</span></p>',
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn danger" id="up-ok">Thu hồi</button>',
    { noFocus: true }
  );
  m.el.querySelector('#up-ok').onclick = async () => {
    m.close();
    try {
      const list = await api('/api/remote/pairs', { id: p.id });
      RM.pairs = Array.isArray(list) ? list : [];
      toast('Đã thu hồi');
    } catch (e) {
      toast(errText(e), true);
    }
    drawPairs();
  };
}
