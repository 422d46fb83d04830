// Cashier shifts: the shift check at login, the top-bar badge, the shift panel and the opening
// and closing dialogs. They replace the shell's `shiftAtLogin`, `shiftBadge`, `needShift`,
// `loadShift`, `shiftPanel`, `shiftOpenModal` and `shiftCloseModal`.

var DENOMS = [500000, 200000, 100000, 50000, 20000, 10000, 5000, 2000, 1000, 500];
var CASH_KIND = { in: 'Thu', out: 'Chi', nop: 'Nộp tiền' };
var shiftAsked = false;

// The key the server gave this browser with the till's shift: it lets the next cashier on
// this browser take the shift over. Sent only with the shift actions and the shift route.
function tillKey() {
  return lsGet('qdm_tillkey') || '';
}
(function () {
  const base = act;
  act = async function (type, payload) {
    const p = type.indexOf('shift.') === 0 ? Object.assign({ tillKey: tillKey() }, payload || {}) : payload;
    const r = await base(type, p);
    if (r && typeof r === 'object' && r.tillKey) lsSet('qdm_tillkey', r.tillKey);
    return r;
  };
})();

// The shift shown belongs to the account that was logged in.
(function () {
  const base = logoutLocal;
  logoutLocal = function () {
    SH = null;
    return base.apply(this, arguments);
  };
})();

function needShift() {
  return !!S && !(S.settings && S.settings.shiftOff) && can('order.pay') && !IS_REMOTE;
}

function tillName() {
  const d = myDevice();
  if (d && d.name) return d.name;
  return IS_LOCAL ? 'Máy chủ (quầy chính)' : DEVNAME;
}

// Typed money: "50k", "1,5tr", "1.200.000".
function moneyIn(text) {
  const s = String(text == null ? '' : text).trim().toLowerCase();
  if (!s) return 0;
  const m = /^(.*?)(k|tr)$/.exec(s);
  if (m) {
    const n = parseFloat(m[1].trim().replace(',', '.'));
    if (!isFinite(n)) return 0;
    return Math.round(n * (m[2] === 'k' ? 1000 : 1000000));
  }
  const d = s.replace(/\D/g, '');
  return d ? parseInt(d, 10) : 0;
}

async function loadShift(id) {
  if (!S || IS_REMOTE || !can('order.pay')) {
    SH = null;
    redrawShiftBadge();
    return null;
  }
  let r = null;
  try {
    const q = '/api/shift?till=' + encodeURIComponent(KET) + (id ? '&id=' + encodeURIComponent(id) : '');
    const res = await fetch(q, { headers: { 'X-Token': TOKEN || '', 'X-Till-Key': tillKey() } });
    if (res.ok) r = await res.json();
  } catch (e) {
    r = null;
  }
  if (!id) SH = r;
  redrawShiftBadge();
  return r;
}

function redrawShiftBadge() {
  const el = document.getElementById('tb-shift');
  if (el) el.innerHTML = shiftBadge() || '';
}

function shiftBadge() {
  if (!needShift() || !SH) return '';
  if (SH.mine) {
    return '<button type="button" class="btn sm shift-on" id="sh-badge" title="Ca thu ngân đang mở">🟢 <span>Ca</span> <span data-notr>' + esc(fmtHM(SH.mine.shift.openAt)) + '</span></button>';
  }
  return '<button type="button" class="btn sm" id="sh-badge" title="Chưa mở ca: chưa thu tiền được">⚪ Mở ca</button>';
}
document.addEventListener('click', (e) => {
  const b = e.target && e.target.closest ? e.target.closest('#sh-badge') : null;
  if (!b) return;
  if (SH && SH.mine) shiftPanel();
  else shiftOpenModal();
});

// Asks once per page load; a later login only refreshes the badge.
async function shiftAtLogin() {
  if (shiftAsked) return loadShift();
  shiftAsked = true;
  if (!needShift()) return;
  const r = await loadShift();
  if (r && r.on && !r.mine) shiftOpenModal();
}

function nameB(s) {
  return '<b data-notr>' + esc(s) + '</b>';
}
function numB(s) {
  return '<b data-notr>' + esc(s) + '</b>';
}

