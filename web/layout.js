// The floor-plan designer (view "layout"): one area's tables and decorations on a plan of
// 1000 × 625 units, dragged and resized with a snap of 5 by mouse or touch (the shops' old
// Android terminals know no pointer events), saved with "layout.save". The geometry lives in
// small pure functions the tests call directly.

var PW = 1000;
var PH = 625;
var TABLE_MIN = 40;
var TABLE_MAX = 400; // what the server stores for a table's width and height
var DECOR_KINDS = [
  ['box', 'Quầy / khối', 200, 70, 'Quầy thu ngân'],
  ['wall', 'Tường / vách', 300, 15, ''],
  ['door', 'Cửa ra vào', 90, 20, 'Cửa'],
  ['plant', 'Cây / trang trí', 50, 50, ''],
  ['wc', 'WC', 90, 90, 'WC'],
];
var LD = null; // the designer draft: {areaId, tables: {id: table}, decor, sel, changed}

// --- geometry ---
function snap5(v) {
  return Math.round(v / 5) * 5;
}
function clampTo(v, lo, hi) {
  return Math.max(lo, Math.min(hi, v));
}
function boxesMeet(a, b, gap) {
  const g = gap || 0;
  return a.x - g < b.x + b.w && a.x + a.w + g > b.x && a.y - g < b.y + b.h && a.y + a.h + g > b.y;
}
// The first place, in rows of 20 units, where a w × h box keeps 10 units from every box given.
function freeSpot(w, h, boxes) {
  for (let y = 20; y <= PH - h; y += 20) {
    for (let x = 20; x <= PW - w; x += 20) {
      const c = { x: x, y: y, w: w, h: h };
      if (!boxes.some((b) => boxesMeet(c, b, 10))) return { x: x, y: y };
    }
  }
  return { x: 20, y: 20 };
}
function moveBox(start, dx, dy) {
  return { x: clampTo(snap5(start.x + dx), 0, PW - start.w), y: clampTo(snap5(start.y + dy), 0, PH - start.h) };
}
// Resizing from the lower right corner; a table that is not long stays square.
function resizeBox(start, dx, dy, isTable, shape) {
  const min = isTable ? TABLE_MIN : 10;
  const maxW = isTable ? Math.min(TABLE_MAX, PW - start.x) : PW - start.x;
  const maxH = isTable ? Math.min(TABLE_MAX, PH - start.y) : PH - start.y;
  let w = Math.max(min, Math.min(maxW, snap5(start.w + dx)));
  let h = Math.max(min, Math.min(maxH, snap5(start.h + dy)));
  if (isTable && shape !== 'rect') w = h = Math.max(min, Math.min(Math.max(w, h), maxW, maxH));
  return { w: w, h: h };
}
// A table's size after a change of shape.
function shapeSize(t, shape) {
  if (shape === 'rect') {
    if (t.w <= t.h) return { w: Math.min(TABLE_MAX, Math.round(1.7 * t.h)), h: t.h };
    return { w: t.w, h: t.h };
  }
  const s = Math.max(t.w, t.h) > 150 ? 110 : Math.min(t.w, t.h);
  return { w: s, h: s };
}
// The name of the next table of an area: the table word and the first free number from count + 1.
function nextTableName(word, names) {
  let n = names.length + 1;
  while (names.indexOf(word + ' ' + n) >= 0) n++;
  return word + ' ' + n;
}
// Places the tables one after another, by name with numbers compared by value.
function autoArrange(tables, decor) {
  const sorted = tables.slice().sort((a, b) => String(a.name).localeCompare(String(b.name), 'vi', { numeric: true, sensitivity: 'base' }));
  const placed = decor.slice();
  sorted.forEach((t) => {
    const w = t.shape === 'rect' ? 170 : 100;
    const p = freeSpot(w, 100, placed);
    Object.assign(t, { x: p.x, y: p.y, w: w, h: 100 });
    placed.push(t);
  });
  return sorted;
}

