// The payment screen of an open bill: payment methods alone or combined, the cash keypad, split
// bills with the server's preview, the transfer QR and its watch, and the confirmation. One
// confirmation is one payment: nothing is sent while a payment is on its way or an automatic
// confirmation is pending.

var PAY = null; // the open payment screen's state
var PAY_METHODS = [
  ['cash', '💵'],
  ['transfer', '🏦'],
  ['card', '💳'],
  ['debt', '📒'],
];

function payRoot() {
  let el = document.getElementById('pay-root');
  if (!el) {
    el = document.createElement('div');
    el.id = 'pay-root';
    el.className = 'payov';
    document.body.appendChild(el);
  }
  return el;
}

function openPay(tableId) {
  const o = orderOf(tableId);
  if (!o || !(o.lines || []).length) return;
  closePay();
  PAY = {
    tableId: tableId,
    methods: ['cash'],
    amounts: {},
    combined: false,
    received: 0,
    typed: false,
    split: null,
    preview: null,
    previewErr: '',
    previewTimer: 0,
    previewSeq: 0,
    busy: false,
    bank: null,
    watchStarted: false,
    ways: 0,
    print: !!((S && S.settings) || {}).printOnPay,
    lastBankIn: o.bankIn || 0,
    autoTimer: 0,
    timer: setInterval(payTick, 1500),
  };
  payDraw();
}

function closePay() {
  if (!PAY) return;
  clearInterval(PAY.timer);
  clearTimeout(PAY.previewTimer);
  clearTimeout(PAY.autoTimer);
  PAY = null;
  const el = document.getElementById('pay-root');
  if (el) el.parentNode.removeChild(el);
}

// --- the sums ---
function payDue() {
  const o = orderOf(PAY.tableId);
  if (!o) return 0;
  if (PAY.split) return PAY.preview ? PAY.preview.total || 0 : 0;
  const t = totals(o);
  return Math.max(0, t.total - t.paid);
}
function payAuto() {
  const ms = PAY.methods;
  return ms.indexOf('cash') >= 0 ? 'cash' : ms[ms.length - 1];
}
// The tenders as the screen reckons them: the automatic one takes what the others leave.
function paySums() {
  const due = payDue();
  const auto = payAuto();
  const amt = {};
  let others = 0;
  PAY.methods.forEach((m) => {
    if (m === auto) return;
    amt[m] = Math.max(0, Math.min(due, Math.round(PAY.amounts[m] || 0)));
    others += amt[m];
  });
  const rest = Math.max(0, due - others);
  amt[auto] = rest;
  const cashNeed = auto === 'cash' ? rest : 0;
  if (!PAY.typed) PAY.received = cashNeed;
  const hasCash = PAY.methods.indexOf('cash') >= 0;
  return {
    due: due,
    auto: auto,
    amt: amt,
    over: Math.max(0, others - due),
    cashNeed: cashNeed,
    given: auto === 'cash' ? PAY.received + due - cashNeed : due,
    change: hasCash ? Math.max(0, PAY.received - cashNeed) : 0,
    short: hasCash && PAY.typed && PAY.received < cashNeed,
  };
}
function payList(s) {
  let pays = PAY.methods.map((m) => ({ method: m, amount: m === 'cash' ? Math.max(PAY.received, s.amt[m]) : s.amt[m] }));
  if (pays.length > 1) pays = pays.filter((p) => p.amount > 0);
  if (!pays.length) pays = [{ method: s.auto, amount: 0 }];
  return pays;
}
function splitChosen() {
  const out = {};
  Object.keys(PAY.split || {}).forEach((id) => {
    if (PAY.split[id] > 0) out[id] = PAY.split[id];
  });
  return out;
}
function cashQuick(need) {
  const out = [need];
  [10000, 50000, 100000, 500000].forEach((step) => {
    const v = Math.ceil(need / step) * step;
    const up = v === need ? v + step : v;
    if (up > need && out.indexOf(up) < 0 && out.length < 4) out.push(up);
  });
  return out;
}
function evenShare(due, ways) {
  return Math.ceil(due / ways / 1000) * 1000;
}

