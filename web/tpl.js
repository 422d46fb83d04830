// The print-template editor, the settings tab "Mẫu in": presets, the receipt logo, fonts and
// sizes, and the list of blocks of the receipt and kitchen templates, edited in the settings
// draft (`SD.s.templates`) with a preview drawn by the ticket drawing itself.

var tplKind = 'receipt';
var TPL_FONTS = ['Arial', 'Tahoma', 'Times New Roman', 'Verdana', 'Segoe UI', 'Courier New', 'Calibri'];
var TPL_BLOCKS = {
  receipt: [
    ['logo', 'Logo'], ['shop', 'Tên cửa hàng'], ['address', 'Địa chỉ'], ['phone', 'Điện thoại'], ['title', 'Tiêu đề'], ['invoiceNo', 'Số hóa đơn'],
    ['tableBox', 'Ô số bàn (khung)'], ['table', 'Bàn / phòng'], ['dateNo', 'Ngày + số phiếu (1 dòng)'], ['timeInOut', 'Giờ vào + giờ in (1 dòng)'],
    ['cashierTime', 'Thu ngân + in lúc (1 dòng)'], ['timeIn', 'Giờ vào'], ['timeOut', 'Giờ ra / giờ in'], ['staff', 'Thu ngân / người bán'],
    ['customer', 'Khách hàng'], ['guests', 'Số khách'], ['items', 'Danh sách món'], ['totalQty', 'Tổng số lượng'], ['subtotal', 'Tổng tiền hàng'],
    ['discount', 'Giảm giá / chiết khấu'], ['vat', 'VAT'], ['total', 'Tổng cộng'], ['service', 'Phí dịch vụ'], ['method', 'Hình thức thanh toán'],
    ['received', 'Tiền khách đưa'], ['change', 'Tiền thừa'], ['payment', 'Thanh toán (gộp 3 dòng)'], ['bank', 'Thông tin chuyển khoản'],
    ['qr', 'Mã QR chuyển khoản'], ['footer', 'Lời cảm ơn'], ['text', 'Dòng chữ tự do'], ['line', 'Đường kẻ'],
  ],
  kitchen: [['title', 'Tiêu đề (tên bếp)'], ['tableBox', 'Ô số bàn (khung)'], ['table', 'Bàn / phòng'], ['timeStaff', 'Giờ gọi & nhân viên'], ['items', 'Danh sách món'], ['text', 'Dòng chữ tự do'], ['line', 'Đường kẻ']],
};
var TPL_SIZES = [[0.8, 'Nhỏ'], [0.9, 'Hơi nhỏ'], [1, 'Vừa'], [1.1, 'Hơi lớn'], [1.2, 'Lớn'], [1.35, 'Lớn hơn'], [1.5, 'Rất lớn'], [1.8, 'Cực lớn']];

