// The stock screen: the figures, the ingredient list with its slips, the history of moves for a
// range of days and the CSV export of the stock list.

var stockTab = 'ton';
var stockList = { key: '', rows: null, err: '' }; // the history loaded for stockHist's range

function ingsSorted() {
  return ((S && S.ingredients) || []).slice().sort((a, b) => byVN(a.name, b.name));
}
function lowStock(g) {
  return (g.stock || 0) <= (g.minStock || 0);
}
function stockValue(list) {
  return list.reduce((s, g) => s + Math.max(0, g.stock || 0) * (g.cost || 0), 0);
}

// The history of the range shown; each change of the range loads it again.
async function loadStockHist(force) {
  if (!stockHist.from) {
    const now = new Date();
    stockHist = { from: dstr(new Date(now.getTime() - 6 * 86400000)), to: dstr(now) };
  }
  const key = stockHist.from + '|' + stockHist.to;
  if (!force && stockList.key === key) return;
  stockList = { key: key, rows: null, err: '' };
  try {
    const rows = await api('/api/stockmoves?from=' + encodeURIComponent(stockHist.from) + '&to=' + encodeURIComponent(stockHist.to));
    if (stockList.key !== key) return;
    stockList.rows = Array.isArray(rows) ? rows : [];
  } catch (e) {
    if (stockList.key !== key) return;
    stockList.err = errText(e);
    stockList.rows = [];
  }
  if (view === 'stock') drawStockHist();
}

function histRowsHTML() {
  if (stockList.rows === null) return '<tr><td colspan="7" class="muted">Đang tải...</td></tr>';
  if (stockList.err) return '<tr><td colspan="7" class="red">' + esc(tr(stockList.err)) + '</td></tr>';
  const rows = stockList.rows.slice().sort((a, b) => (toDate(b.time) || 0) - (toDate(a.time) || 0) || b.id - a.id).slice(0, 500);
  if (!rows.length) return '<tr><td colspan="7" class="muted">Không có phát sinh</td></tr>';
  return rows
    .map((m) => {
      const q = m.qty || 0;
      return (
        '<tr><td>' + fmtTime(m.time) + '</td><td data-notr>' + esc(m.name) + '</td>' +
        '<td' + (MOVE_NAMES[m.type] ? '' : ' data-notr') + '>' + esc(MOVE_NAMES[m.type] || m.type) + '</td>' +
        '<td class="num ' + (q < 0 ? 'red' : 'okc') + '">' + (q > 0 ? '+' : '') + qtyFmt(q) + '</td>' +
        '<td class="num">' + (m.price ? money(m.price) : '') + '</td><td data-notr>' + esc(m.note) + '</td><td data-notr>' + esc(m.user) + '</td></tr>'
      );
    })
    .join('');
}
function drawStockHist() {
  const body = document.getElementById('sk-hist');
  if (body) body.innerHTML = histRowsHTML();
}

function stockTabsHTML() {
  return (
    '<div class="row wrap tabs"><button type="button" class="chip' + (stockTab !== 'pn' ? ' on' : '') + '" data-stab="ton">📦 Tồn kho</button>' +
    '<button type="button" class="chip' + (stockTab === 'pn' ? ' on' : '') + '" data-stab="pn">🧾 Phiếu nhập</button></div>'
  );
}