// --- the draft ---
function layoutDirty() {
  return !!(LD && LD.changed);
}
function draftBoxes(except) {
  return Object.keys(LD.tables)
    .map((k) => LD.tables[k])
    .filter((t) => t !== except)
    .concat(LD.decor.filter((d) => d !== except));
}
function openLayout(areaId) {
  const areas = areasSorted();
  const a = areaById(areaId) || areas[0];
  if (!a) return toast('Hãy tạo khu vực trước', true);
  LD = { areaId: a.id, tables: {}, decor: clone(a.decor || []), sel: null, changed: false };
  let k = 0;
  ((S && S.tables) || [])
    .filter((t) => t.areaId === a.id)
    .forEach((t) => {
      const d = { id: t.id, name: t.name, seats: t.seats || 0, shape: t.shape || 'square', x: t.x, y: t.y, w: t.w, h: t.h };
      if (!t.placed && !(t.w > 0 && t.h > 0 && (t.x > 0 || t.y > 0))) {
        d.x = 30 + (k % 7) * 138;
        d.y = Math.min(30 + Math.floor(k / 7) * 135, PH - 100);
        d.w = t.shape === 'rect' ? 128 : 100;
        d.h = 100;
        k++;
      }
      LD.tables[t.id] = d;
    });
  view = 'layout';
  render();
}
// Tables that left the area leave the draft; tables that arrived get a free spot.
function keepDraftInStep() {
  const inArea = ((S && S.tables) || []).filter((t) => t.areaId === LD.areaId);
  const ids = {};
  inArea.forEach((t) => (ids[t.id] = t));
  Object.keys(LD.tables).forEach((k) => {
    if (!ids[k]) {
      delete LD.tables[k];
      if (LD.sel && LD.sel.t === +k) LD.sel = null;
    }
  });
  inArea.forEach((t) => {
    if (LD.tables[t.id]) return;
    const w = t.shape === 'rect' ? 160 : 100;
    const p = freeSpot(w, 100, draftBoxes());
    LD.tables[t.id] = { id: t.id, name: t.name, seats: t.seats || 0, shape: t.shape || 'square', x: p.x, y: p.y, w: w, h: 100 };
    LD.changed = true;
  });
}
function selTable() {
  return LD && LD.sel && LD.sel.t ? LD.tables[LD.sel.t] || null : null;
}
function selDecor() {
  return LD && LD.sel && LD.sel.d != null ? LD.decor[LD.sel.d] || null : null;
}