// The kind's template in the draft, made whole first when it is missing or bare.
function getTplDraft(kind) {
  const s = SD.s;
  if (!s.templates || typeof s.templates !== 'object' || Array.isArray(s.templates)) s.templates = {};
  const cur = s.templates[kind];
  if (!cur || Array.isArray(cur) || !Array.isArray(cur.blocks)) s.templates[kind] = normTpl(cur, kind);
  if (!s.templates[kind].style) s.templates[kind].style = Object.assign({}, TPL_STYLE);
  return s.templates[kind];
}
function blockName(kind, t) {
  const b = TPL_BLOCKS[kind].find((x) => x[0] === t);
  return b ? b[1] : t;
}
// A choice whose stored value is not among its options keeps it as an extra option.
function keepSel(cls, opts, cur, attrs) {
  const list = opts.slice();
  if (cur !== undefined && cur !== null && cur !== '' && !list.some((o) => String(o[0]) === String(cur))) list.push([cur, String(cur), 1]);
  return '<select class="' + cls + '"' + (attrs || '') + '>' + selOpts(list, cur == null ? '' : cur) + '</select>';
}
function blockRowHTML(kind, b, i, n) {
  const t = b.t;
  let h = '<div class="tpb-row" data-bi="' + i + '"><label class="chk"><input type="checkbox" class="tpb-on"' + (b.on !== false ? ' checked' : '') + '> <b>' + esc(blockName(kind, t)) + '</b></label>';
  if (['line', 'items', 'tableBox'].indexOf(t) < 0) h += keepSel('tpb-a', [['l', 'Trái'], ['c', 'Giữa'], ['r', 'Phải']], b.a || 'l');
  if (['line', 'logo', 'qr'].indexOf(t) < 0) {
    h += keepSel('tpb-z', TPL_SIZES, b.z || 1) + '<label class="chk"><input type="checkbox" class="tpb-b"' + (b.b ? ' checked' : '') + '> <span>Đậm</span></label>' +
      '<label class="chk"><input type="checkbox" class="tpb-it"' + (b.it ? ' checked' : '') + '> <span>Nghiêng</span></label>';
  }
  if (kind === 'receipt' && Object.prototype.hasOwnProperty.call(TPL_LABELS, t)) {
    const ph = t === 'timeOut' || t === 'staff' ? ' placeholder="' + esc(tr('Tự động')) + '"' : '';
    h += '<input class="tpb-label" data-notr' + ph + ' value="' + esc(b.label != null ? b.label : TPL_LABELS[t]) + '">';
    if (t === 'customer') h += '<input class="tpb-text" data-notr value="' + esc(b.text != null ? b.text : 'KHÁCH LẺ') + '">';
  }
  if (t === 'logo') {
    h += keepSel('tpb-pos', [['', 'Logo ở trên'], ['side', 'Logo bên trái, tên quán bên phải']], b.pos || '') +
      keepSel('tpb-w', [[20, 'Rộng 20%'], [28, '28%'], [35, '35%'], [45, '45%'], [60, '60%'], [80, '80%'], [100, 'Hết khổ']], b.w || 45) +
      (SD.s.receiptLogo ? '' : '<small class="muted">(chưa có ảnh logo)</small>');
  }
  if (t === 'qr') {
    h += keepSel('tpb-w', [[30, 'Nhỏ'], [45, 'Vừa'], [60, 'Lớn'], [75, 'Rất lớn']], b.w || 45) +
      '<input class="tpb-text" data-notr placeholder="' + esc(tr('Để trống = QR chuyển khoản có số tiền')) + '" value="' + esc(b.text || '') + '">';
  }
  if (t === 'text') h += '<input class="tpb-text grow" data-notr value="' + esc(b.text || '') + '">';
  if (t === 'title' && kind === 'receipt') h += '<input class="tpb-text" data-notr value="' + esc(b.text || '') + '"><input class="tpb-text2" data-notr value="' + esc(b.text2 || '') + '">';
  if (t === 'items') {
    if (kind === 'receipt') {
      h += keepSel('tpb-layout', [['2', 'Tên món 1 dòng, SL x giá dòng dưới'], ['1', 'Gọn: SL + tên + tiền'], ['A', 'Cột: Tên | Đ.Giá x SL | Thành tiền'], ['B', 'Bảng: Mặt hàng | ĐVT | SL | Giá | T.tiền']], b.layout || '2') +
        tplChk('tpb-head', b.head, 'Tiêu đề cột') + tplChk('tpb-sep', b.sep, 'Kẻ từng dòng') + tplChk('tpb-disc', b.disc !== false, 'Giảm giá từng món');
    }
    h += tplChk('tpb-note', b.note, 'Ghi chú món');
  }
  if (t === 'tableBox') h += keepSel('tpb-right', [['datetime', 'Bên phải: ngày giờ'], ['title', 'Bên phải: tiêu đề'], ['', 'Không']], b.right || '');
  if (t === 'discount') h += tplChk('tpb-zero', b.zero, 'Hiện cả khi = 0') + tplChk('tpb-pct', b.pct, 'Kèm %');
  if (t === 'vat') h += tplChk('tpb-split', b.split, 'Tổng thuế + chi tiết từng mức (10%, 8%)');
  if (t === 'table' && kind === 'receipt') h += tplChk('tpb-area', b.area, 'Kèm khu vực trước');
  if (t === 'line') h += tplChk('tpb-dash', b.dash, 'Nét đứt');
  h += '<span class="grow"></span><button type="button" class="btn sm" data-bup="' + i + '"' + (i === 0 ? ' disabled' : '') + '>▲</button>' +
    '<button type="button" class="btn sm" data-bdn="' + i + '"' + (i === n - 1 ? ' disabled' : '') + '>▼</button><button type="button" class="btn sm" data-bdel="' + i + '">✕</button></div>';
  return h;
}
function tplChk(cls, on, label) {
  return '<label class="chk"><input type="checkbox" class="' + cls + '"' + (on ? ' checked' : '') + '> <span>' + label + '</span></label>';
}