async function shiftOpenModal() {
  if (!needShift()) return;
  const r = await loadShift();
  if (!r) return;
  if (r.mine) return shiftPanel();
  if (r.elsewhere) {
    const m = modal(
      'Ca thu ngân',
      '<p><span>Ca của bạn đang mở ở máy</span> ' + nameB(r.elsewhere) + '.</p>' +
        '<p class="muted"><span>Đổi sang làm ở máy này (hoặc trình duyệt bị xóa dữ liệu): bấm</span> <b>Chuyển ca về máy này</b><span>, tiền và hóa đơn của ca giữ nguyên.</span><br>' +
        '<span>Chỉ order ở máy này thì bấm</span> <b>Chỉ order</b>.</p>',
      '<button type="button" class="btn" data-close>Chỉ order</button><button type="button" class="btn primary" id="sh-move">⇄ Chuyển ca về máy này</button>',
      { noFocus: true }
    );
    m.el.querySelector('#sh-move').onclick = async () => {
      if ((await act('shift.move', { note: tillName() })) !== null) {
        m.close();
        toast('Đã chuyển ca về máy này');
      }
    };
    return;
  }
  if (r.other) {
    const o = r.other;
    const m = modal(
      'Máy này đang trong ca khác',
      '<p><span>Máy</span> ' + nameB(tillName()) + ' <span>đang trong ca của</span> ' + nameB(o.user) +
        ' (<span>mở lúc</span> ' + numB(fmtHM(o.openAt)) + ', <span>đầu ca</span> ' + numB(money(o.openCash)) + ').</p>' +
        '<p class="muted"><b>Nhận ca</b><span>: đếm tiền trong két và chốt ca của</span> ' + nameB(o.user) + '<span>, sau đó mở ca của bạn với tiền để lại.</span><br>' +
        '<b>Chỉ order</b><span>: dùng máy để gọi món, không thu tiền.</span></p>',
      '<button type="button" class="btn" data-close>Chỉ order</button><button type="button" class="btn primary" id="sh-take">💰 Nhận ca</button>',
      { noFocus: true }
    );
    m.el.querySelector('#sh-take').onclick = () => {
      m.close();
      shiftCloseModal(o.id, () => shiftOpenModal(), true);
    };
    return;
  }
  const quick = [0, 500000, 1000000, 2000000, 3000000];
  const m = modal(
    '💰 Mở ca thu ngân',
    '<p><span>Thu ngân</span> ' + nameB(me().name) + ' · <span>máy</span> ' + nameB(tillName()) + '</p>' +
      '<label class="f"><span>Tiền đầu ca (tiền lẻ có sẵn trong két)</span><input id="sh-cash" class="money-big" inputmode="numeric" autocomplete="off"></label>' +
      (r.leaveBy ? '<p class="note"><span>Ca trước (</span>' + nameB(r.leaveBy) + '<span>) để lại két</span> ' + numB(money(r.leave)) + '<span>. Đếm lại và sửa nếu khác.</span></p>' : '') +
      '<div class="row wrap">' +
      quick.map((v) => '<button type="button" class="btn sm" data-v="' + v + '">' + (v ? '<span data-notr>' + money(v) + '</span>' : '0đ') + '</button>').join('') +
      '</div>',
    '<button type="button" class="btn" data-close>Bỏ qua (chỉ order)</button><button type="button" class="btn primary" id="sh-open">Mở ca</button>'
  );
  const input = m.el.querySelector('#sh-cash');
  input.value = money(r.leave || 0);
  setTimeout(() => input.select(), 40);
  input.addEventListener('blur', () => (input.value = money(moneyIn(input.value))));
  m.el.querySelectorAll('[data-v]').forEach((b) => {
    b.onclick = () => (input.value = money(+b.getAttribute('data-v')));
  });
  const go = async () => {
    const res = await act('shift.open', { received: moneyIn(input.value), note: tillName() });
    if (res !== null) {
      m.close();
      toast('Đã mở ca. Chúc ca làm việc vui vẻ!');
    }
  };
  m.el.querySelector('#sh-open').onclick = go;
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      go();
    }
  });
}