// --- the screen ---
function pctStyle(b) {
  return 'left:' + (b.x / PW) * 100 + '%;top:' + (b.y / PH) * 100 + '%;width:' + (b.w / PW) * 100 + '%;height:' + (b.h / PH) * 100 + '%';
}
function renderLayout(main) {
  if (!can('layout.edit')) return noRight(main);
  if (!LD || !areaById(LD.areaId)) {
    LD = null;
    view = 'settings';
    settingsTab = 'tables';
    return renderSettings(main);
  }
  keepDraftInStep();
  const a = areaById(LD.areaId);
  let h = '<div class="ly"><div class="row wrap ly-head"><b>Thiết kế sơ đồ:</b><select id="ly-area">' +
    areasSorted().map((x) => '<option value="' + x.id + '"' + (x.id === a.id ? ' selected' : '') + ' data-notr>' + esc(x.name) + '</option>').join('') + '</select>' +
    (LD.changed ? '<span class="tag hol">Chưa lưu</span>' : '') + '<span class="grow"></span><button type="button" class="btn" id="ly-exit">Thoát</button><button type="button" class="btn primary" id="ly-save">Lưu sơ đồ</button></div>';
  h += '<div class="row wrap ly-tools"><button type="button" class="btn sm" data-addt="square">+ Bàn vuông</button><button type="button" class="btn sm" data-addt="round">+ Bàn tròn</button><button type="button" class="btn sm" data-addt="rect">+ Bàn dài</button>' +
    DECOR_KINDS.map((k) => '<button type="button" class="btn sm" data-addd="' + k[0] + '">+ ' + esc(k[1]) + '</button>').join('') + '<button type="button" class="btn sm" id="ly-auto">Tự xếp lại</button></div>';
  h += '<div class="ly-cols"><div class="plan ly-plan" id="ly-plan">';
  LD.decor.forEach((d, i) => {
    const on = LD.sel && LD.sel.d === i;
    h += '<div class="decor ' + esc(d.kind) + (on ? ' sel' : '') + '" data-di="' + i + '" style="' + pctStyle(d) + '"><span data-notr>' + esc(d.label) + '</span><i class="ly-grip" data-grip></i></div>';
  });
  Object.keys(LD.tables).forEach((k) => {
    const t = LD.tables[k];
    const on = LD.sel && LD.sel.t === t.id;
    h += '<div class="ly-t' + (t.shape === 'round' ? ' round' : '') + (on ? ' sel' : '') + '" data-ti="' + t.id + '" style="' + pctStyle(t) + '"><b data-notr>' + esc(t.name) + '</b><small>' + esc(t.seats + tr(' ghế')) + '</small><i class="ly-grip" data-grip></i></div>';
  });
  h += '</div><div class="card ly-side">' + layoutSideHTML() + '</div></div></div>';
  main.innerHTML = h;
  bindLayout(main);
}
function layoutSideHTML() {
  const t = selTable();
  const d = selDecor();
  if (t) {
    return '<h3>Bàn đang chọn</h3><label class="f"><span>Tên bàn</span><input id="ly-tname" maxlength="40" data-notr value="' + esc(t.name) + '"></label>' +
      '<label class="f"><span>Số ghế</span><input id="ly-tseats" type="number" min="0" value="' + (t.seats || 0) + '"></label>' +
      '<label class="f"><span>Hình dạng</span><select id="ly-tshape">' + selOpts([['square', 'Vuông'], ['round', 'Tròn'], ['rect', 'Dài']], t.shape) + '</select></label>' +
      '<div class="row"><button type="button" class="btn sm" id="ly-dup">Nhân bản</button><button type="button" class="btn sm danger" id="ly-del">Xóa bàn</button></div>';
  }
  if (d) {
    return '<h3>Vật trang trí</h3><label class="f"><span>Nhãn hiển thị</span><input id="ly-dlabel" maxlength="40" data-notr value="' + esc(d.label) + '"></label>' +
      '<label class="f"><span>Loại</span><select id="ly-dkind">' + selOpts(DECOR_KINDS.map((k) => [k[0], k[1]]), d.kind) + '</select></label>' +
      '<div class="row"><button type="button" class="btn sm" id="ly-dup">Nhân bản</button><button type="button" class="btn sm danger" id="ly-del">Xóa</button></div>';
  }
  return '<h3>Hướng dẫn</h3><p>• Kéo bàn để đổi vị trí.</p><p>• Kéo góc dưới bên phải để đổi kích thước.</p><p>• Bấm vào bàn để đổi tên, số ghế, hình dạng.</p><p>• Thêm quầy, tường, cửa, WC để sơ đồ giống quán thật.</p>' +
    '<p>' + esc(tr('• Xong bấm ')) + '<b>' + esc(tr('Lưu sơ đồ')) + '</b>.</p>';
}

async function addLayoutTable(shape) {
  const names = ((S && S.tables) || []).filter((t) => t.areaId === LD.areaId).map((t) => t.name);
  const name = nextTableName(termTable(), names);
  const r = await act('table.save', { data: { id: 0, areaId: LD.areaId, name: name, seats: shape === 'rect' ? 6 : 4, shape: shape } });
  if (!r || !r.id || !LD) return;
  keepDraftInStep();
  const t = LD.tables[r.id];
  if (!t) return;
  t.shape = shape;
  if (shape === 'rect') Object.assign(t, freeSpot(170, 100, draftBoxes(t)), { w: 170, h: 100 });
  LD.sel = { t: t.id };
  LD.changed = true;
  render();
}
function addDecor(kind, copyOf) {
  const k = DECOR_KINDS.find((x) => x[0] === kind) || DECOR_KINDS[0];
  const w = copyOf ? copyOf.w : k[2];
  const h = copyOf ? copyOf.h : k[3];
  const p = freeSpot(w, h, draftBoxes());
  LD.decor.push({ id: 'd' + Date.now().toString(36), kind: k[0], label: copyOf ? copyOf.label : k[4], x: p.x, y: p.y, w: w, h: h });
  LD.sel = { d: LD.decor.length - 1 };
  LD.changed = true;
  render();
}