// Reads the rows on screen back into the draft's template of the kind being edited.
function syncTpl() {
  const root = document.getElementById('tpl-root');
  if (!root || !SD) return;
  const tpl = getTplDraft(tplKind);
  const st = tpl.style;
  const num = (id, lo, hi) => {
    const el = root.querySelector(id);
    if (el) st[el.getAttribute('data-k')] = clampTo(Number(el.value) || lo, lo, hi);
  };
  const f = root.querySelector('#tp-font');
  if (f) st.font = f.value;
  num('#tp-scale', 60, 170);
  num('#tp-gap', 80, 160);
  num('#tp-margin', 0, 40);
  root.querySelectorAll('[data-bi]').forEach((row) => {
    const b = tpl.blocks[+row.getAttribute('data-bi')];
    if (!b) return;
    const get = (c) => row.querySelector('.' + c);
    const val = (c, key, asNum) => {
      const el = get(c);
      if (el) b[key] = asNum ? Number(el.value) : el.value;
    };
    const box = (c, key) => {
      const el = get(c);
      if (el) b[key] = el.checked;
    };
    b.on = get('tpb-on').checked;
    val('tpb-a', 'a');
    val('tpb-z', 'z', true);
    box('tpb-b', 'b');
    box('tpb-it', 'it');
    val('tpb-label', 'label');
    val('tpb-text', 'text');
    val('tpb-text2', 'text2');
    val('tpb-pos', 'pos');
    val('tpb-w', 'w', true);
    val('tpb-layout', 'layout');
    ['head', 'sep', 'disc', 'note', 'zero', 'pct', 'split', 'area', 'dash'].forEach((k) => box('tpb-' + k, k));
    val('tpb-right', 'right');
  });
}

