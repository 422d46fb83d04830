// The touch POS screens: the table map and the order screen for touch tills. They attach to the
// shell through `ui2On`, `renderTables2` and `renderOrder2`, which the shell calls on the table
// screen; until they come the shell's own table screen is shown. Every operation is the classic
// screen's: the same dialogs send the same actions.

var P2 = { area: 0, cat: 0, pcat: 0, cart: false };

function ui2Choice() {
  const v = lsGet('qdm_ui');
  return v === 'classic' || v === 'pos2' ? v : '';
}
function ui2On() {
  if (!S || IS_REMOTE || S.edition === 'spa') return false;
  const c = ui2Choice() || ((S.settings && S.settings.uiDefault) === 'pos2' ? 'pos2' : 'classic');
  return c === 'pos2';
}
function ui2Narrow() {
  return window.innerWidth < 900;
}

// Short prices on tiles: 55K, 12.5K, 1.98M.
function fmtK(n) {
  const v = Number(n) || 0;
  if (v >= 1000000) return Math.round(v / 10000) / 100 + 'M';
  if (v >= 1000) return Math.round(v / 10) / 100 + 'K';
  return String(v);
}

function uiPicker() {
  const def = (S && S.settings && S.settings.uiDefault) === 'pos2' ? 'POS cảm ứng' : 'Cổ điển';
  const cur = ui2Choice();
  const opt = (v, label) => '<button type="button" class="btn block' + (cur === v ? ' primary' : '') + '" data-ui="' + v + '">' + label + '</button>';
  const body = '<div class="col">' + opt('', '<span>Theo mặc định của quán</span> (<span>' + def + '</span>)') + opt('classic', 'Cổ điển') + opt('pos2', 'POS cảm ứng') + '</div><p class="muted">Chỉ đổi trên máy / điện thoại này.</p>';
  const m = modal('Đổi giao diện', body, '<button type="button" class="btn" data-close>Đóng</button>');
  m.el.querySelectorAll('[data-ui]').forEach(
    (b) =>
      (b.onclick = () => {
        const v = b.getAttribute('data-ui');
        if (v) lsSet('qdm_ui', v);
        else lsDel('qdm_ui');
        m.close();
        toast(ui2On() ? 'Đã bật giao diện POS cảm ứng' : 'Đã về giao diện cổ điển');
        render();
      })
  );
}
function uiModal() {
  uiPicker();
}