// --- drawing ---
function payBillHTML(o, s) {
  const row = (label, v, cls) => '<div class="trow' + (cls ? ' ' + cls : '') + '"><span>' + label + '</span><b>' + v + '</b></div>';
  let h = '';
  if (PAY.split) {
    (o.lines || []).forEach((l) => {
      if (l.timed) {
        h += '<div class="srow"><span data-notr>' + esc(l.name) + '</span><small class="muted">không tách</small></div>';
        return;
      }
      const q = PAY.split[l.id] || 0;
      h +=
        '<div class="srow" data-sl="' + l.id + '"><span class="grow"><span data-notr>' + esc(l.name) + '</span> <small>' + money(l.price) + '</small></span>' +
        '<button type="button" class="btn sm" data-sp="-1">−</button><b>' + qtyFmt(q) + '/' + qtyFmt(l.qty) + '</b><button type="button" class="btn sm" data-sp="1">+</button>' +
        '<button type="button" class="btn sm" data-sp="all">Hết</button></div>';
    });
    const p = PAY.preview;
    if (p) {
      (p.promos || []).forEach((x) => (h += row('🎁 ' + nameHTML(x.name), '-' + money(x.amount))));
      if (p.svc) h += row('<span>Phí dịch vụ</span>', money(p.svc));
      if (p.sur) h += row('<span>Phụ thu</span>', money(p.sur));
      if (p.vat) h += row('VAT', money(p.vat));
    }
    if (PAY.previewErr) h += '<p class="err" data-notr>' + esc(tr(PAY.previewErr)) + '</p>';
    return h + row('<span>Phần tách</span>', money(s.due) + ' ₫', 'grand');
  }
  const t = totals(o);
  (o.lines || []).forEach((l) => {
    const a = lineAmt(l, serverNow());
    h += row(qtyFmt(l.qty) + ' × <span data-notr>' + esc(l.name) + '</span>', money(a - lineDiscOf(l, a)));
  });
  t.promos.forEach((x) => (h += row('🎁 ' + nameHTML(x.name), '-' + money(x.amount))));
  if (t.orderDisc) h += row('<span>Giảm giá hóa đơn</span>', '-' + money(t.orderDisc));
  if (t.service) h += row('<span>Phí dịch vụ</span>', money(t.service));
  if (t.sur) h += row('<span>Phụ thu</span> ' + (t.surName ? nameHTML(t.surName) : ''), money(t.sur));
  t.vatLines.forEach((v) => (h += row(esc(v.label), money(v.amount))));
  if (t.paid) h += row('<span>Đã đặt cọc</span>', '-' + money(t.paid));
  return h + row('<span>Cần thanh toán</span>', money(s.due) + ' ₫', 'grand');
}

function payCustHTML(o) {
  const st = (S && S.settings) || {};
  const loy = st.loyalty || {};
  const c = infoOf(o.tableId).cust;
  let h = '<div class="paycust">';
  if (c) {
    h += '<b data-notr>' + esc(c.name || '') + '</b> <span data-notr>' + esc(c.phone || '') + '</span>';
    if (c.tier) h += ' <span class="tag" data-notr>' + esc(c.tier) + '</span>';
    if (c.bday) h += ' <span class="tag">🎂 Sinh nhật</span>';
    if (loy.on) h += ' · ' + (c.points || 0) + ' <span>điểm</span>';
    if (c.debt) h += ' · <span>Đang nợ</span> ' + money(c.debt);
    if (loy.on && (c.points || 0) >= (loy.minRedeem || 1) && !PAY.split) {
      h += ' <button type="button" class="btn sm" id="py-redeem">⭐ ' + (o.redeem ? '<span>Đổi</span> ' + o.redeem + ' <span>điểm</span>' : '<span>Đổi điểm</span>') + '</button>';
    }
    h += ' <button type="button" class="btn sm" id="py-nocust">✕</button>';
  } else if (can('order.add')) {
    h += '<button type="button" class="btn sm" id="py-cust">👤 Khách thành viên (SĐT)</button>';
  }
  if (can('order.pay') && !PAY.split) {
    h += ' <button type="button" class="btn sm" id="py-voucher">🎟 Mã giảm giá</button>';
    (o.vouchers || []).forEach((v) => (h += ' <span class="chip on"><span data-notr>' + esc(v) + '</span> <button type="button" class="link" data-vx="' + esc(v) + '">✕</button></span>'));
  }
  return h + '</div>';
}