// The sample tickets the preview draws.
function sampleTicket(kind) {
  const now = new Date();
  const st = SD.s;
  if (kind === 'kitchen') {
    const k = (st.kitchens || [])[0];
    return {
      kind: 'kitchen', title: ('PHIẾU ' + (k ? k.name : 'BẾP')).toUpperCase(), station: k ? k.id : '', table: 'Bàn 11', area: 'Tầng 1', staff: 'Ngân', time: now.toISOString(), orderNote: 'Khách dị ứng tôm',
      lines: [{ name: 'Gỏi cá mai', qty: 1, note: 'ít cay, không hành' }, { name: 'Cơm chiên hải sản', qty: 3 }, { name: 'Trà đá', qty: 2, note: 'ít đá' }, { name: 'Rau luộc', qty: 1, cancel: true }],
    };
  }
  const lines = [
    { name: 'Gỏi cá mai', unit: 'đĩa', qty: 1, price: 200000, amount: 200000, note: 'ít cay', disc: 20000, discPct: 10 },
    { name: 'Cơm chiên hải sản', unit: 'phần', qty: 3, price: 150000, amount: 450000 },
    { name: 'Nước suối', unit: 'chai', qty: 2, price: 12000, amount: 24000 },
  ];
  if (TIMED()) lines.push({ name: 'Giờ hát', unit: 'giờ', qty: 1.5, price: 150000, amount: 225000, timeInfo: fmtHM(new Date(now.getTime() - 75 * 60000)) + ' → ' + fmtHM(now) + ' (1g15p), tính 1g30p' });
  const sub = lines.reduce((a, l) => a + l.amount, 0);
  const service = st.serviceOn ? Math.round((sub * (st.servicePct || 0)) / 100) : 0;
  const vat = st.vatOn ? Math.round(((sub - 24000) * 10) / 100) + Math.round(((24000 + service) * 8) / 100) : 0;
  const total = sub - 20000 + service + vat;
  const received = Math.ceil(total / 100000) * 100000;
  return {
    kind: 'receipt', table: 'Bàn 11', area: 'Tầng 1', staff: (me().name || ''), time: now.toISOString(), openedAt: new Date(now.getTime() - 75 * 60000).toISOString(), invoiceNo: 'HD000123', guests: 4, lines: lines,
    subtotal: sub, discount: 20000, service: service, servicePct: st.servicePct || 0, vat: vat, vatPct: 10,
    vatLines: st.vatOn ? [{ rate: 10, amount: Math.round(((sub - 24000) * 10) / 100) }, { rate: 8, amount: Math.round(((24000 + service) * 8) / 100) }] : [],
    total: total, method: 'cash', received: received, change: received - total, paper: String(st.paper || 80),
  };
}
function drawPreview(box, kind, settings, maxW) {
  if (!box) return;
  box.textContent = '';
  try {
    const c = renderTicket(sampleTicket(kind), settings);
    c.style.width = Math.min(maxW, c.width) + 'px';
    c.style.height = 'auto';
    box.appendChild(c);
  } catch (e) {
    box.textContent = errText(e);
  }
}
function redrawPreview() {
  syncTpl();
  const w = String(SD.s.paper || '') === '58' ? 230 : 320;
  ensureLogo(SD.s).then(() => drawPreview(document.getElementById('tp-prev'), tplKind, SD.s, w));
  drawPreview(document.getElementById('tp-prev'), tplKind, SD.s, w);
}