function moveLabel(mv) {
  return CASH_KIND[mv.kind] || 'Chi';
}
function moveAmount(mv) {
  const plus = mv.kind === 'in';
  return '<span class="' + (plus ? 'mv-in' : 'mv-out') + '" data-notr>' + (plus ? '+' : '−') + money(mv.amount) + '</span>';
}

function sumRow(label, value, cls) {
  return '<tr' + (cls ? ' class="' + cls + '"' : '') + '><td>' + label + '</td><td class="num" data-notr>' + esc(value) + '</td></tr>';
}

async function shiftPanel() {
  const r = await loadShift();
  if (!r) return;
  if (!r.mine) return shiftOpenModal();
  const v = r.mine;
  const s = v.shift;
  const sum = v.sum || {};
  const blind = v.expected === undefined;
  const od = toDate(s.openAt);
  let rows = sumRow('Số hóa đơn', String(sum.count || 0));
  if (!blind) {
    rows += sumRow('Tiền mặt', money(sum.cash)) + sumRow('Chuyển khoản', money(sum.transfer)) + sumRow('Quẹt thẻ', money(sum.card));
    if (sum.debt) rows += sumRow('Ghi nợ', money(sum.debt));
    if (sum.deposit) rows += sumRow('Trừ tiền cọc', money(sum.deposit));
    rows += sumRow('<b>Doanh thu ca</b>', money(sum.revenue), 'strong');
  }
  rows += sumRow('Phiếu thu', money(sum.cashIn)) + sumRow('Phiếu chi', money(sum.cashOut));
  if (sum.cashNop) rows += sumRow('Đã nộp tiền trong ca', money(sum.cashNop));
  if (!blind) rows += sumRow('Tiền mặt phải có trong két', money(v.expected), 'hl');
  let moves = '';
  if ((v.moves || []).length) {
    moves =
      '<h4>Thu / chi trong ca</h4><table class="sh-tbl">' +
      v.moves
        .map(
          (mv) =>
            '<tr class="' + (mv.void ? 'mv-void' : '') + '"><td data-notr>' + esc(fmtHM(mv.time)) + '</td><td><span data-notr>' + esc(mv.no || '') + '</span> <span>' + moveLabel(mv) + '</span>: <span data-notr>' +
            esc([mv.cat, mv.note].filter((x) => x).join(' · ')) + '</span></td><td class="num">' + moveAmount(mv) + '</td></tr>'
        )
        .join('') +
      '</table>';
  }
  const body =
    '<div class="sh-head"><div><b data-notr>' + esc(s.user) + ' · ' + esc(s.tillName) + '</b><br><span class="muted"><span>Mở ca lúc</span> <span data-notr>' +
    esc(fmtHM(od) + ' ' + (od ? two(od.getDate()) + '/' + two(od.getMonth() + 1) + '/' + od.getFullYear() : '')) + '</span></span></div>' +
    '<div class="num"><span class="muted">Đầu ca</span><br><b data-notr>' + money(s.openCash) + '</b></div></div>' +
    '<table class="sh-tbl">' + rows + '</table>' + moves;
  const foot =
    '<button type="button" class="btn" id="sh-cashbtn">💵 Thu chi / nộp tiền</button>' +
    (r.last ? '<button type="button" class="btn" id="sh-reprint" title="In lại phiếu chốt ca gần nhất">🖨 In lại ca trước</button>' : '') +
    '<button type="button" class="btn primary" id="sh-close">Chốt ca</button>';
  const m = modal('💰 Ca thu ngân', body, foot, { noFocus: true });
  m.el.querySelector('#sh-cashbtn').onclick = () => {
    m.close();
    cashModal('out');
  };
  const rp = m.el.querySelector('#sh-reprint');
  if (rp) {
    rp.onclick = async () => {
      if ((await act('shift.print', { id: r.last.id })) !== null) toast('Đã gửi in phiếu chốt ca');
    };
  }
  m.el.querySelector('#sh-close').onclick = () => {
    m.close();
    shiftCloseModal(s.id);
  };
}