function payTransferHTML(o, s) {
  const st = (S && S.settings) || {};
  const t = tableById(o.tableId);
  const amount = s.amt.transfer || 0;
  const b = PAY.bank || {};
  if (!(st.bankBin && st.bankAcc)) return '<p class="muted" data-notr>' + esc(st.bankInfo ? st.bankInfo : tr('Khách chuyển khoản đủ số tiền')) + '</p>';
  const msg = qrMsg(t ? t.name : '', b.code || b.no || '');
  let h = '<div class="payqr">';
  if (typeof vietQR === 'function' && typeof QR !== 'undefined' && QR && typeof QR.svg === 'function') {
    try {
      h += '<div class="qr">' + QR.svg(vietQR(st, amount, msg), 220) + '</div>';
    } catch (e) {
      h += '';
    }
  }
  h += '<div><div data-notr>' + esc(st.bankBin) + ' · ' + esc(st.bankAcc) + '</div><div data-notr>' + esc(st.bankOwner || '') + '</div>';
  h += '<div><span>Số tiền</span>: <b>' + money(amount) + '</b></div><div><span>Nội dung</span>: <b data-notr>' + esc(msg) + '</b></div>';
  if (b.on) {
    const inn = o.bankIn || 0;
    if (b.err) h += '<div class="err">⚠ <span data-notr>' + esc(b.err) + '</span></div>';
    else if (amount > 0 && inn >= amount) h += '<div class="ok">✅ <span>Đã nhận</span> ' + money(inn) + ' đ</div>';
    else if (inn > 0) h += '<div>⏳ <span>Đã nhận</span> ' + money(inn) + ' / ' + money(amount) + '</div>';
    else h += '<div>⏳ <span>Đang chờ tiền về</span>… <span>nội dung</span> <b data-notr>' + esc(b.code || '') + '</b></div>';
  } else if (PAY.watchStarted && !PAY.bank) h += '<div>…</div>';
  return h + '</div></div>';
}