// --- the table grid ---
function p2State(t) {
  const o = orderOf(t.id);
  if (!o) return 'free';
  if (unsentLines(o).length) return 'pending';
  if (o.billTotal > 0 && o.billTotal === totals(o).total) return 'billed';
  return 'busy';
}
// Chairs of a drawn table: 2..12 seats (6 unset); one on each short side from 6 on, the rest top
// and bottom, the top taking the larger half, at most 4 a side.
function p2Chairs(seats) {
  const n = Math.max(2, Math.min(12, seats || 6));
  const sides = n >= 6 ? 1 : 0;
  const rest = n - 2 * sides;
  const top = Math.min(4, Math.ceil(rest / 2));
  const bottom = Math.min(4, rest - top);
  return { top: top, bottom: bottom, left: sides, right: sides };
}
function p2Since(o) {
  const m = Math.round(Math.max(0, serverNow() - (toDate(o.openedAt) || serverNow())) / 60000);
  return m < 60 ? m + 'p' : Math.floor(m / 60) + 'g' + two(m % 60);
}
function p2TableHTML(t) {
  const o = orderOf(t.id);
  const state = p2State(t);
  const ch = p2Chairs(t.seats);
  const chairs = (n, cls) => '<div class="p2ch ' + cls + '">' + '<i></i>'.repeat(n) + '</div>';
  let h = '<button type="button" class="p2t ' + state + '" data-t="' + t.id + '">' + (guestBadge(t.id) || '');
  h += '<div class="p2top">';
  if (o) {
    h += '<small>◷ ' + p2Since(o) + '</small>';
    const un = unsentLines(o).length;
    if (un) h += '<small class="p2un">' + un + ' <span>chưa gửi</span></small>';
  } else {
    const b = tableBooking(t.id);
    if (b) h += '<small>📅 ' + fmtHM(b.time) + '</small>';
  }
  h += '</div>' + chairs(ch.top, 'top') + '<div class="p2mid">' + chairs(ch.left, 'side') + '<div class="p2body">';
  h += '<b data-notr>' + esc(t.name) + '</b>' + (o ? '<span>' + money(totals(o).total) + '</span>' : '<small>' + (t.seats || 0) + ' <span>ghế</span></small>');
  if (state === 'billed') h += '<i class="p2ok">✓</i>';
  h += '</div>' + chairs(ch.right, 'side') + '</div>' + chairs(ch.bottom, 'bottom') + '</button>';
  return h;
}
function keepScroll(main, sels, draw) {
  const pos = sels.map((s) => {
    const el = main.querySelector(s);
    return el ? el.scrollTop : 0;
  });
  draw();
  sels.forEach((s, i) => {
    const el = main.querySelector(s);
    if (el) el.scrollTop = pos[i];
  });
}
function renderTables2(main) {
  curTable = null;
  const areas = myAreas();
  if (P2.area && !areas.some((a) => a.id === P2.area)) P2.area = 0;
  const mine = ((S && S.tables) || []).filter((t) => myAreaOK(t.areaId)).sort((a, b) => a.areaId - b.areaId || a.id - b.id);
  const busyOnly = lsGet('qdm_p2busy') === '1';
  const inArea = mine.filter((t) => !P2.area || t.areaId === P2.area);
  const shown = inArea.filter((t) => !busyOnly || orderOf(t.id));
  const free = (list) => list.filter((t) => !orderOf(t.id)).length;
  const area = areaById(P2.area);
  let h = '<div class="p2"><div class="p2bar row">';
  if (can('report.view')) h += '<button type="button" class="chip" id="p2-inv">Hóa đơn</button>';
  h += '<button type="button" class="chip' + (!P2.area ? ' on' : '') + '" data-a="0">Tất cả</button>';
  areas.forEach((a) => (h += '<button type="button" class="chip' + (P2.area === a.id ? ' on' : '') + '" data-a="' + a.id + '"><span data-notr>' + esc(a.name) + '</span></button>'));
  h += '<span class="grow"></span><label class="chk"><input type="checkbox" id="p2-busy"' + (busyOnly ? ' checked' : '') + '> <span>Bàn có hóa đơn</span></label></div>';
  h += '<div class="row wrap p2pills"><span class="pill"><span>Toàn bộ nhà hàng</span> · <span>Trống</span> ' + free(mine) + '/' + mine.length + ' <span>Bàn</span></span>';
  h += '<span class="pill">' + (area ? nameHTML(area.name) : '<span>Tất cả</span>') + ' · <span>Trống</span> ' + free(inArea) + '/' + inArea.length + ' <span>Bàn</span></span></div>';
  h += '<div class="p2grid" id="p2-grid">';
  if (!shown.length) h += '<p class="muted">' + (busyOnly ? 'Không có bàn đang có hóa đơn' : 'Chưa có bàn - thêm bàn ở Cài đặt › Khu vực & sơ đồ bàn') + '</p>';
  else h += shown.map(p2TableHTML).join('');
  h += '</div><div class="p2foot row"><button type="button" class="btn" id="p2-fn">☰ <span>Chức năng</span></button><button type="button" class="btn" id="p2-areas">▦ <span>Khu vực</span></button>';
  h += '<span class="p2shop"><b data-notr>' + esc((S.settings && S.settings.shopName) || appTitle()) + '</b>';
  if (can('report.today') && S.today) h += ' · <span>Hôm nay</span>: ' + money(S.today.revenue) + ' · ' + (S.today.count || 0) + ' <span>HĐ</span>';
  h += '</span><span class="p2legend"><i class="free"></i><span>Trống</span><i class="busy"></i><span>Có khách</span><i class="pending"></i><span>Chưa gửi bếp</span><i class="billed"></i><span>Đã in tạm tính</span></span></div></div>';
  keepScroll(main, ['#p2-grid'], () => (main.innerHTML = h));
  main.querySelectorAll('[data-a]').forEach((b) => (b.onclick = () => ((P2.area = +b.getAttribute('data-a')), render())));
  main.querySelectorAll('[data-t]').forEach((b) => (b.onclick = () => openTable(+b.getAttribute('data-t'))));
  const on = (id, f) => main.querySelector('#' + id) && (main.querySelector('#' + id).onclick = f);
  main.querySelector('#p2-busy').onchange = (e) => (lsSet('qdm_p2busy', e.target.checked ? '1' : '0'), render());
  on('p2-inv', () => p2Invoices());
  on('p2-fn', () => p2FnMenu());
  on('p2-areas', () => p2AreaPicker());
}
function appTitle() {
  return (S && S.appName) || document.title || '';
}
function p2AreaPicker() {
  const areas = myAreas();
  const count = (id) => {
    const ts = ((S && S.tables) || []).filter((t) => myAreaOK(t.areaId) && (!id || t.areaId === id));
    return ts.filter((t) => orderOf(t.id)).length + '/' + ts.length;
  };
  let body = '<div class="col"><button type="button" class="btn" data-a="0"><span>Tất cả</span> (' + count(0) + ')</button>';
  areas.forEach((a) => (body += '<button type="button" class="btn" data-a="' + a.id + '"><span data-notr>' + esc(a.name) + '</span> (' + count(a.id) + ')</button>'));
  const m = modal('Khu vực', body + '</div>', '<button type="button" class="btn" data-close>Đóng</button>');
  m.el.querySelectorAll('[data-a]').forEach((b) => (b.onclick = () => ((P2.area = +b.getAttribute('data-a')), m.close(), render())));
}
function p2FnMenu() {
  let body = '<div class="col">';
  navItems()
    .filter((n) => n.id !== 'tables')
    .forEach((n) => (body += '<button type="button" class="btn" data-nav="' + esc(n.id) + '">' + esc(n.label) + '</button>'));
  if (needShift()) body += '<button type="button" class="btn" id="fn-shift">💰 <span>Ca thu ngân</span> ' + (SH && SH.mine ? '(<span>đang mở</span> ' + fmtHM(SH.mine.openedAt) + ')' : '(<span>chưa mở ca</span>)') + '</button>';
  if (!IS_REMOTE) body += '<button type="button" class="btn" id="fn-conn">📱 Kết nối điện thoại / máy con</button>';
  body += '<button type="button" class="btn" id="fn-lang">🌐 Ngôn ngữ / Language</button>';
  body += '<button type="button" class="btn" id="fn-voice">🗣 Giọng đọc thông báo (máy này)</button>';
  body += '<div class="muted">👤 ' + nameHTML(me().name || '') + ' · ' + nameHTML(roleName(me().role)) + '</div>';
  body += '<button type="button" class="btn" id="fn-ui">🎨 Đổi giao diện</button><button type="button" class="btn danger" id="fn-out">⎋ Đăng xuất</button></div>';
  const m = modal(appTitle(), body, '<button type="button" class="btn" data-close>Đóng</button>');
  titleIsText();
  m.el.querySelectorAll('[data-nav]').forEach((b) => (b.onclick = () => (m.close(), go(b.getAttribute('data-nav')))));
  const on = (id, f) => m.el.querySelector('#' + id) && (m.el.querySelector('#' + id).onclick = () => (m.close(), f()));
  on('fn-shift', () => shiftPanel());
  on('fn-conn', () => connectScreen());
  on('fn-lang', () => langModal());
  on('fn-voice', () => voiceModal());
  on('fn-ui', () => uiPicker());
  on('fn-out', () => logoutAsk());
}
async function p2Invoices() {
  const day = S.today && S.today.day ? S.today.day : dstr(serverNow());
  let list;
  try {
    list = await api('/api/invoices?from=' + encodeURIComponent(day) + '&to=' + encodeURIComponent(day));
  } catch (e) {
    return toast(errText(e), true);
  }
  const invs = (Array.isArray(list) ? list : list.invoices || list.items || []).slice().sort((a, b) => (toDate(b.paidAt) || 0) - (toDate(a.paidAt) || 0));
  let body = '<div class="col p2invs">';
  if (!invs.length) body += '<p class="muted">Chưa có</p>';
  invs.forEach((v) => {
    body += '<button type="button" class="btn p2inv' + (v.void ? ' void' : '') + '" data-inv="' + v.id + '"><b data-notr>' + esc(v.no || '') + '</b> ';
    body += '<small>' + fmtHM(v.paidAt) + ' · ' + nameHTML(v.tableName || '') + ' · ' + nameHTML(v.cashier || '') + '</small> <b>' + money(v.total) + '</b> <small>' + esc(payText({ payments: v.pays, method: v.method, total: v.total })) + '</small>';
    body += (v.void ? ' <span class="tag red">Đã hủy</span>' : '') + '</button>';
  });
  const m = modal(tr('Hóa đơn hôm nay') + ' (' + invs.length + ')', body + '</div>', '<button type="button" class="btn" data-close>Đóng</button>');
  titleIsText();
  m.el.querySelectorAll('[data-inv]').forEach(
    (b) =>
      (b.onclick = () => {
        if (typeof viewInvoice !== 'function') return;
        const v = invs.find((x) => x.id === +b.getAttribute('data-inv'));
        m.close();
        viewInvoice(v);
      })
  );
}