function bindLayout(main) {
  const q = (s) => main.querySelector(s);
  q('#ly-area').onchange = async (e) => {
    const id = +e.target.value;
    if (LD.changed && !(await confirmBox('Chưa lưu', 'Sơ đồ khu vực này chưa lưu. Bỏ thay đổi và chuyển khu vực?', 'Bỏ thay đổi', true))) {
      e.target.value = LD.areaId;
      return;
    }
    openLayout(id);
  };
  q('#ly-exit').onclick = async () => {
    if (LD.changed && !(await confirmBox('Chưa lưu', 'Sơ đồ chưa được lưu. Thoát và bỏ thay đổi?', 'Thoát', true))) return;
    leaveLayout();
  };
  q('#ly-save').onclick = saveLayout;
  main.querySelectorAll('[data-addt]').forEach((b) => (b.onclick = () => addLayoutTable(b.getAttribute('data-addt'))));
  main.querySelectorAll('[data-addd]').forEach((b) => (b.onclick = () => addDecor(b.getAttribute('data-addd'))));
  q('#ly-auto').onclick = () => {
    autoArrange(Object.keys(LD.tables).map((k) => LD.tables[k]), LD.decor);
    LD.changed = true;
    render();
  };
  const t = selTable();
  const d = selDecor();
  const live = (id, f) => {
    const el = q(id);
    if (el) el.oninput = () => (f(el.value), (LD.changed = true), redrawPlanLabels());
  };
  if (t) {
    live('#ly-tname', (v) => (t.name = v));
    live('#ly-tseats', (v) => (t.seats = Math.max(0, Math.round(Number(v) || 0))));
    q('#ly-tshape').onchange = (e) => {
      Object.assign(t, shapeSize(t, e.target.value));
      t.shape = e.target.value;
      t.x = clampTo(t.x, 0, PW - t.w);
      t.y = clampTo(t.y, 0, PH - t.h);
      LD.changed = true;
      render();
    };
    q('#ly-dup').onclick = () => addLayoutTable(t.shape);
    q('#ly-del').onclick = async () => {
      if (!(await confirmBox('Xóa bàn', tr('Xóa "{0}" khỏi khu vực?').replace('{0}', t.name), 'Xóa', true))) return;
      await act('table.delete', { id: t.id });
    };
  }
  if (d) {
    live('#ly-dlabel', (v) => (d.label = v));
    q('#ly-dkind').onchange = (e) => ((d.kind = e.target.value), (LD.changed = true), render());
    q('#ly-dup').onclick = () => addDecor(d.kind, d);
    q('#ly-del').onclick = () => {
      LD.decor.splice(LD.sel.d, 1);
      LD.sel = null;
      LD.changed = true;
      render();
    };
  }
  bindDrag(q('#ly-plan'));
}
// Typing a name, seats or label shows on the plan at once, without redrawing the fields.
function redrawPlanLabels() {
  const plan = document.getElementById('ly-plan');
  if (!plan) return;
  plan.querySelectorAll('[data-ti]').forEach((el) => {
    const t = LD.tables[el.getAttribute('data-ti')];
    if (!t) return;
    el.querySelector('b').textContent = t.name;
    el.querySelector('small').textContent = t.seats + tr(' ghế');
  });
  plan.querySelectorAll('[data-di]').forEach((el) => {
    const d = LD.decor[+el.getAttribute('data-di')];
    if (d) el.querySelector('span').textContent = d.label;
  });
  const head = document.querySelector('.ly-head');
  if (head && !head.querySelector('.tag')) head.querySelector('select').insertAdjacentHTML('afterend', '<span class="tag hol">Chưa lưu</span>');
}