function renderStock(main) {
  if (!can('stock.view')) return noRight(main);
  const manage = can('stock.manage');
  if (stockTab === 'pn') {
    if (typeof renderPurchases === 'function') renderPurchases(main);
    else main.innerHTML = stockTabsHTML() + '<div class="card soon"><p class="muted">Màn hình này sẽ có trong bản cập nhật sau.</p></div>';
    bindStockTabs(main);
    return;
  }
  const ings = ingsSorted();
  const low = ings.filter(lowStock).length;
  let h = stockTabsHTML();
  h += '<div class="stats"><div class="stat"><small>Số mặt hàng / nguyên liệu</small><b>' + ings.length + '</b></div>' +
    '<div class="stat' + (low ? ' warn' : '') + '"><small>Sắp hết hàng</small><b>' + low + '</b></div>' +
    '<div class="stat"><small>Giá trị tồn kho</small><b>' + money(stockValue(ings)) + '</b></div></div>';
  h += '<div class="card"><div class="row wrap"><h3>Nguyên liệu tồn kho</h3><span class="grow"></span>';
  if (can('report.export')) h += '<button type="button" class="btn sm" id="sk-csv">⬇ Xuất CSV</button>';
  if (manage) h += '<button type="button" class="btn sm" id="sk-add">+ Thêm nguyên liệu</button><button type="button" class="btn sm primary" id="sk-pn">＋ Lập phiếu nhập</button>';
  h += '</div><div class="tscroll"><table class="sh-tbl"><thead><tr><th>Nguyên liệu</th><th>ĐVT</th><th class="num">Tồn kho</th><th class="num">Tồn tối thiểu</th><th class="num">Giá nhập</th>' + (manage ? '<th></th>' : '') + '</tr></thead><tbody>';
  if (!ings.length) h += '<tr><td colspan="6" class="muted">Chưa có nguyên liệu</td></tr>';
  ings.forEach((g) => {
    h += '<tr><td data-notr>' + esc(g.name) + '</td><td data-notr>' + esc(g.unit) + '</td>' +
      '<td class="num' + (lowStock(g) ? ' red' : '') + '">' + qtyFmt(g.stock) + '</td><td class="num">' + qtyFmt(g.minStock) + '</td><td class="num">' + money(g.cost) + '</td>';
    if (manage) {
      h += '<td class="num nowrap"><button type="button" class="btn sm" data-sk="nhap" data-g="' + g.id + '">Nhập</button><button type="button" class="btn sm" data-sk="xuat" data-g="' + g.id + '">Xuất</button>' +
        '<button type="button" class="btn sm" data-sk="kiemke" data-g="' + g.id + '">Kiểm kê</button><button type="button" class="btn sm" data-sk="edit" data-g="' + g.id + '">Sửa</button></td>';
    }
    h += '</tr>';
  });
  h += '</tbody></table></div></div>';
  h += '<div class="card"><div class="row wrap"><h3>Lịch sử nhập / xuất</h3><span class="grow"></span><input type="date" id="sk-from" value="' + esc(stockHist.from) + '"><span>→</span><input type="date" id="sk-to" value="' + esc(stockHist.to) + '"></div>';
  h += '<div class="tscroll"><table class="sh-tbl"><thead><tr><th>Thời gian</th><th>Nguyên liệu</th><th>Loại</th><th class="num">Số lượng</th><th class="num">Đơn giá</th><th>Ghi chú</th><th>Người làm</th></tr></thead><tbody id="sk-hist">' + histRowsHTML() + '</tbody></table></div></div>';
  main.innerHTML = h;
  bindStockTabs(main);
  const on = (id, f) => {
    const el = main.querySelector(id);
    if (el) el.onclick = f;
  };
  on('#sk-csv', stockCSV);
  on('#sk-add', () => ingModal(null));
  on('#sk-pn', () => (typeof purchaseModal === 'function' ? purchaseModal() : soonModal('🧾 Phiếu nhập kho')));
  main.querySelectorAll('[data-sk]').forEach((b) => {
    b.onclick = () => {
      const g = ingById(+b.getAttribute('data-g'));
      const k = b.getAttribute('data-sk');
      if (!g) return;
      if (k === 'edit') ingModal(g);
      else if (k === 'nhap' && typeof purchaseModal === 'function') purchaseModal(g.id);
      else stockSlip(g, k);
    };
  });
  main.querySelectorAll('#sk-from, #sk-to').forEach((el) => {
    el.onchange = () => {
      stockHist = { from: main.querySelector('#sk-from').value, to: main.querySelector('#sk-to').value };
      loadStockHist();
      drawStockHist();
    };
  });
  loadStockHist();
}
function bindStockTabs(main) {
  main.querySelectorAll('[data-stab]').forEach((b) => {
    b.onclick = () => {
      stockTab = b.getAttribute('data-stab');
      render();
    };
  });
}