function payDraw() {
  if (!PAY) return;
  const o = orderOf(PAY.tableId);
  const t = tableById(PAY.tableId);
  if (!o || !t) return closePay();
  const s = paySums();
  const cashOn = PAY.methods.indexOf('cash') >= 0;
  const tot = totals(o);
  const confirmBtns =
    '<button type="button" class="btn" data-confirm="0"' + (PAY.busy ? ' disabled' : '') + '>Xác nhận, không in HĐ</button>' +
    '<button type="button" class="btn primary" data-confirm="1"' + (PAY.busy ? ' disabled' : '') + '>🖨 Xác nhận và in HĐ</button>';
  let h = '<div class="paybox"><div class="payhead"><h2><span>Thanh toán</span> · <span data-notr>' + esc(t.name) + '</span>';
  if (PAY.bank && PAY.bank.no && !PAY.split) h += ' · <span>HĐ</span> <span data-notr>' + esc(PAY.bank.no) + '</span>';
  if (PAY.split) h += ' <span class="tag">✂ Tách hóa đơn</span>';
  h += '</h2><span class="grow"></span>';
  if (can('order.discount') && !PAY.split) h += '<button type="button" class="btn sm" id="py-disc"><span>Giảm giá</span>' + (tot.orderDisc ? ' -' + money(tot.orderDisc) : '') + '</button>';
  h += confirmBtns + '<button type="button" class="btn sm" id="py-close" aria-label="Đóng">×</button></div>';
  h += '<div class="paycols"><div class="paycol">' + payCustHTML(o) + '<div class="paybill">' + payBillHTML(o, s) + '</div>';
  h += '<div class="row wrap paytools">';
  const lines = o.lines || [];
  if (can('order.pay') && (lines.length > 1 || (lines[0] && lines[0].qty > 1))) h += '<button type="button" class="btn sm" id="py-split">' + (PAY.split ? '↩ Thôi tách, trả cả bàn' : '✂ Tách hóa đơn') + '</button>';
  h += '<button type="button" class="btn sm" id="py-ways">➗ <span>Chia đều</span>' + (PAY.ways ? ' ' + PAY.ways + ' <span>người</span>' : '') + '</button>';
  if (can('order.discount') && !PAY.split) h += '<button type="button" class="btn sm" id="py-linedisc">Giảm từng món</button>';
  h += '</div>';
  if (PAY.ways) {
    const share = evenShare(s.due, PAY.ways);
    h += '<p><span>Mỗi người</span>: <b>' + money(share) + '</b> (' + PAY.ways + ' × ' + money(share) + ' = ' + money(PAY.ways * share) + ')</p>';
  }
  h += '</div><div class="paycol">';
  h += '<div class="row wrap paym">' + PAY_METHODS.map((m) => '<button type="button" class="chip' + (PAY.methods.indexOf(m[0]) >= 0 ? ' on' : '') + '" data-m="' + m[0] + '">' + m[1] + ' <span>' + esc(payName(m[0])) + '</span></button>').join('') + '</div>';
  h += '<label class="chk"><input type="checkbox" id="py-comb"' + (PAY.combined ? ' checked' : '') + '> <span>Kết hợp nhiều hình thức</span></label>';
  if (PAY.methods.length > 1) {
    PAY.methods.forEach((m) => {
      h += '<div class="trow"><span>' + esc(payName(m)) + '</span>';
      h += m === s.auto ? '<b>' + money(s.amt[m]) + ' <small>phần còn lại</small></b>' : '<input class="amt" id="py-amt-' + m + '" inputmode="numeric" value="' + (PAY.amounts[m] ? money(PAY.amounts[m]) : '') + '">';
      h += '</div>';
    });
  }
  h += '<div class="paysums">';
  h += '<div class="trow"><span>Khách đưa</span><b>' + money(s.given) + '</b></div>';
  h += '<div class="trow grand"><span>Cần thu</span><b>' + money(s.due) + ' ₫</b></div>';
  if (cashOn) h += '<div class="trow"><span>Tiền thừa</span><b id="py-change">' + money(s.change) + '</b></div>';
  h += '</div>';
  if (cashOn) {
    h += '<div class="row wrap quick">' + cashQuick(s.cashNeed).map((v) => '<button type="button" class="btn sm" data-cash="' + v + '">' + money(v) + '</button>').join('') + '</div>';
    h += '<div class="keypad">' + ['1', '2', '3', '4', '5', '6', '7', '8', '9', '000', '0', '⌫'].map((k) => '<button type="button" class="btn key" data-pk="' + k + '">' + k + '</button>').join('') + '</div>';
  }
  if (PAY.methods.indexOf('transfer') >= 0) h += payTransferHTML(o, s);
  if (PAY.methods.indexOf('debt') >= 0 && !infoOf(o.tableId).cust) h += '<p class="err">Ghi nợ cần chọn khách hàng (SĐT)</p>';
  if (s.over) h += '<p class="err"><span>Số tiền các hình thức vượt quá</span> ' + money(s.over) + '</p>';
  else if (s.short) h += '<p class="err">Khách đưa chưa đủ</p>';
  h += '</div></div><div class="payfoot">' + confirmBtns + '</div></div>';

  const root = payRoot();
  const ae = document.activeElement;
  const focusId = ae && ae.id && root.contains(ae) ? ae.id : '';
  const caret = focusId && typeof ae.selectionStart === 'number' ? ae.selectionStart : null;
  root.innerHTML = h;
  if (focusId) {
    const el = document.getElementById(focusId);
    if (el) {
      el.focus();
      if (caret !== null) el.setSelectionRange(caret, caret);
    }
  }
  payBind(root, o);
}