// Drags with the mouse and with touch; a press that moves less than 2 units only selects.
function bindDrag(plan) {
  let drag = null;
  const pointOf = (e) => {
    const p = e.touches && e.touches.length ? e.touches[0] : e.changedTouches && e.changedTouches.length ? e.changedTouches[0] : e;
    return { x: p.clientX, y: p.clientY };
  };
  const start = (e) => {
    let el = e.target;
    let grip = false;
    while (el && el !== plan && !(el.hasAttribute && (el.hasAttribute('data-ti') || el.hasAttribute('data-di')))) {
      if (el.hasAttribute && el.hasAttribute('data-grip')) grip = true;
      el = el.parentNode;
    }
    if (!el || el === plan) {
      if (LD.sel) {
        LD.sel = null;
        render();
      }
      return;
    }
    const isTable = el.hasAttribute('data-ti');
    const item = isTable ? LD.tables[el.getAttribute('data-ti')] : LD.decor[+el.getAttribute('data-di')];
    if (!item) return;
    const p = pointOf(e);
    drag = { el: el, item: item, isTable: isTable, grip: grip, px: p.x, py: p.y, start: { x: item.x, y: item.y, w: item.w, h: item.h }, moved: false, scale: plan.clientWidth / PW || 1 };
    if (e.cancelable) e.preventDefault();
  };
  const move = (e) => {
    if (!drag) return;
    const p = pointOf(e);
    const dx = (p.x - drag.px) / drag.scale;
    const dy = (p.y - drag.py) / drag.scale;
    if (!drag.moved && Math.abs(dx) + Math.abs(dy) <= 2) return;
    drag.moved = true;
    if (drag.grip) Object.assign(drag.item, resizeBox(drag.start, dx, dy, drag.isTable, drag.item.shape));
    else Object.assign(drag.item, moveBox(drag.start, dx, dy));
    drag.el.setAttribute('style', pctStyle(drag.item));
    if (e.cancelable) e.preventDefault();
  };
  const end = () => {
    if (!drag) return;
    const d = drag;
    drag = null;
    if (d.moved) LD.changed = true;
    LD.sel = d.isTable ? { t: d.item.id } : { d: LD.decor.indexOf(d.item) };
    render();
  };
  plan.addEventListener('mousedown', start);
  plan.addEventListener('touchstart', start);
  // One listener pair per page: the plan is redrawn often.
  if (!window.LY_DRAG) {
    window.LY_DRAG = { move: null, end: null };
    document.addEventListener('mousemove', (e) => LY_DRAG.move && LY_DRAG.move(e));
    document.addEventListener('touchmove', (e) => LY_DRAG.move && LY_DRAG.move(e), { passive: false });
    document.addEventListener('mouseup', (e) => LY_DRAG.end && LY_DRAG.end(e));
    document.addEventListener('touchend', (e) => LY_DRAG.end && LY_DRAG.end(e));
  }
  LY_DRAG.move = move;
  LY_DRAG.end = end;
}

async function saveLayout() {
  const a = areaById(LD.areaId);
  const tables = Object.keys(LD.tables).map((k) => {
    const t = LD.tables[k];
    return { id: t.id, x: t.x, y: t.y, w: t.w, h: t.h, shape: t.shape, name: String(t.name || '').trim() || 'Bàn', seats: t.seats || 0 };
  });
  if ((await act('layout.save', { data: { areaId: LD.areaId, tables: tables, decor: LD.decor } })) === null) return;
  if (!LD) return;
  LD.changed = false;
  render();
  toast(tr('Đã lưu sơ đồ ') + (a ? a.name : ''));
}
function leaveLayout() {
  LD = null;
  SD = null;
  settingsDraft = null;
  view = 'settings';
  settingsTab = 'tables';
  render();
}