// The close dialog; resolves true once the shift is closed. Without an id: this till's own shift.
function shiftCloseModal(id, follow, takeover) {
  return new Promise((resolve) => {
    shiftCloseRun(id, follow, takeover, resolve);
  });
}

async function shiftCloseRun(id, follow, takeover, resolve) {
  if (!id) {
    const cur = await loadShift();
    id = cur && cur.mine ? cur.mine.shift.id : 0;
  }
  const r = id ? await loadShift(id) : null;
  if (!r || !r.view) {
    toast('Không tìm thấy ca', true);
    return resolve(false);
  }
  const v = r.view;
  const s = v.shift;
  const sum = v.sum || {};
  const blind = v.expected === undefined;
  const warn = r.warn || 50000;
  const open = ((S && S.orders) || []).length;
  const grid = DENOMS.map(
    (d) =>
      '<div class="dn-row"><span class="dn-v" data-notr>' + money(d) + '</span><span>×</span><input type="number" min="0" placeholder="0" inputmode="numeric" data-d="' + d + '"><span class="dn-sub num" data-notr></span></div>'
  ).join('');
  let right = sumRow('Số hóa đơn', String(sum.count || 0));
  if (!blind) right += sumRow('Tiền đầu ca', money(s.openCash)) + sumRow('+ Thu tiền mặt', money(sum.cash));
  if (sum.cashIn) right += sumRow('+ Phiếu thu', money(sum.cashIn));
  if (sum.cashOut) right += sumRow('− Phiếu chi', money(-sum.cashOut));
  if (sum.cashNop) right += sumRow('− Đã nộp trong ca', money(-sum.cashNop));
  if (!blind) right += sumRow('<b>= Phải có</b>', money(v.expected), 'hl');
  right += '<tr class="strong"><td><b>Thực đếm</b></td><td class="num" data-notr><b id="sc-counted">0</b></td></tr>';
  if (!blind) {
    const other = (sum.transfer || 0) + (sum.card || 0) + (sum.debt || 0) + (sum.deposit || 0);
    right += '<tr><td>Chênh lệch</td><td class="num" data-notr id="sc-diff"></td></tr>';
    right += '<tr class="muted"><td><span>' + ((sum.debt || sum.deposit) ? 'Chuyển khoản + thẻ + nợ + cọc' : 'Chuyển khoản + thẻ') + '</span> <span>(không nằm trong két)</span></td><td class="num" data-notr>' + money(other) + '</td></tr>';
  }
  const body =
    (open ? '<p class="warnbox"><span>Còn</span> <b data-notr>' + open + '</b> <b>bàn</b> <span>chưa thanh toán: bàn vẫn giữ nguyên, ai thu tiền thì tính cho ca người đó.</span></p>' : '') +
    '<div class="sc-cols"><div><h4>Đếm tiền trong két</h4>' + grid +
    '<label class="f"><span>Hoặc nhập thẳng tổng tiền đếm được</span><input id="sc-total" inputmode="numeric" placeholder="vd 9.380.000" autocomplete="off"></label></div>' +
    '<div><h4>Tổng kết</h4><table class="sh-tbl">' + right + '</table>' +
    '<label class="f"><span>Để lại két cho ca sau</span><input id="sc-leave" inputmode="numeric" autocomplete="off"></label>' +
    '<p><span>Nộp chủ: </span><b data-notr id="sc-hand">0</b></p>' +
    '<label class="f"><span><span>Ghi chú / lý do chênh lệch</span> <b class="red" id="sc-must" data-notr hidden></b></span><input id="sc-note" placeholder="vd thối nhầm cho khách" autocomplete="off"></label>' +
    '<label class="chk"><input type="checkbox" id="sc-print" checked> <span>In phiếu chốt ca</span></label></div></div>';
  const foot = '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="sc-ok">' + (takeover ? 'Chốt ca &amp; nhận ca' : 'Chốt ca') + '</button>';
  let done = false;
  const m = modal((takeover ? tr('Nhận ca · chốt ca của') : tr('Chốt ca ·')) + ' ' + s.user, body, foot, { wide: true, noFocus: true, onClose: () => resolve(done) });
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  const el = (sel) => m.el.querySelector(sel);
  const inputs = Array.from(m.el.querySelectorAll('[data-d]'));
  const total = el('#sc-total');
  const leave = el('#sc-leave');
  leave.value = money(s.openCash);
  const state = () => {
    const byTotal = total.value.trim() !== '';
    let counted = 0;
    const denoms = {};
    inputs.forEach((i) => {
      const n = Math.max(0, Math.floor(Number(i.value) || 0));
      const d = +i.getAttribute('data-d');
      i.parentNode.querySelector('.dn-sub').textContent = n ? money(n * d) : '';
      if (n > 0) denoms[String(d)] = n;
      counted += n * d;
    });
    if (byTotal) counted = moneyIn(total.value);
    return { counted: counted, denoms: byTotal ? {} : denoms };
  };
  const draw = () => {
    const st = state();
    el('#sc-counted').textContent = money(st.counted);
    const lv = moneyIn(leave.value);
    el('#sc-hand').textContent = money(st.counted - Math.min(lv, st.counted));
    const must = el('#sc-must');
    if (!blind) {
      const diff = st.counted - v.expected;
      const de = el('#sc-diff');
      de.textContent = (diff > 0 ? '+' : '') + money(diff) + tr(diff === 0 ? ' ✓ khớp' : diff < 0 ? ' (thiếu)' : ' (dư)');
      de.className = 'num ' + (diff === 0 ? 'ok' : 'red');
      const big = Math.abs(diff) >= warn;
      must.hidden = !big;
      must.textContent = big ? tr('(bắt buộc vì lệch ≥ {0})').replace('{0}', money(warn)) : '';
    }
  };
  inputs.forEach((i) =>
    i.addEventListener('input', () => {
      total.value = '';
      draw();
    })
  );
  total.addEventListener('input', () => {
    if (total.value.trim()) inputs.forEach((i) => (i.value = ''));
    draw();
  });
  leave.addEventListener('input', draw);
  leave.addEventListener('blur', () => (leave.value = money(moneyIn(leave.value))));
  total.addEventListener('blur', () => {
    if (total.value.trim()) total.value = money(moneyIn(total.value));
  });
  draw();
  el('#sc-ok').onclick = async () => {
    const st = state();
    const lv = moneyIn(leave.value);
    if (lv > st.counted) return toast('Tiền để lại không được lớn hơn tiền đếm', true);
    if (st.counted === 0) {
      const sure = await new Promise((ok) => {
        let yes = false;
        const q = modal('Chốt ca', '<p><span>Tiền đếm đang là</span> <b>0đ</b>. <span>Vẫn chốt ca?</span></p>', '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="z-ok">Chốt ca</button>', { noFocus: true, onClose: () => ok(yes) });
        q.el.querySelector('#z-ok').onclick = () => {
          yes = true;
          q.close();
        };
      });
      if (!sure) return;
    }
    const res = await act('shift.close', { id: s.id, data: { denoms: st.denoms, counted: st.counted, leave: lv, note: el('#sc-note').value, print: el('#sc-print').checked } });
    if (res === null) return;
    done = true;
    m.close();
    const after = () => {
      if (follow) follow();
    };
    if (r.blind && !can('shift.manage')) {
      toast('Đã chốt ca');
      return after();
    }
    const ok = res.diff === 0;
    const rd = modal(
      'Đã chốt ca',
      '<p class="big">' + (ok ? '✅' : '⚠️') + '</p>' +
        '<p><span>Phải có</span> <b data-notr>' + money(res.expected) + '</b> · <span>Thực đếm</span> <b data-notr>' + money(res.counted) + '</b></p>' +
        '<p><span>Chênh lệch:</span> <b data-notr class="' + (ok ? 'ok' : 'red') + '" id="rd-diff">' + (res.diff > 0 ? '+' : '') + money(res.diff) + '</b></p>' +
        '<p><span>Để lại két</span> <b data-notr>' + money(res.leave) + '</b> · <span>Nộp chủ</span> <b data-notr>' + money(res.handed) + '</b></p>',
      '<button type="button" class="btn primary" data-close>OK</button>',
      { noFocus: true, onClose: after }
    );
    return rd;
  };
}