function payBind(root, o) {
  const on = (id, f) => {
    const el = root.querySelector('#' + id);
    if (el) el.onclick = f;
  };
  const tid = PAY.tableId;
  on('py-close', closePay);
  root.querySelectorAll('[data-confirm]').forEach((b) => (b.onclick = () => payConfirm(b.getAttribute('data-confirm') === '1')));
  on('py-disc', () => orderDiscModal(tid, payDraw));
  on('py-linedisc', () => lineDiscModal(tid, 0, payDraw));
  on('py-split', () => {
    PAY.split = PAY.split ? null : {};
    PAY.preview = null;
    PAY.previewErr = '';
    PAY.typed = false;
    payDraw();
  });
  on('py-ways', async () => {
    const v = await promptBox('Chia đều hóa đơn', 'Số người (0 = bỏ chia)', PAY.ways ? String(PAY.ways) : '', 'OK');
    if (v === null || !PAY) return;
    const n = Math.max(0, Math.min(50, Math.round(qtyVal(v))));
    PAY.ways = n === 1 ? 0 : n;
    payDraw();
  });
  root.querySelectorAll('[data-sl]').forEach((r) => {
    const id = r.getAttribute('data-sl');
    r.querySelectorAll('[data-sp]').forEach((b) => {
      b.onclick = () => {
        const l = lineById(orderOf(tid), +id);
        if (!l) return;
        const k = b.getAttribute('data-sp');
        const cur = PAY.split[id] || 0;
        let q = k === 'all' ? (cur >= l.qty ? 0 : l.qty) : Math.max(0, Math.min(l.qty, cur + Number(k)));
        if (k === '1' && cur + 1 > l.qty) q = l.qty;
        PAY.split[id] = q;
        splitChanged();
      };
    });
  });
  root.querySelectorAll('[data-m]').forEach((b) => (b.onclick = () => payPick(b.getAttribute('data-m'))));
  const comb = root.querySelector('#py-comb');
  if (comb) {
    comb.onchange = () => {
      PAY.combined = comb.checked;
      if (!PAY.combined) PAY.methods = [payAuto()];
      payDraw();
    };
  }
  root.querySelectorAll('input.amt').forEach((inp) => {
    inp.oninput = () => {
      PAY.amounts[inp.id.slice(7)] = Math.round(numVal(inp.value));
      payDraw();
    };
    inp.onblur = () => (inp.value = PAY && PAY.amounts[inp.id.slice(7)] ? money(PAY.amounts[inp.id.slice(7)]) : '');
  });
  root.querySelectorAll('[data-cash]').forEach((b) => {
    b.onclick = () => {
      PAY.received = Number(b.getAttribute('data-cash'));
      PAY.typed = true;
      payDraw();
    };
  });
  root.querySelectorAll('[data-pk]').forEach((b) => {
    b.onclick = () => {
      const k = b.getAttribute('data-pk');
      let s = PAY.typed ? String(PAY.received || '') : '';
      if (k === '⌫') s = s.slice(0, -1);
      else s = s + k;
      const v = Math.min(999999999999, Number(s.replace(/^0+/, '') || 0));
      PAY.received = v;
      PAY.typed = true;
      payDraw();
    };
  });
  on('py-cust', async () => {
    const id = await custPick();
    if (id && PAY) act('order.customer', { tableId: tid, id: id }).then(payDraw);
  });
  on('py-nocust', () => act('order.customer', { tableId: tid, id: 0 }).then(payDraw));
  on('py-redeem', async () => {
    const st = (S && S.settings) || {};
    const loy = st.loyalty || {};
    const c = infoOf(tid).cust || {};
    const o2 = orderOf(tid) || {};
    const label = tr('Khách có') + ' ' + (c.points || 0) + ' ' + tr('điểm') + ' (1 = ' + money(loy.pointValue || 1000) + ' đ). ' + tr('Số điểm muốn đổi (0 = bỏ)');
    const v = await promptBox('Đổi điểm', label, String(o2.redeem || c.points || 0), 'OK');
    if (v === null || !PAY) return;
    act('order.redeem', { tableId: tid, qty: Math.max(0, Math.floor(qtyVal(v))) }).then(payDraw);
  });
  on('py-voucher', async () => {
    const v = await promptBox('Mã giảm giá', 'Mã giảm giá', '', 'OK');
    if (v === null || !v.trim() || !PAY) return;
    const r = await act('order.voucher', { tableId: tid, note: v.trim() });
    if (r !== null) toast(tr('Đã áp dụng') + (typeof r === 'string' ? ': ' + r : ''));
    payDraw();
  });
  root.querySelectorAll('[data-vx]').forEach((b) => (b.onclick = () => act('order.voucher', { tableId: tid, note: '-' + b.getAttribute('data-vx') }).then(payDraw)));
}

function payPick(m) {
  if (!PAY.combined) PAY.methods = [m];
  else {
    const i = PAY.methods.indexOf(m);
    if (i >= 0 && PAY.methods.length > 1) PAY.methods.splice(i, 1);
    else if (i < 0) PAY.methods.push(m);
  }
  if (m === 'debt' && !infoOf(PAY.tableId).cust) {
    custPick().then((id) => {
      if (id && PAY) act('order.customer', { tableId: PAY.tableId, id: id }).then(payDraw);
    });
  }
  if (m === 'transfer') payWatch();
  payDraw();
}

// The bill's invoice number and transfer code; asked once per screen.
async function payWatch() {
  if (!PAY || PAY.watchStarted) return;
  PAY.watchStarted = true;
  const tid = PAY.tableId;
  let r;
  try {
    r = await api('/api/bank/watch?t=' + tid);
  } catch (e) {
    r = { on: false, err: errText(e) };
  }
  if (!PAY || PAY.tableId !== tid) return;
  PAY.bank = r;
  payDraw();
}