// --- the order screen ---
function p2Fns(o, t) {
  const st = S.settings || {};
  const has = !!(o && (o.lines || []).length);
  const opened = !!(o && !isZeroTime(o.openedAt));
  const rooms = !!(o && (o.lines || []).some((l) => l.timed && l.room));
  return [
    ['bill', '🖨', 'In tạm tính', can('order.bill'), has],
    ['reprint', '↻', 'In lại chế biến', st.reprintKitchen && can('order.send'), has],
    ['move', '⇄', 'Chuyển bàn', can('order.move'), has],
    ['merge', '⊕', 'Gộp bàn', can('order.move'), has],
    ['moveitems', '↪', 'Chuyển món', can('order.move'), has],
    ['disc', '%', 'Giảm giá', can('order.discount'), has],
    ['timedisc', '⏱', 'Giảm tiền giờ', TIMED() && can('order.discount') && rooms, has],
    ['note', '✎', 'Ghi chú bàn', can('order.add') && !!o, has],
    ['guests', '👥', 'Số khách', can('order.add') && !!o, has],
    ['cancel', '✕', 'Hủy bàn', can('order.cancel') && has, has],
    ['close', '✕', 'Đóng bàn', can('order.add') && opened && !has, true],
  ].filter((f) => f[3]);
}
function p2Fn(id, t) {
  const o = orderOf(t.id);
  if (id === 'bill') return act('order.bill', { tableId: t.id, paper: '' }).then((r) => r !== null && toast('Đã gửi lệnh in phiếu tạm tính'));
  if (id === 'reprint') return reprintModal(t.id);
  if (id === 'move') return moveModal(t.id, 'move');
  if (id === 'merge') return moveModal(t.id, 'merge');
  if (id === 'moveitems') return moveItemsModal(t.id);
  if (id === 'disc') return orderDiscModal(t.id);
  if (id === 'timedisc') return timeDiscModal(t.id);
  if (id === 'note') return orderNoteModal(t.id);
  if (id === 'guests') return p2Guests(t, o);
  if (id === 'cancel') return cancelTable(t.id);
  if (id === 'close') return closeEmptyTable();
}
async function p2Guests(t, o) {
  const v = await promptBox('Số khách', 'Số khách', String((o && o.guests) || ''), 'Lưu');
  if (v === null) return;
  act('order.guests', { tableId: t.id, guests: Math.max(0, Math.round(qtyVal(v))) });
}
function p2FnDialog(t) {
  const o = orderOf(t.id);
  const body = '<div class="col">' + p2Fns(o, t).map((f) => '<button type="button" class="btn" data-fn="' + f[0] + '"' + (f[4] ? '' : ' disabled') + '>' + f[1] + ' <span>' + f[2] + '</span></button>').join('') + '</div>';
  const m = modal('Chức năng', body, '<button type="button" class="btn" data-close>Đóng</button>');
  m.el.querySelectorAll('[data-fn]').forEach((b) => (b.onclick = () => (m.close(), p2Fn(b.getAttribute('data-fn'), t))));
}
function p2TileHTML(it, t, o) {
  const inOrder = ((o && o.lines) || []).filter((l) => l.itemId === it.id).reduce((s, l) => s + (l.timed ? 1 : l.qty), 0);
  const sizes = it.sizes || [];
  const prices = sizes.length ? sizes.map((s) => shownPrice(it, s.name, t.areaId)) : [shownPrice(it, '', t.areaId)];
  const nm = nameOf(it);
  return (
    '<button type="button" class="p2tile" data-item="' + it.id + '">' +
    (inOrder ? '<span class="qbadge">' + qtyFmt(inOrder) + '</span>' : '') +
    (it.image ? '<img src="/media/' + encodeURIComponent(it.image) + '" alt="" loading="lazy">' : '<span class="ph">🍽</span>') +
    '<span class="ip">' + fmtK(Math.min.apply(null, prices)) + (sizes.length > 1 ? '+' : '') + '</span>' +
    '<span class="in" data-notr>' + esc(nm) + '</span></button>'
  );
}
function p2MenuHTML(t, o, cat) {
  const items = menuItems(cat, search);
  if (search.trim()) return '<h4><span>Kết quả tìm</span>: ' + items.length + '</h4><div class="p2tiles">' + items.map((it) => p2TileHTML(it, t, o)).join('') + '</div>';
  const cats = ((S && S.categories) || []).slice().sort((a, b) => (a.sort || 0) - (b.sort || 0));
  return cats
    .map((c) => {
      const its = items.filter((it) => it.catId === c.id);
      if (!its.length) return '';
      return '<section id="p2c-' + c.id + '"><h4 data-notr>' + esc(nameOf(c)) + '</h4><div class="p2tiles">' + its.map((it) => p2TileHTML(it, t, o)).join('') + '</div></section>';
    })
    .join('');
}
function p2LineHTML(l, o) {
  if (l.timed) {
    const c = calcTimed(l, serverNow());
    const d = lineDiscOf(l, c.amount);
    let info = '<span data-notr>' + esc(l.room ? timeLabelOf(tableById(o.tableId)) : '') + '</span>';
    if (c.left !== null) info += c.left > 0 ? ' · <span>còn</span> ' + fmtDur(c.left) : ' · <span>hết gói</span>';
    return (
      '<button type="button" class="p2line timed" data-tline="' + l.id + '"><span class="q">' + (c.running ? '⏱' : '⏸') + '</span>' +
      '<span class="n"><b data-notr>' + esc(l.name) + '</b>' + (l.staff ? ' <small>👤 ' + nameHTML(l.staff) + '</small>' : '') + '<small>' + info + '</small></span>' +
      '<b class="a">' + money(c.amount - d) + '</b></button>'
    );
  }
  const amount = lineAmt(l);
  const d = lineDiscOf(l, amount);
  const lbl = discLabel(l.discType, l.discValue);
  const unsent = l.qty > (l.sent || 0) + 1e-9;
  return (
    '<div class="p2line" data-line="' + l.id + '"><button type="button" class="q" data-act="pad">' + qtyFmt(l.qty) + '</button>' +
    '<button type="button" class="n" data-act="line"><b data-notr>' + esc(l.name) + '</b>' + (l.note ? '<small data-notr>' + esc(l.note) + '</small>' : '') + '</button>' +
    '<button type="button" class="pr" data-act="price"' + (can('order.price') ? '' : ' disabled') + '>' + qtyFmt(l.qty) + ' × ' + money(l.price) + (can('order.price') ? ' ✎' : '') + '</button>' +
    '<span class="a"><b>' + money(amount - d) + '</b>' + (lbl && d ? '<small data-notr>' + esc(lbl) + '</small>' : '') + '<small>' + (unsent ? 'Chưa gửi bếp' : 'Đã gửi') + '</small></span>' +
    '<span class="pm"><button type="button" class="btn sm" data-act="minus">−</button><button type="button" class="btn sm" data-act="plus">+</button></span></div>'
  );
}
function p2CartHTML(t, o) {
  const tot = o ? totals(o) : null;
  const lines = (o && o.lines) || [];
  const has = lines.length > 0;
  let h = '<div class="p2cart"><div class="p2ch row"><button type="button" class="btn sm" id="p2-bill"' + (has && can('order.bill') ? '' : ' disabled') + '>🖨</button>';
  h += '<b><span>Giỏ hàng</span> (' + qtyFmt(itemCount(o)) + ') · ' + money(tot ? tot.total : 0) + '₫</b><span class="grow"></span>';
  if (o && !has && !isZeroTime(o.openedAt) && can('order.add')) h += '<button type="button" class="btn sm" id="p2-close">✕</button>';
  else if (has && can('order.cancel')) h += '<button type="button" class="btn sm danger" id="p2-cancel">🗑</button>';
  h += '</div>';
  if (o) h += '<button type="button" class="p2guests" id="p2-guests">👥 <span>Số khách</span> ' + (o.guests || 0) + (o.note ? ' · ' + nameHTML(o.note) : '') + '</button>';
  h += '<div class="p2lines" id="p2-lines">';
  if (!has) h += '<p class="muted">' + (ui2Narrow() ? 'Chưa có món' : 'Chạm vào món để thêm') + '</p>' + emptyTableBtn(o);
  else {
    const order = lines.filter((l) => l.timed && l.room).concat(lines.filter((l) => l.timed && !l.room), lines.filter((l) => !l.timed));
    h += order.map((l) => p2LineHTML(l, o)).join('');
  }
  h += '</div>';
  if (o) {
    const st = S.settings || {};
    const row = (id, label, v) => '<button type="button" class="p2row" ' + (id ? 'id="' + id + '"' : 'disabled') + '><span>' + label + '</span><b>' + v + '</b></button>';
    h += row('p2-note', 'Ghi chú', o.note ? nameHTML(o.note) : '⊕');
    if (can('order.discount')) h += row('p2-disc', 'Chiết khấu thanh toán', tot.orderDisc ? '-' + money(tot.orderDisc) : '⊕');
    if (tot.service) h += row('', '<span>Phí dịch vụ</span> (' + st.servicePct + '%)', money(tot.service));
    if (tot.sur) h += row('', '<span>Phụ thu</span> ' + nameHTML(tot.surName), money(tot.sur));
    if (tot.vat) h += row('', 'VAT', money(tot.vat));
  }
  const un = unsentLines(o).length;
  h += '<div class="p2btns row">';
  if (can('order.send')) h += '<button type="button" class="btn" id="p2-send"' + (un ? '' : ' disabled') + '><span>Gửi bếp</span> (' + un + ')</button>';
  h += can('order.pay') ? '<button type="button" class="btn pay" id="p2-pay"' + (has ? '' : ' disabled') + '><span>Thanh toán</span> ' + money(tot ? tot.total : 0) + '</button>' : '<span class="pill"><span>Tổng cộng</span> ' + money(tot ? tot.total : 0) + '</span>';
  return h + '</div></div>';
}
function renderOrder2(main) {
  const t = tableById(curTable);
  if (!t) {
    curTable = null;
    return renderTables2(main);
  }
  const o = curOrder();
  const area = areaById(t.areaId);
  const narrow = ui2Narrow();
  const cats = ((S && S.categories) || []).slice().sort((a, b) => (a.sort || 0) - (b.sort || 0));
  let h = '<div class="p2o' + (narrow ? ' narrow' + (P2.cart ? ' cart' : '') : '') + '"><div class="p2oh row">';
  h += '<button type="button" class="btn sm" id="p2-back">←</button>';
  if (narrow) {
    h += '<b>' + (P2.cart ? '<span>Giỏ hàng</span> · ' : '') + nameHTML(t.name) + '</b><small>' + (area ? nameHTML(area.name) : '') + (o && !isZeroTime(o.openedAt) ? ' · ' + fmtHM(o.openedAt) : '') + '</small>';
  } else {
    h += '<small>' + (o && !isZeroTime(o.openedAt) ? '<span>Giờ vào: </span>' + fmtHM(o.openedAt) : '<span>Bàn mới</span>') + '</small>';
    h += '<b>' + nameHTML(t.name) + (area ? ' - ' + nameHTML(area.name) : '') + '</b>' + priceBadges(t.areaId);
    if (can('order.move')) h += '<button type="button" class="btn sm" id="p2-move"' + (o && (o.lines || []).length ? '' : ' disabled') + '>⇄</button>';
  }
  h += '<span class="grow"></span><button type="button" class="btn sm" id="p2-more">⋮</button></div>';
  if (narrow && P2.cart) {
    h += p2CartHTML(t, o).replace('<div class="p2btns', p2FnColHTML(o, t) + '<div class="p2btns');
  } else if (narrow) {
    h += '<div class="row p2search"><input id="or-search" class="grow" autocomplete="off" placeholder="Tìm món: tên, mã, viết tắt (bll)" value="' + esc(search) + '"><button type="button" class="btn sm" id="p2-clr">✕</button></div>';
    h += '<div class="p2cats row"><button type="button" class="chip' + (!P2.pcat ? ' on' : '') + '" data-pc="0">Tất cả</button>' + cats.map((c) => '<button type="button" class="chip' + (P2.pcat === c.id ? ' on' : '') + '" data-pc="' + c.id + '" data-notr>' + esc(nameOf(c)) + '</button>').join('') + '</div>';
    h += '<div class="p2menu two" id="p2-menu">' + p2MenuHTML(t, o, P2.pcat) + '</div>';
    const tot = o ? totals(o).total : 0;
    const un = unsentLines(o).length;
    h += '<div class="p2pbar row"><button type="button" class="btn primary grow" id="p2-cartbtn"><span class="qbadge">' + qtyFmt(itemCount(o)) + '</span> <span>Giỏ hàng</span> ' + money(tot) + '</button>';
    if (can('order.send')) h += '<button type="button" class="btn" id="p2-send"' + (un ? '' : ' disabled') + '><span>Gửi bếp</span> (' + un + ')</button>';
    h += '</div>';
  } else {
    h += '<div class="p2cols"><div class="p2left"><input id="or-search" autocomplete="off" placeholder="Tìm: tên, mã, viết tắt" value="' + esc(search) + '">';
    if (!search.trim()) h += '<div class="col">' + '<button type="button" class="chip" data-cj="0">Tất cả</button>' + cats.filter((c) => menuItems(c.id, '').length).map((c) => '<button type="button" class="chip" data-cj="' + c.id + '" data-notr>' + esc(nameOf(c)) + '</button>').join('') + '</div>';
    h += '</div><div class="p2menu" id="p2-menu">' + p2MenuHTML(t, o, 0) + '</div>';
    h += '<div class="p2fncol"><button type="button" class="btn" id="p2-home">⌂ <span>Ra sơ đồ bàn</span></button>' + p2FnColHTML(o, t) + '</div>';
    h += p2CartHTML(t, o) + '</div>';
  }
  h += '</div>';
  keepScroll(main, ['#p2-menu', '#p2-lines'], () => (main.innerHTML = h));
  bindOrder2(main, t, o);
}
function p2FnColHTML(o, t) {
  return '<div class="p2fns">' + p2Fns(o, t).map((f) => '<button type="button" class="btn" data-fn="' + f[0] + '"' + (f[4] ? '' : ' disabled') + '>' + f[1] + ' <span>' + f[2] + '</span></button>').join('') + '</div>';
}
function bindOrder2(main, t, o) {
  const on = (id, f) => main.querySelector('#' + id) && (main.querySelector('#' + id).onclick = f);
  on('p2-back', () => {
    if (ui2Narrow() && P2.cart) {
      P2.cart = false;
      return render();
    }
    search = '';
    go('tables');
  });
  on('p2-home', () => ((search = ''), go('tables')));
  on('p2-more', () => p2FnDialog(t));
  on('p2-move', () => moveModal(t.id, 'move'));
  on('p2-cartbtn', () => ((P2.cart = true), render()));
  on('p2-clr', () => ((search = ''), render()));
  on('p2-bill', () => p2Fn('bill', t));
  on('p2-close', () => closeEmptyTable());
  on('p2-cancel', () => cancelTable(t.id));
  on('p2-guests', () => p2Guests(t, o));
  on('p2-note', () => orderNoteModal(t.id));
  on('p2-disc', () => orderDiscModal(t.id));
  on('p2-send', () => sendOrder(t.id));
  on('p2-pay', () => openPay(t.id));
  main.querySelectorAll('#or-open-empty').forEach((b) => (b.onclick = () => openEmptyTable()));
  main.querySelectorAll('#or-close-empty').forEach((b) => (b.onclick = () => closeEmptyTable()));
  main.querySelectorAll('[data-fn]').forEach((b) => (b.onclick = () => p2Fn(b.getAttribute('data-fn'), t)));
  main.querySelectorAll('[data-pc]').forEach((b) => (b.onclick = () => ((P2.pcat = +b.getAttribute('data-pc')), render())));
  main.querySelectorAll('[data-cj]').forEach(
    (b) =>
      (b.onclick = () => {
        const id = +b.getAttribute('data-cj');
        const menu = main.querySelector('#p2-menu');
        const sec = id ? main.querySelector('#p2c-' + id) : null;
        if (menu) menu.scrollTop = sec ? sec.offsetTop - menu.offsetTop : 0;
      })
  );
  main.querySelectorAll('.p2tile[data-item]').forEach((b) => (b.onclick = () => addItem(itemById(+b.getAttribute('data-item')))));
  const sIn = main.querySelector('#or-search');
  if (sIn) {
    sIn.oninput = () => {
      search = sIn.value;
      render();
    };
    sIn.onkeydown = (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      const first = menuItems(ui2Narrow() ? P2.pcat : 0, search)[0];
      search = '';
      if (first) addItem(first);
      else render();
    };
  }
  main.querySelectorAll('.p2line[data-line]').forEach((row) => {
    const id = +row.getAttribute('data-line');
    row.querySelectorAll('[data-act]').forEach(
      (b) =>
        (b.onclick = () => {
          const l = lineById(curOrder(), id);
          if (!l) return;
          const a = b.getAttribute('data-act');
          if (a === 'line') lineModal(l);
          else if (a === 'price') priceInput(l.id);
          else if (a === 'minus') stepQty(l, -1);
          else if (a === 'plus') stepQty(l, 1);
          else if (a === 'pad') qtyPad(l);
        })
    );
  });
  main.querySelectorAll('[data-tline]').forEach((b) => (b.onclick = () => timeLineModal(t.id, +b.getAttribute('data-tline'))));
}