// A CSV cell: quoted; a text that a spreadsheet would read as a formula is led by an apostrophe.
function csvCell(v) {
  let s = String(v == null ? '' : v);
  if (typeof v !== 'number' && /^[=+\-@\t\r]/.test(s)) s = "'" + s;
  return '"' + s.replace(/"/g, '""') + '"';
}
function stockCSVText(list) {
  const rows = [['Nguyên liệu', 'ĐVT', 'Tồn kho', 'Tồn tối thiểu', 'Giá nhập', 'Giá trị'].map((t) => tr(t))];
  list.forEach((g) => rows.push([g.name, g.unit, g.stock || 0, g.minStock || 0, g.cost || 0, Math.round((g.stock || 0) * (g.cost || 0))]));
  return '\uFEFF' + rows.map((r) => r.map(csvCell).join(',')).join('\r\n') + '\r\n';
}
function stockCSV() {
  saveBlob(new Blob([stockCSVText(ingsSorted())], { type: 'text/csv;charset=utf-8' }), 'ton-kho_' + dstr(new Date()) + '.csv');
}

function ingModal(g) {
  const isNew = !g;
  const x = g || { id: 0, name: '', unit: 'kg', cost: 0, stock: 0, minStock: 0 };
  let body = '<label class="f"><span>Tên nguyên liệu</span><input id="ig-name" maxlength="80" data-notr value="' + esc(x.name) + '"></label>' +
    '<label class="f"><span>Đơn vị tính</span><input id="ig-unit" maxlength="20" data-notr value="' + esc(x.unit) + '"></label>' +
    '<label class="f"><span>Giá nhập / đơn vị</span><input id="ig-cost" inputmode="numeric" value="' + money(x.cost) + '"></label>';
  if (isNew) body += '<label class="f"><span>Tồn đầu kỳ</span><input id="ig-stock" inputmode="decimal" value="0"></label>';
  body += '<label class="f"><span>Cảnh báo khi tồn dưới</span><input id="ig-min" inputmode="decimal" value="' + qtyFmt(x.minStock) + '"></label>';
  const foot = (isNew ? '' : '<button type="button" class="btn danger" id="ig-del">Xóa</button><span class="grow"></span>') +
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="ig-ok">Lưu</button>';
  const m = modal(isNew ? 'Thêm nguyên liệu' : 'Sửa nguyên liệu', body, foot);
  const q = (s) => m.el.querySelector(s);
  moneyInput(q('#ig-cost'));
  if (!isNew) {
    q('#ig-del').onclick = async () => {
      if (!(await confirmBox('Xóa nguyên liệu', tr('Xóa "{0}"?').replace('{0}', x.name), 'Xóa', true))) return;
      if ((await act('ing.delete', { id: x.id })) !== null) m.close();
    };
  }
  q('#ig-ok').onclick = async () => {
    const data = {
      id: x.id,
      name: q('#ig-name').value.trim(),
      unit: q('#ig-unit').value.trim(),
      cost: Math.round(numVal(q('#ig-cost').value)),
      minStock: qtyVal(q('#ig-min').value),
      stock: isNew ? qtyVal(q('#ig-stock').value) : x.stock,
    };
    if ((await act('ing.save', { data: data })) === null) return;
    m.close();
    loadStockHist(true);
  };
}

var SLIP_TITLES = { nhap: 'Nhập kho', xuat: 'Xuất kho (hư hỏng, dùng nội bộ...)', kiemke: 'Kiểm kê' };
var SLIP_DONE = { nhap: 'Đã lưu phiếu nhập kho', xuat: 'Đã lưu phiếu xuất kho', kiemke: 'Đã lưu phiếu kiểm kê' };
// A goods-in, goods-out or stocktake slip of one ingredient.
function stockSlip(g, kind) {
  const unit = ' (' + g.unit + ')';
  let body = '<p>' + esc(tr('Tồn hiện tại: ')) + '<b>' + qtyFmt(g.stock) + '</b> <span data-notr>' + esc(g.unit) + '</span></p>' +
    '<label class="f"><span>' + esc(tr(kind === 'kiemke' ? 'Tồn thực tế đếm được' : 'Số lượng')) + '<span data-notr>' + esc(unit) + '</span></span><input id="sl-qty" inputmode="decimal"></label>';
  if (kind === 'nhap') body += '<label class="f"><span>' + esc(tr('Giá nhập / ')) + '<span data-notr>' + esc(g.unit) + '</span></span><input id="sl-price" inputmode="numeric" value="' + money(g.cost) + '"></label>';
  body += '<label class="f"><span>Ghi chú (nhà cung cấp, lý do...)</span><input id="sl-note" maxlength="200"></label>';
  const m = modal(tr(SLIP_TITLES[kind]) + ': ' + g.name, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="sl-ok">Lưu phiếu</button>');
  m.el.querySelector('.mh h3').setAttribute('data-notr', '');
  const q = (s) => m.el.querySelector(s);
  if (q('#sl-price')) moneyInput(q('#sl-price'));
  q('#sl-ok').onclick = async () => {
    const r = await act('stock.move', {
      id: g.id,
      moveType: kind,
      qty: qtyVal(q('#sl-qty').value),
      price: q('#sl-price') ? Math.round(numVal(q('#sl-price').value)) : 0,
      note: q('#sl-note').value.trim(),
    });
    if (r === null) return;
    m.close();
    toast(SLIP_DONE[kind]);
    loadStockHist(true);
  };
}