function tplEditorHTML() {
  const kind = tplKind;
  const tpl = getTplDraft(kind);
  const st = tpl.style;
  const presets = TPL_PRESETS[kind];
  let h = '<div id="tpl-root"><div class="row wrap tabs"><button type="button" class="chip' + (kind === 'receipt' ? ' on' : '') + '" data-tk="receipt">Hóa đơn / tạm tính</button>' +
    '<button type="button" class="chip' + (kind === 'kitchen' ? ' on' : '') + '" data-tk="kitchen">Phiếu chế biến (bếp, bar)</button></div>';
  h += '<div class="tp-cols"><div>';
  h += '<div class="card"><h3>Chọn mẫu có sẵn</h3><div class="row wrap">' +
    Object.keys(presets).map((id) => '<button type="button" class="btn tp-preset" data-preset="' + id + '"><span class="tp-mini" data-mini="' + id + '"></span><span>' + esc(presets[id].name) + '</span></button>').join('') +
    '</div><p class="note">Bấm một mẫu để dùng, sau đó chỉnh tiếp bên dưới. Nhớ bấm "Lưu cài đặt".</p></div>';
  if (kind === 'receipt') {
    const logo = SD.s.receiptLogo;
    h += '<div class="card"><h3>Logo trên hóa đơn</h3><div class="row wrap">' + (logo ? '<img class="tp-logo" src="/media/' + encodeURIComponent(logo) + '" alt="">' : '<span class="muted">Chưa có logo</span>') +
      '<label class="btn sm">' + (logo ? 'Đổi ảnh logo' : 'Chọn ảnh logo') + '<input type="file" id="tp-logo" accept="image/*" hidden></label>' + (logo ? '<button type="button" class="btn sm" id="tp-nologo">Bỏ logo</button>' : '') + '</div></div>';
  }
  h += '<div class="card"><h3>Phông chữ & kích thước</h3><div class="row wrap"><select id="tp-font">' + selOpts(TPL_FONTS.map((f) => [f, f, 1]).concat(TPL_FONTS.indexOf(st.font) < 0 && st.font ? [[st.font, st.font, 1]] : []), st.font || 'Arial') + '</select>' +
    '<button type="button" class="btn sm" id="tp-smaller">A− Nhỏ hơn</button><button type="button" class="btn sm" id="tp-bigger">A+ To hơn</button></div>' +
    [['tp-scale', 'scale', 'Cỡ chữ toàn mẫu', 60, 170, 5, '%'], ['tp-gap', 'gap', 'Giãn dòng', 80, 160, 5, '%'], ['tp-margin', 'margin', 'Lề hai bên', 0, 40, 1, '']]
      .map((x) => '<label class="f"><span>' + x[2] + ' <b id="' + x[0] + '-v">' + (st[x[1]] != null ? st[x[1]] : '') + x[6] + '</b></span><input type="range" id="' + x[0] + '" data-k="' + x[1] + '" min="' + x[3] + '" max="' + x[4] + '" step="' + x[5] + '" value="' + (st[x[1]] != null ? st[x[1]] : TPL_STYLE[x[1]]) + '"></label>')
      .join('') + '</div>';
  h += '<div class="card"><p class="note">Tick để hiện/ẩn, ▲▼ đổi thứ tự. Sửa được chữ nhãn (vd "Tổng cộng:" → "Thanh toán:").</p><div id="tp-blocks">' +
    tpl.blocks.map((b, i) => blockRowHTML(kind, b, i, tpl.blocks.length)).join('') + '</div>' +
    '<div class="row wrap"><select id="tp-add"><option value="">+ Thêm dòng...</option>' + TPL_BLOCKS[kind].map((b) => '<option value="' + b[0] + '">' + esc(b[1]) + '</option>').join('') + '</select>' +
    '<span class="grow"></span><button type="button" class="btn sm" id="tp-reset">Khôi phục mẫu cơ bản</button></div></div>';
  h += '</div><div class="card tp-side"><div class="row"><b>' + esc(tr('Xem trước (') + (SD.s.paper || 80) + 'mm)') + '</b><span class="grow"></span><button type="button" class="btn sm" id="tp-test">In thử</button></div><div id="tp-prev" class="tp-prev"></div></div></div></div>';
  return h;
}
function newBlock(t) {
  if (t === 'text') return { t: t, a: 'c', text: 'Dòng chữ mới' };
  if (t === 'qr') return { t: t, a: 'c', w: 45 };
  if (t === 'logo') return { t: t, a: 'c', w: 45 };
  if (t === 'tableBox') return { t: t, right: 'datetime', b: 1 };
  if (t === 'shop' || t === 'title' || t === 'footer') return { t: t, a: 'c', b: 1 };
  return { t: t, a: 'l', z: 1 };
}
function bindTpl(box) {
  const q = (s) => box.querySelector(s);
  const tpl = getTplDraft(tplKind);
  // Moving, adding or zooming draws the tab again from the draft, without reading the old rows.
  const redrawTab = () => {
    const root = document.getElementById('tpl-root');
    if (root) root.removeAttribute('id');
    render();
  };
  box.querySelectorAll('[data-tk]').forEach((b) => (b.onclick = () => (syncTpl(), (tplKind = b.getAttribute('data-tk')), redrawTab())));
  const presets = TPL_PRESETS[tplKind];
  box.querySelectorAll('[data-mini]').forEach((el) => {
    const id = el.getAttribute('data-mini');
    const s2 = Object.assign({}, SD.s, { templates: Object.assign({}, SD.s.templates, { [tplKind]: tplCopy(tplKind, id) }) });
    drawPreview(el, tplKind, s2, 90);
  });
  box.querySelectorAll('[data-preset]').forEach((b) => {
    b.onclick = async () => {
      const id = b.getAttribute('data-preset');
      const title = tr('Dùng mẫu ') + '"' + presets[id].name + '"';
      if (!(await confirmBox(title, 'Mẫu đang chỉnh sẽ được thay bằng mẫu này. Tiếp tục?', 'Dùng mẫu'))) return;
      const p = tplCopy(tplKind, id);
      SD.s.templates[tplKind] = { style: p.style, blocks: p.blocks };
      redrawTab();
      toast('Đã chọn mẫu, bấm "Lưu cài đặt" để lưu');
    };
  });
  const logo = q('#tp-logo');
  if (logo) {
    logo.onchange = async (e) => {
      const f = e.target.files && e.target.files[0];
      if (!f) return;
      syncTpl();
      let r;
      try {
        r = await api('/api/display/upload?for=logo&name=' + encodeURIComponent(f.name), f, true);
      } catch (x) {
        return toast(errText(x), true);
      }
      SD.s.receiptLogo = r.file;
      const t = getTplDraft('receipt');
      if (!t.blocks.some((b) => b.t === 'logo')) t.blocks.unshift({ t: 'logo', a: 'c', w: 45 });
      t.blocks.forEach((b) => b.t === 'logo' && (b.on = true));
      redrawTab();
      toast('Đã thêm logo, bấm "Lưu cài đặt" để lưu mẫu');
    };
  }
  const nologo = q('#tp-nologo');
  if (nologo) nologo.onclick = () => (syncTpl(), (SD.s.receiptLogo = ''), redrawTab(), toast('Bấm "Lưu cài đặt" để bỏ logo'));
  const zoom = (d) => {
    syncTpl();
    tpl.style.scale = clampTo((Number(tpl.style.scale) || 100) + d, 60, 170);
    redrawTab();
  };
  q('#tp-smaller').onclick = () => zoom(-10);
  q('#tp-bigger').onclick = () => zoom(10);
  ['tp-scale', 'tp-gap', 'tp-margin'].forEach((id) => {
    q('#' + id).addEventListener('input', (e) => (q('#' + id + '-v').textContent = e.target.value + (id === 'tp-margin' ? '' : '%')));
  });
  box.querySelectorAll('[data-bup]').forEach((b) => (b.onclick = () => (syncTpl(), moveBlock(tpl, +b.getAttribute('data-bup'), -1), redrawTab())));
  box.querySelectorAll('[data-bdn]').forEach((b) => (b.onclick = () => (syncTpl(), moveBlock(tpl, +b.getAttribute('data-bdn'), 1), redrawTab())));
  box.querySelectorAll('[data-bdel]').forEach((b) => (b.onclick = () => (syncTpl(), tpl.blocks.splice(+b.getAttribute('data-bdel'), 1), redrawTab())));
  q('#tp-add').onchange = (e) => {
    if (!e.target.value) return;
    syncTpl();
    tpl.blocks.push(newBlock(e.target.value));
    redrawTab();
  };
  q('#tp-reset').onclick = async () => {
    if (!(await confirmBox('Khôi phục mẫu cơ bản', 'Đặt lại mẫu này về mẫu cơ bản?', 'Khôi phục'))) return;
    const p = tplCopy(tplKind, 'basic');
    SD.s.templates[tplKind] = { style: p.style, blocks: p.blocks };
    redrawTab();
  };
  q('#tp-test').onclick = () => {
    const ks = SD.s.kitchens || [];
    testPrint(tplKind === 'kitchen' && ks.length ? ks[0].id : 'bill', false);
  };
  // Every change of a field redraws the preview.
  const root = q('#tpl-root');
  root.addEventListener('input', (e) => e.target.id !== 'tp-logo' && redrawPreview());
  root.addEventListener('change', (e) => e.target.id !== 'tp-logo' && e.target.id !== 'tp-add' && redrawPreview());
  redrawPreview();
}
function moveBlock(tpl, i, d) {
  const j = i + d;
  if (j < 0 || j >= tpl.blocks.length) return;
  tpl.blocks.splice(j, 0, tpl.blocks.splice(i, 1)[0]);
}
function tplTab(box) {
  box.innerHTML = tplEditorHTML();
  bindTpl(box);
}