// --- the split preview: 250 ms after the last change, the server's totals of the chosen part ---
function splitChanged() {
  clearTimeout(PAY.previewTimer);
  PAY.previewPending = true;
  payDraw();
  PAY.previewTimer = setTimeout(() => loadPreview(), 250);
}
async function loadPreview() {
  if (!PAY) return;
  clearTimeout(PAY.previewTimer);
  PAY.previewPending = false;
  const seq = ++PAY.previewSeq;
  const split = splitChosen();
  if (!Object.keys(split).length) {
    PAY.preview = null;
    PAY.previewErr = '';
    payDraw();
    return;
  }
  const tid = PAY.tableId;
  try {
    const p = await api('/api/order/preview', { tableId: tid, split: split });
    if (!PAY || seq !== PAY.previewSeq) return;
    PAY.preview = p;
    PAY.previewErr = '';
  } catch (e) {
    if (!PAY || seq !== PAY.previewSeq) return;
    PAY.preview = null;
    PAY.previewErr = errText(e);
  }
  payDraw();
}

// --- every 1.5 s: the table's bill still there, the transfer arrived ---
function payTick() {
  if (!PAY) return;
  const o = orderOf(PAY.tableId);
  if (!o) return closePay();
  if (PAY.methods.indexOf('transfer') < 0 || !(PAY.bank && PAY.bank.on)) return;
  const inn = o.bankIn || 0;
  if (inn !== PAY.lastBankIn) {
    PAY.lastBankIn = inn;
    payDraw();
  }
  if (autoConfirmReady(o) && !PAY.busy) {
    // Holds the busy guard until it fires, so a tap in between makes no second payment.
    PAY.busy = true;
    const tid = PAY.tableId;
    PAY.autoTimer = setTimeout(() => {
      if (!PAY || PAY.tableId !== tid) return;
      PAY.busy = false;
      const again = orderOf(tid);
      if (again && autoConfirmReady(again)) payConfirm(PAY.print);
      else payDraw();
    }, 1200);
  }
}
function autoConfirmReady(o) {
  const auto = (((S && S.settings) || {}).bankAuto || {}).autoClose;
  if (!auto || PAY.methods.length !== 1 || PAY.methods[0] !== 'transfer' || !(PAY.bank && PAY.bank.on)) return false;
  const amount = paySums().amt.transfer || 0;
  return amount > 0 && (o.bankIn || 0) >= amount;
}

// --- confirming ---
async function payConfirm(print) {
  if (!PAY || PAY.busy) return;
  PAY.busy = true;
  const tid = PAY.tableId;
  try {
    if (PAY.split && PAY.previewPending) await loadPreview();
    if (!PAY) return;
    let split = null;
    if (PAY.split) {
      split = splitChosen();
      if (!Object.keys(split).length) return toast('Chọn món cần tách', true);
      if (!PAY.preview) return;
    }
    const s = paySums();
    if (s.over) return toast('Số tiền các hình thức vượt quá cần thu', true);
    if (s.short) return toast('Khách đưa chưa đủ', true);
    const pays = payList(s);
    payDraw();
    const r = await act('order.pay', { tableId: tid, pays: pays, split: split, print: !!print, paper: '' });
    if (!PAY || PAY.tableId !== tid) return;
    if (r === null) {
      // Refused: the screen stays with the bill as the server now has it.
      await refresh(true);
      if (PAY && PAY.split) await loadPreview();
      return;
    }
    payDone(r, pays, s);
  } finally {
    if (PAY && PAY.tableId === tid) {
      PAY.busy = false;
      payDraw();
    }
  }
}
function payDone(inv, pays, s) {
  const tid = PAY.tableId;
  const no = (inv && inv.no) || '';
  const change = inv && typeof inv.change === 'number' ? inv.change : s.change;
  const text = pays.length === 1 ? payName(pays[0].method) : pays.map((p) => payName(p.method) + ' ' + money(p.amount)).join(' + ');
  syncDisplay({ no: no, total: (inv && inv.total) || s.due, received: (inv && inv.received) || 0, change: change, method: text });
  const pts = (inv && inv.pointsEarned) || 0;
  toast(tr('Đã thanh toán') + ' ' + no + (change > 0 ? ' · ' + tr('trả lại') + ' ' + money(change) : '') + (pts ? ' · +' + pts + ' ' + tr('điểm') : ''));
  if (PAY.split && orderOf(tid)) {
    PAY.split = {};
    PAY.preview = null;
    PAY.typed = false;
    PAY.amounts = {};
    return;
  }
  closePay();
  search = '';
  go('tables');
}
