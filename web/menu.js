// The menu screen: categories and items with their dialogs (category, item with photo, sizes,
// time fields and recipe), the bulk sizes, the option groups with their price parser, the
// menu tools and the kitchen's quick notes. Every change goes through `act`; the answer's fresh
// state redraws the screen.

var DEFAULT_SIZES = ['M', 'L', 'XL'];
var NOTES_RESET = ['Ít cay', 'Không cay', 'Cay nhiều', 'Không hành', 'Ít đá', 'Không đá', 'Ít ngọt', 'Mang về', 'Làm nhanh'];

function sizeNames() {
  const n = (S.settings || {}).sizeNames;
  return Array.isArray(n) && n.length ? n : DEFAULT_SIZES;
}
function catsSorted() {
  return ((S && S.categories) || []).slice().sort((a, b) => (a.sort || 0) - (b.sort || 0));
}
function catById(id) {
  return ((S && S.categories) || []).find((c) => c.id === id) || null;
}
function selOpts(list, cur) {
  return list.map((o) => '<option value="' + esc(o[0]) + '"' + (String(o[0]) === String(cur) ? ' selected' : '') + (o[2] ? ' data-notr' : '') + '>' + esc(o[1]) + '</option>').join('');
}
function byVN(a, b) {
  return String(a).localeCompare(String(b), 'vi', { numeric: true, sensitivity: 'base' });
}

// --- the screen ---

// What a screen shows to a user who lost its right while it was open; the server refuses anyway.
function noRight(main) {
  main.innerHTML = '<div class="card soon"><p class="muted">Bạn không có quyền</p></div>';
}

// The items the menu screen lists for a category and a search: every item, the best match first.
function menuRows(cat, query) {
  return rankItems(((S && S.items) || []).filter((it) => !cat || it.catId === cat), query);
}

function catRowsHTML() {
  const st = S.settings || {};
  const counts = {};
  (S.items || []).forEach((it) => (counts[it.catId] = (counts[it.catId] || 0) + 1));
  const cats = catsSorted();
  if (!cats.length) return '<p class="muted">Chưa có nhóm món</p>';
  return (
    '<table class="sh-tbl mn-cats">' +
    cats
      .map((c) => {
        const tags = [];
        if (st.vatOn) tags.push('<span class="tag pl">VAT ' + (c.vatRate != null ? c.vatRate : st.vatPercent || 0) + '%</span>');
        const ks = kNames(c.stations);
        if (ks.length) ks.forEach((k) => tags.push('<span class="tag hol" data-notr>' + esc(k) + '</span>'));
        else tags.push('<span class="tag">Không in phiếu</span>');
        return (
          '<tr><td><b data-notr>' + esc(nameOf(c)) + '</b><div class="row wrap mn-tags">' + tags.join('') + '<small class="muted">' + (counts[c.id] || 0) + ' món</small></div></td>' +
          '<td class="num"><button type="button" class="btn sm" data-editcat="' + c.id + '">Sửa</button></td></tr>'
        );
      })
      .join('') +
    '</table>'
  );
}

function itemRowsHTML() {
  const rows = menuRows(catFilter, search);
  if (!rows.length) return '<tr><td colspan="8" class="muted">' + esc(tr('Chưa có món')) + '</td></tr>';
  const ings = {};
  (S.ingredients || []).forEach((g) => (ings[g.id] = g));
  const cats = {};
  (S.categories || []).forEach((c) => (cats[c.id] = c));
  // The body is drawn in the page's language at once: a walk of the translator over thousands
  // of rows would cost more than the rows themselves.
  const edit = esc(tr('Sửa'));
  const off = ' <span class="tag hol">' + esc(tr('ngừng bán')) + '</span>';
  return rows
    .map((it) => {
      const price = (it.sizes || []).length
        ? it.sizes.map((s) => '<b>' + esc(s.name) + '</b> ' + money(s.price)).join('<br>')
        : money(it.price);
      const recipe = (it.recipe || []).map((r) => (ings[r.ingId] ? ings[r.ingId].name : '?') + ' ' + qtyFmt(r.qty)).join(', ');
      const cat = cats[it.catId];
      return (
        '<tr><td class="mn-ph">' + (it.image ? '<img src="/media/' + encodeURIComponent(it.image) + '" alt="" loading="lazy">' : '') + '</td>' +
        '<td>' + esc(it.code) + '</td><td>' + esc(it.name) + (it.active === false ? off : '') + '</td>' +
        '<td>' + esc(cat ? nameOf(cat) : '') + '</td><td class="num">' + price + '</td><td>' + esc(it.unit) + '</td>' +
        '<td class="small">' + esc(recipe) + '</td><td class="num"><button type="button" class="btn sm" data-edititem="' + it.id + '">' + edit + '</button></td></tr>'
      );
    })
    .join('');
}

function renderMenu(main) {
  if (!can('menu.manage')) return noRight(main);
  const cats = catsSorted();
  if (catFilter && !catById(catFilter)) catFilter = 0;
  let h = '<div class="mn-cols">';
  h += '<div class="card"><div class="row"><h3>Nhóm món</h3><span class="grow"></span><button type="button" class="btn sm primary" id="mn-addcat">+ Thêm</button></div>';
  h += catRowsHTML();
  h += '<p class="note">Gán bếp cho từng nhóm ở đây hoặc trong Cài đặt › Máy in & Bếp.</p></div>';
  h += '<div class="card"><div class="row wrap mn-tools">';
  h += '<select id="mn-cat"><option value="0">Tất cả nhóm</option>' + cats.map((c) => '<option value="' + c.id + '"' + (c.id === catFilter ? ' selected' : '') + ' data-notr>' + esc(nameOf(c)) + '</option>').join('') + '</select>';
  h += '<input id="mn-search" placeholder="Tìm món..." value="' + esc(search) + '">';
  h += '<button type="button" class="btn sm" id="mn-opt">🧋 Tùy chọn / topping</button>';
  h += '<button type="button" class="btn sm" id="mn-pl">💎 Bảng giá khu vực</button>';
  h += '<button type="button" class="btn sm" id="mn-hol">🎉 Giá ngày lễ</button>';
  h += '<button type="button" class="btn sm" id="mn-toolbox">⋯ Công cụ</button>';
  h += '<button type="button" class="btn sm primary" id="mn-additem">+ Thêm món</button></div>';
  h += '<div class="tscroll"><table class="sh-tbl mn-items"><colgroup><col class="c-ph"><col class="c-code"><col class="c-name"><col class="c-cat"><col class="c-price"><col class="c-unit"><col class="c-rc"><col class="c-ed"></colgroup>' +
    '<thead><tr><th></th><th>Mã</th><th>Tên món</th><th>Nhóm</th><th class="num">Giá bán</th><th>ĐVT</th><th>Định lượng</th><th></th></tr></thead>';
  h += '<tbody id="mn-body" data-notr>' + itemRowsHTML() + '</tbody></table></div></div></div>';
  main.innerHTML = h;
  main.querySelector('#mn-addcat').onclick = () => catModal(0);
  main.querySelectorAll('[data-editcat]').forEach((b) => (b.onclick = () => catModal(+b.getAttribute('data-editcat'))));
  main.querySelector('#mn-cat').onchange = (e) => {
    catFilter = +e.target.value;
    main.querySelector('#mn-body').innerHTML = itemRowsHTML();
  };
  main.querySelector('#mn-search').oninput = (e) => {
    search = e.target.value;
    main.querySelector('#mn-body').innerHTML = itemRowsHTML();
  };
  main.querySelector('#mn-body').onclick = (e) => {
    const b = e.target.closest && e.target.closest('[data-edititem]');
    if (b) itemModal(+b.getAttribute('data-edititem'));
  };
  main.querySelector('#mn-opt').onclick = () => optGroupsModal();
  main.querySelector('#mn-pl').onclick = () => (typeof priceListModal === 'function' ? priceListModal() : soonModal('💎 Bảng giá theo khu vực'));
  main.querySelector('#mn-hol').onclick = () => (typeof holidayModal === 'function' ? holidayModal() : soonModal('🎉 Giá ngày lễ'));
  main.querySelector('#mn-toolbox').onclick = () => menuToolsModal();
  main.querySelector('#mn-additem').onclick = () => itemModal(0);
}

// --- category dialog ---
// The category dialog for a category id, a new category for 0.
function catModal(id) {
  const c = id ? catById(id) : null;
  const st = S.settings || {};
  const isNew = !c;
  const cat = c || { id: 0, name: '', stations: kitchens().length ? [kitchens()[0].id] : [], sort: (S.categories || []).length, vatRate: null, names: {} };
  const ks = kitchens();
  const vat = cat.vatRate == null ? '' : String(cat.vatRate);
  let body = '<label class="f"><span>Tên nhóm</span><input id="ct-name" maxlength="80" data-notr value="' + esc(cat.name) + '"></label>';
  body += namesFields(cat.names);
  body += '<div class="f"><span>In phiếu chế biến ra bếp</span>';
  body += ks.length
    ? '<div class="row wrap">' + ks.map((k) => '<label class="chk"><input type="checkbox" class="ct-k" data-k value="' + esc(k.id) + '"' + ((cat.stations || []).indexOf(k.id) >= 0 ? ' checked' : '') + '> <span data-notr>' + esc(k.name) + '</span></label>').join('') + '</div>'
    : '<p class="muted">Chưa có bếp (thêm ở Cài đặt › Máy in & Bếp)</p>';
  body += '</div><label class="f"><span>Thuế VAT của nhóm</span><select id="ct-vat">' +
    selOpts([['', tr('Theo mặc định (') + (st.vatPercent || 0) + '%)'], ['0', '0%'], ['5', '5%'], ['8', '8%'], ['10', '10%']], vat) + '</select></label>';
  if (!st.vatOn) body += '<p class="note">Thuế VAT đang tắt (bật ở Cài đặt › Cửa hàng).</p>';
  body += '<label class="f"><span>Thứ tự hiển thị</span><input id="ct-sort" type="number" value="' + (cat.sort || 0) + '"></label>';
  const foot = (isNew ? '' : '<button type="button" class="btn danger" id="ct-del">Xóa</button><span class="grow"></span>') +
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="ct-ok">Lưu</button>';
  const m = modal(isNew ? 'Thêm nhóm món' : 'Sửa nhóm món', body, foot);
  const q = (s) => m.el.querySelector(s);
  if (!isNew) {
    q('#ct-del').onclick = async () => {
      if (!(await confirmBox('Xóa nhóm', tr('Xóa nhóm "{0}"?').replace('{0}', cat.name), 'Xóa', true))) return;
      if ((await act('cat.delete', { id: cat.id })) !== null) m.close();
    };
  }
  q('#ct-ok').onclick = async () => {
    const v = q('#ct-vat').value;
    const data = {
      id: cat.id,
      name: q('#ct-name').value.trim(),
      stations: Array.from(m.el.querySelectorAll('.ct-k:checked')).map((x) => x.value),
      sort: Math.round(Number(q('#ct-sort').value) || 0),
      names: readNames(m.el, cat.names),
      vatRate: v === '' ? null : Number(v),
    };
    if ((await act('cat.save', { data: data })) !== null) m.close();
  };
}

// --- item dialog ---
function newItem() {
  const cats = catsSorted();
  return {
    id: 0, code: '', name: '', catId: catFilter || (cats[0] ? cats[0].id : 0), price: 0, unit: 'phần', active: true, recipe: [],
    timed: false, blockMin: 15, minMin: 60, slots: [], names: {}, sizes: [], image: '',
  };
}
function moneyInput(el) {
  el.addEventListener('input', () => {
    const d = el.value.replace(/\D/g, '');
    el.value = d ? money(Number(d)) : '';
  });
}
// The item dialog for an item id, a new item for 0.
function itemModal(id) {
  const src = id ? itemById(id) : null;
  const isNew = !src;
  const it = JSON.parse(JSON.stringify(src || newItem()));
  const timedEd = TIMED();
  const st = S.settings || {};
  let sizes = (it.sizes || []).map((s) => ({ name: s.name, price: s.price }));
  let sizesOn = sizes.length > 0;
  let recipe = (it.recipe || []).map((r) => ({ ingId: r.ingId, qty: r.qty }));
  let slots = (it.slots || []).map((s) => ({ from: s.from, to: s.to, price: s.price }));
  let photo = null; // a chosen file, uploaded after the save
  let image = it.image || '';
  const cats = catsSorted();
  let body = '<div class="it-grid">';
  body += '<label class="f"><span>Tên món</span><input id="it-name" maxlength="120" data-notr value="' + esc(it.name) + '"></label>';
  body += '<label class="f"><span>Mã món (gõ tắt)</span><input id="it-code" maxlength="30" data-notr value="' + esc(it.code) + '"></label>';
  body += namesFields(it.names);
  body += '<label class="f"><span>Nhóm</span><select id="it-cat">' + cats.map((c) => '<option value="' + c.id + '"' + (c.id === it.catId ? ' selected' : '') + ' data-notr>' + esc(nameOf(c)) + '</option>').join('') + '</select></label>';
  body += '<label class="f"><span>Giá bán (đ)</span><input id="it-price" inputmode="numeric" value="' + money(it.price) + '"></label>';
  body += '<label class="f"><span>Đơn vị tính</span><input id="it-unit" maxlength="20" data-notr value="' + esc(it.unit) + '"></label>';
  body += '<label class="chk"><input type="checkbox" id="it-active"' + (it.active !== false ? ' checked' : '') + '> <span>Đang bán</span></label>';
  body += '</div>';
  if (typeof spaItemHTML === 'function') body += spaItemHTML(it);
  body += '<div class="warnbox">';
  body += '<label class="chk"><input type="checkbox" id="it-open"' + (it.openPrice ? ' checked' : '') + '> <b>Giá mở</b></label> <small class="muted">khi bán sẽ hỏi nhập giá (hải sản theo thời giá, món theo cân, phụ thu...) – giá ở trên là giá gợi ý</small><br>';
  body += '<label class="chk"><input type="checkbox" id="it-stock"' + (it.stockTrack ? ' checked' : '') + '> <b>Theo dõi tồn kho</b></label> <small class="muted">hàng bán nguyên đơn vị (bia, nước ngọt, thuốc...) – tự tạo mã kho cùng tên, bán 1 trừ 1, nhập bằng Phiếu nhập</small>';
  body += '</div>';
  body += '<div class="f"><span>Ảnh món</span><div class="row wrap"><div id="it-photo" class="it-photo"></div>' +
    '<label class="btn sm">🖼 Chọn ảnh món<input type="file" id="it-file" accept="image/*" hidden></label>' +
    '<button type="button" class="btn sm" id="it-nophoto">Bỏ ảnh</button></div><p class="note">Ảnh vuông hoặc ngang, dưới 15MB. Ảnh hiện ở màn gọi món.</p></div>';
  body += '<div class="f"><label class="chk"><input type="checkbox" id="it-sizeson"' + (sizesOn ? ' checked' : '') + '> <b>Món có nhiều size</b></label>' +
    '<small class="muted">Mỗi size một giá (vd M / L / XL); khi gọi món sẽ hỏi chọn size.</small><div id="it-sizes"></div></div>';
  if (timedEd) body += '<div class="f"><label class="chk"><input type="checkbox" id="it-timed"' + (it.timed ? ' checked' : '') + '> <b>Dịch vụ tính theo giờ</b></label><div id="it-time"></div></div>';
  body += '<div class="f"><span>Định lượng (tự trừ kho khi bán)</span><div id="it-recipe"></div></div>';
  const foot = (isNew ? '' : '<button type="button" class="btn danger" id="it-del">Xóa món</button><span class="grow"></span>') +
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="it-ok">Lưu</button>';
  const m = modal(isNew ? 'Thêm món' : 'Sửa món', body, foot, { wide: true });
  const q = (s) => m.el.querySelector(s);
  moneyInput(q('#it-price'));
  const typedPrice = () => numVal(q('#it-price').value);

  const drawPhoto = () => {
    const box = q('#it-photo');
    box.textContent = '';
    if (photo) {
      const img = document.createElement('img');
      img.src = URL.createObjectURL(photo);
      box.appendChild(img);
    } else if (image) {
      box.innerHTML = '<img src="/media/' + encodeURIComponent(image) + '" alt="">';
    } else {
      box.innerHTML = '<span class="muted">' + esc(tr(it.image ? 'Sẽ bỏ ảnh khi lưu' : 'Chưa có ảnh')) + '</span>';
    }
    q('#it-nophoto').hidden = !(image || photo);
  };
  q('#it-file').onchange = (e) => {
    photo = e.target.files && e.target.files[0] ? e.target.files[0] : null;
    drawPhoto();
  };
  q('#it-nophoto').onclick = () => {
    photo = null;
    image = '';
    q('#it-file').value = '';
    drawPhoto();
  };
  drawPhoto();

  const readSizes = () => {
    m.el.querySelectorAll('[data-sz]').forEach((row) => {
      const i = +row.getAttribute('data-sz');
      sizes[i] = { name: row.querySelector('.sz-n').value.slice(0, 20), price: numVal(row.querySelector('.sz-p').value) };
    });
  };
  const drawSizes = () => {
    q('#it-price').disabled = sizesOn;
    const box = q('#it-sizes');
    if (!sizesOn) {
      box.innerHTML = '';
      return;
    }
    box.innerHTML =
      sizes
        .map(
          (s, i) =>
            '<div class="row sz-row" data-sz="' + i + '"><input class="sz-n" maxlength="20" data-notr value="' + esc(s.name) + '"><input class="sz-p" inputmode="numeric" value="' + money(s.price) + '">' +
            '<button type="button" class="btn sm" data-szup="' + i + '"' + (i === 0 ? ' disabled' : '') + '>▲</button><button type="button" class="btn sm" data-szdel="' + i + '">✕</button></div>'
        )
        .join('') +
      '<button type="button" class="btn sm" id="it-addsize">+ Thêm size</button><p class="note">Size đầu tiên là giá hiển thị. Tên size sửa tự do (vd Nhỏ / Vừa / Lớn).</p>';
    box.querySelectorAll('.sz-p').forEach(moneyInput);
    box.querySelectorAll('[data-szup]').forEach((b) => {
      b.onclick = () => {
        readSizes();
        const i = +b.getAttribute('data-szup');
        sizes.splice(i - 1, 0, sizes.splice(i, 1)[0]);
        drawSizes();
      };
    });
    box.querySelectorAll('[data-szdel]').forEach((b) => {
      b.onclick = () => {
        readSizes();
        sizes.splice(+b.getAttribute('data-szdel'), 1);
        drawSizes();
      };
    });
    q('#it-addsize').onclick = () => {
      readSizes();
      const used = sizes.map((s) => s.name);
      const name = sizeNames().find((n) => used.indexOf(n) < 0) || '';
      sizes.push({ name: name, price: (sizes.length ? sizes[sizes.length - 1].price : typedPrice()) + 5000 });
      drawSizes();
    };
  };
  q('#it-sizeson').onchange = (e) => {
    readSizes();
    sizesOn = e.target.checked;
    if (sizesOn && !sizes.length) sizes = sizeNames().map((n, k) => ({ name: n, price: typedPrice() + k * 5000 }));
    drawSizes();
  };
  drawSizes();

  const readSlots = () => {
    m.el.querySelectorAll('[data-sl]').forEach((row) => {
      slots[+row.getAttribute('data-sl')] = { from: row.querySelector('.sl-f').value, to: row.querySelector('.sl-t').value, price: numVal(row.querySelector('.sl-p').value) };
    });
  };
  const timeVals = {
    freeMin: it.freeMin || 0, staffAsk: !!it.staffAsk, commPct: it.commPct || 0, rate: it.rate || '', blockMin: it.blockMin || 15, minMin: it.minMin || 60,
  };
  const readTime = () => {
    const v = (id) => (q(id) ? q(id).value : null);
    if (v('#it-free') !== null) timeVals.freeMin = Number(v('#it-free')) || 0;
    if (q('#it-staffask')) timeVals.staffAsk = q('#it-staffask').checked;
    if (v('#it-comm') !== null) timeVals.commPct = qtyVal(v('#it-comm'));
    if (v('#it-rate') !== null) timeVals.rate = v('#it-rate');
    if (v('#it-block') !== null) timeVals.blockMin = Number(v('#it-block')) || 0;
    if (v('#it-min') !== null) timeVals.minMin = Number(v('#it-min')) || 0;
    readSlots();
  };
  const drawTime = () => {
    const box = q('#it-time');
    if (!box) return;
    if (!q('#it-timed').checked) {
      box.innerHTML = '<label class="f"><span>' + esc(tr('Combo tặng giờ {0}: mỗi phần tặng (phút)').replace('{0}', tr(termTable()).toLowerCase())) + '</span><input id="it-free" type="number" min="0" max="1440" value="' + timeVals.freeMin + '"></label>';
      return;
    }
    const rates = (st.timeRates || []).map((r) => [r.id, r.name, 1]);
    box.innerHTML =
      '<label class="chk"><input type="checkbox" id="it-staffask"' + (timeVals.staffAsk ? ' checked' : '') + '> <span>Hỏi tên nhân viên phục vụ khi thêm (mỗi nhân viên một đồng hồ, có báo cáo giờ theo nhân viên)</span></label>' +
      '<label class="f"><span>Hoa hồng nhân viên phục vụ (% thành tiền)</span><input id="it-comm" type="number" min="0" max="100" step="0.5" value="' + timeVals.commPct + '"></label>' +
      '<label class="f"><span>Dùng bảng giá giờ (ngày thường / cuối tuần / lễ)</span><select id="it-rate">' + selOpts([['', 'Không – dùng giá bán ở trên + khung giờ bên dưới']].concat(rates), timeVals.rate) + '</select></label>' +
      '<div class="row wrap"><label class="f"><span>Làm tròn lên mỗi (phút)</span><input id="it-block" type="number" min="1" value="' + timeVals.blockMin + '"></label>' +
      '<label class="f"><span>Tính tối thiểu (phút)</span><input id="it-min" type="number" min="0" value="' + timeVals.minMin + '"></label></div>' +
      slots
        .map(
          (s, i) =>
            '<div class="row" data-sl="' + i + '"><span>Từ</span><input class="sl-f" type="time" value="' + esc(s.from) + '"><span>đến</span><input class="sl-t" type="time" value="' + esc(s.to) + '">' +
            '<input class="sl-p" inputmode="numeric" value="' + money(s.price) + '" placeholder="giá/giờ"><button type="button" class="btn sm" data-sldel="' + i + '">✕</button></div>'
        )
        .join('') +
      '<button type="button" class="btn sm" id="it-addslot">+ Thêm khung giờ</button>';
    box.querySelectorAll('.sl-p').forEach(moneyInput);
    box.querySelectorAll('[data-sldel]').forEach((b) => (b.onclick = () => (readTime(), slots.splice(+b.getAttribute('data-sldel'), 1), drawTime())));
    q('#it-addslot').onclick = () => (readTime(), slots.push({ from: '18:00', to: '23:59', price: typedPrice() }), drawTime());
  };
  if (timedEd) {
    q('#it-timed').onchange = (e) => {
      readTime();
      if (e.target.checked && /phần|đĩa|ly/.test(q('#it-unit').value)) q('#it-unit').value = 'giờ';
      drawTime();
    };
    drawTime();
  }

  const readRecipe = () => {
    m.el.querySelectorAll('[data-rc]').forEach((row) => {
      recipe[+row.getAttribute('data-rc')] = { ingId: +row.querySelector('.rc-i').value, qty: qtyVal(row.querySelector('.rc-q').value) };
    });
  };
  const drawRecipe = () => {
    const ings = (S.ingredients || []).slice().sort((a, b) => byVN(a.name, b.name));
    const box = q('#it-recipe');
    if (!ings.length) {
      box.innerHTML = '<p class="muted">Chưa có nguyên liệu. Thêm ở mục Kho.</p>';
      return;
    }
    box.innerHTML =
      recipe
        .map(
          (r, i) =>
            '<div class="row" data-rc="' + i + '"><select class="rc-i">' + ings.map((g) => '<option value="' + g.id + '"' + (g.id === r.ingId ? ' selected' : '') + ' data-notr>' + esc(g.name + ' (' + g.unit + ')') + '</option>').join('') + '</select>' +
            '<input class="rc-q" inputmode="decimal" value="' + qtyFmt(r.qty) + '"><button type="button" class="btn sm" data-rcdel="' + i + '">✕</button></div>'
        )
        .join('') + '<button type="button" class="btn sm" id="it-addrc">+ Thêm nguyên liệu</button>';
    box.querySelectorAll('[data-rcdel]').forEach((b) => (b.onclick = () => (readRecipe(), recipe.splice(+b.getAttribute('data-rcdel'), 1), drawRecipe())));
    q('#it-addrc').onclick = () => (readRecipe(), recipe.push({ ingId: ings[0].id, qty: 1 }), drawRecipe());
  };
  drawRecipe();

  if (!isNew) {
    q('#it-del').onclick = async () => {
      const msg = tr('Xóa món "{0}"? Có thể bỏ chọn "Đang bán" để ẩn món thay vì xóa.').replace('{0}', it.name);
      if (!(await confirmBox('Xóa món', msg, 'Xóa', true))) return;
      if ((await act('item.delete', { id: it.id })) !== null) m.close();
    };
  }
  q('#it-ok').onclick = async () => {
    readSizes();
    readRecipe();
    readTime();
    const named = sizes.filter((s) => s.name.trim()).map((s) => ({ name: s.name.trim(), price: Math.round(s.price) }));
    if (sizesOn && !named.length) return toast('Nhập ít nhất 1 size', true);
    const timed = timedEd && q('#it-timed').checked;
    const data = Object.assign({}, it, {
      code: q('#it-code').value.trim(),
      name: q('#it-name').value.trim(),
      unit: q('#it-unit').value.trim(),
      catId: +q('#it-cat').value,
      price: sizesOn ? named[0].price : Math.round(typedPrice()),
      active: q('#it-active').checked,
      recipe: recipe.filter((r) => r.qty > 0),
      openPrice: q('#it-open').checked,
      stockTrack: q('#it-stock').checked,
      timed: timed,
      blockMin: timed ? Math.max(1, Math.round(timeVals.blockMin)) : it.blockMin || 15,
      minMin: timed ? Math.max(0, Math.round(timeVals.minMin)) : it.minMin || 60,
      slots: timed ? slots.filter((s) => s.from && s.to).map((s) => ({ from: s.from, to: s.to, price: Math.round(s.price) })) : [],
      staffAsk: timed && timeVals.staffAsk,
      commPct: timed ? Math.max(0, Math.min(100, timeVals.commPct)) : 0,
      rate: timed ? timeVals.rate : '',
      freeMin: timedEd && !timed ? Math.max(0, Math.min(1440, Math.round(timeVals.freeMin))) : 0,
      image: image,
      names: readNames(m.el, it.names),
      sizes: sizesOn ? named : [],
    });
    if (typeof spaItemRead === 'function' && spaItemRead(m.el, data) === false) return;
    const r = await act('item.save', { data: data });
    if (r === null) return;
    const id = it.id || (r && r.id) || 0;
    if (photo && id) {
      try {
        await api('/api/display/upload?for=item&id=' + id + '&name=' + encodeURIComponent(photo.name), photo, true);
        await refresh(true);
      } catch (e) {
        toast(tr('Lưu ảnh lỗi: ') + tr(errText(e)), true);
      }
    }
    m.close();
    toast('Đã lưu món');
  };
}

// --- menu tools ---
function menuToolsModal() {
  const tools = [
    ['sizes', 'Gán size hàng loạt', 'M / L / XL cho nhiều món', 'sizesModal'],
    ['ocr', 'Chụp menu', 'Chụp ảnh menu giấy, tự tạo món', 'menuPhotoModal'],
    ['crop', 'Gắn ảnh món', 'Cắt ảnh từng món từ ảnh menu', 'cropTool'],
    ['export', 'Xuất Excel', 'Tải danh sách món ra file', 'menuExport'],
    ['import', 'Nhập Excel', 'Thêm / sửa món từ file Excel', 'menuImport'],
  ];
  const body = '<div class="tool-list">' + tools.map((t) => '<button type="button" class="btn tool" data-tool="' + t[0] + '"><b>' + t[1] + '</b><small class="muted">' + t[2] + '</small></button>').join('') + '</div>';
  const m = modal('Công cụ thực đơn', body, '<button type="button" class="btn" data-close>Đóng</button>');
  m.el.querySelectorAll('[data-tool]').forEach((b) => {
    b.onclick = () => {
      const t = tools.find((x) => x[0] === b.getAttribute('data-tool'));
      m.close();
      const fn = window[t[3]];
      if (typeof fn !== 'function') return soonModal(t[1]);
      if (t[0] !== 'import') return fn();
      // The import takes a spreadsheet or CSV file the user picks.
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = '.xlsx,.csv';
      input.onchange = () => input.files && input.files[0] && fn(input.files[0]);
      input.click();
    };
  });
}

// --- bulk sizes ---
function sizesModal() {
  let mode = 'set';
  const base = [15000, 20000, 25000];
  let rows = sizeNames().map((n, k) => ({ name: n, price: base[k] || 0, delta: k * 5000 }));
  const items = (S.items || []).filter((it) => !it.timed);
  const ticked = {};
  items.forEach((it) => (ticked[it.id] = catFilter ? it.catId === catFilter : (it.sizes || []).length > 0));
  let body = '<div class="f"><span>Tên size mặc định</span><div class="row"><input id="bz-names" class="grow" data-notr value="' + esc(sizeNames().join(', ')) + '"><button type="button" class="btn sm" id="bz-savenames">Lưu tên size</button></div>' +
    '<p class="note">Cách nhau dấu phẩy, vd: M, L, XL hoặc Nhỏ, Vừa, Lớn</p></div>';
  body += '<div class="f"><span>Cách tính giá</span><div class="seg">' +
    [['set', 'Giá cố định cho mọi món'], ['delta', 'Theo giá từng món + chênh lệch'], ['clear', 'Bỏ size']].map((x) => '<label class="chk"><input type="radio" name="bz-mode" value="' + x[0] + '"' + (x[0] === mode ? ' checked' : '') + '> <span>' + x[1] + '</span></label>').join('') +
    '</div><div id="bz-rows"></div></div>';
  body += '<div class="f"><span>Chọn món áp dụng</span><div class="row"><button type="button" class="btn sm" id="bz-all">Chọn tất cả</button><button type="button" class="btn sm" id="bz-none">Bỏ chọn</button></div><div id="bz-items" class="bz-items"></div></div>';
  const m = modal('Gán size hàng loạt', body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="bz-ok">Áp dụng</button>', { wide: true });
  const q = (s) => m.el.querySelector(s);
  const readRows = () => {
    m.el.querySelectorAll('[data-bz]').forEach((r) => {
      const i = +r.getAttribute('data-bz');
      rows[i].name = r.querySelector('.bz-n').value;
      const v = numVal(r.querySelector('.bz-p').value);
      if (mode === 'delta') rows[i].delta = v;
      else rows[i].price = v;
    });
  };
  const drawRows = () => {
    const box = q('#bz-rows');
    if (mode === 'clear') {
      box.innerHTML = '<p class="note">Các món đã chọn sẽ bỏ size, giá bán = giá size đầu tiên hiện tại.</p>';
      return;
    }
    box.innerHTML =
      rows
        .map(
          (r, i) =>
            '<div class="row" data-bz="' + i + '"><input class="bz-n" maxlength="20" data-notr value="' + esc(r.name) + '">' + (mode === 'delta' ? '<span>giá món +</span>' : '') +
            '<input class="bz-p" inputmode="numeric" value="' + money(mode === 'delta' ? r.delta : r.price) + '"></div>'
        )
        .join('') +
      '<button type="button" class="btn sm" id="bz-add">+ Thêm size</button>' +
      (mode === 'delta' ? '<p class="note">Ví dụ món giá 15.000: M + 0 = 15.000, L + 5.000 = 20.000, XL + 10.000 = 25.000.</p>' : '');
    box.querySelectorAll('.bz-p').forEach(moneyInput);
    q('#bz-add').onclick = () => {
      readRows();
      const last = rows[rows.length - 1] || { price: 0, delta: -5000 };
      rows.push({ name: '', price: last.price + 5000, delta: last.delta + 5000 });
      drawRows();
    };
  };
  const drawItems = () => {
    let h = '';
    catsSorted().forEach((c) => {
      const its = items.filter((it) => it.catId === c.id);
      if (!its.length) return;
      h += '<div class="bz-cat"><label class="chk"><input type="checkbox" data-bzcat="' + c.id + '"' + (its.every((it) => ticked[it.id]) ? ' checked' : '') + '> <b data-notr>' + esc(nameOf(c)) + '</b></label>';
      its.forEach((it) => {
        const p = (it.sizes || []).length ? it.sizes.map((s) => s.name + ' ' + money(s.price)).join(' · ') : money(it.price);
        h += '<label class="chk bz-it"><input type="checkbox" data-bzit="' + it.id + '"' + (ticked[it.id] ? ' checked' : '') + '> <span data-notr>' + esc(it.name) + '</span> <small class="muted" data-notr>' + esc(p) + '</small></label>';
      });
      h += '</div>';
    });
    q('#bz-items').innerHTML = h;
    m.el.querySelectorAll('[data-bzit]').forEach((b) => (b.onchange = () => ((ticked[+b.getAttribute('data-bzit')] = b.checked), drawItems())));
    m.el.querySelectorAll('[data-bzcat]').forEach((b) => {
      b.onchange = () => {
        items.filter((it) => it.catId === +b.getAttribute('data-bzcat')).forEach((it) => (ticked[it.id] = b.checked));
        drawItems();
      };
    });
  };
  m.el.querySelectorAll('[name="bz-mode"]').forEach((r) => (r.onchange = () => (readRows(), (mode = r.value), drawRows())));
  q('#bz-all').onclick = () => (items.forEach((it) => (ticked[it.id] = true)), drawItems());
  q('#bz-none').onclick = () => (items.forEach((it) => (ticked[it.id] = false)), drawItems());
  q('#bz-savenames').onclick = async () => {
    const names = q('#bz-names').value.split(/[,;]/).map((s) => s.trim()).filter((s) => s);
    if ((await act('sizes.names', { data: names })) === null) return;
    toast('Đã lưu tên size');
    readRows();
    names.forEach((n, i) => {
      if (rows[i]) rows[i].name = n;
    });
    drawRows();
  };
  q('#bz-ok').onclick = async () => {
    readRows();
    const ids = items.filter((it) => ticked[it.id]).map((it) => it.id);
    if (!ids.length) return toast('Chọn ít nhất 1 món', true);
    const sizes = rows.filter((r) => r.name.trim()).map((r) => ({ name: r.name.trim(), price: Math.round(mode === 'delta' ? r.delta : r.price) }));
    if (mode !== 'clear' && !sizes.length) return toast('Nhập ít nhất 1 size', true);
    const r = await act('item.sizes', { data: { ids: ids, sizes: mode === 'clear' ? [] : sizes, mode: mode } });
    if (r === null) return;
    m.close();
    toast(tr('Đã cập nhật size cho {0} món').replace('{0}', (r && r.updated) || 0));
  };
  drawRows();
  drawItems();
}

// --- option groups ---

// A price at the end of a choice: "Trân châu 5k", "Đào +7000", "Thạch = 5.000đ". Gives
// {name, price}, price null when the piece carries none; a bare number below 1,000 stays a name.
function parseOptPrice(piece) {
  const s = String(piece || '').trim();
  const m = /^(.*?)\s*([+=:])?\s*(\d{1,3}(?:[.,]\d{3})+|\d+(?:[.,]\d+)?)\s*(k|nghìn|ngàn|vnđ|vnd|đ|d)?$/i.exec(s);
  if (!m) return { name: s, price: null };
  const unit = (m[4] || '').toLowerCase();
  const sign = m[2] || '';
  const num = m[3];
  let price;
  if (unit === 'k' || unit === 'nghìn' || unit === 'ngàn') {
    const grouped = /^\d{1,3}(?:[.,]\d{3})+$/.test(num);
    price = (grouped ? Number(num.replace(/[.,]/g, '')) : Number(num.replace(',', '.'))) * 1000;
  } else {
    price = Number(num.replace(/[.,]/g, ''));
  }
  if (!unit && !sign && price < 1000) return { name: s, price: null };
  const name = m[1].trim();
  if (!name) return { name: s, price: null };
  return { name: name, price: Math.round(price) };
}
// The choices of a group from its text field; a choice without a typed price keeps its old one.
function readChoices(text, oldPrices) {
  const old = {};
  Object.keys(oldPrices || {}).forEach((k) => (old[k.toLowerCase()] = oldPrices[k]));
  const choices = [];
  const prices = {};
  String(text || '')
    .split(/[,;\n]/)
    .map((x) => x.trim())
    .filter((x) => x)
    .forEach((piece) => {
      const p = parseOptPrice(piece);
      if (choices.some((c) => c.toLowerCase() === p.name.toLowerCase())) return;
      choices.push(p.name);
      if (p.price !== null) {
        if (p.price > 0) prices[p.name] = p.price;
      } else if (old[p.name.toLowerCase()] > 0) prices[p.name] = old[p.name.toLowerCase()];
    });
  return { choices: choices, prices: prices };
}
// A price field of a choice: "5k" is 5,000, otherwise only the digits count.
function priceFieldVal(v) {
  const s = String(v || '').trim();
  if (/k$/i.test(s)) return Math.round(qtyVal(s.slice(0, -1)) * 1000);
  return Number(s.replace(/\D/g, '')) || 0;
}

function optGroupsModal() {
  let groups = JSON.parse(JSON.stringify((S.settings || {}).optGroups || []));
  const items = (S.items || []).filter((it) => !it.timed);
  const m = modal('Tùy chọn khi gọi món', '<p class="note">Khi chạm món, cửa sổ chọn món hiện cùng lúc Size + các nhóm tùy chọn dưới đây (vd Đường, Đá). Lựa chọn được ghi vào ghi chú món, in lên phiếu bếp và tem.</p><div id="og-list"></div><button type="button" class="btn sm" id="og-add">+ Thêm nhóm tùy chọn</button>',
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="og-ok">Lưu</button>', { wide: true });
  const q = (s) => m.el.querySelector(s);
  const readAll = () => {
    m.el.querySelectorAll('[data-og]').forEach((card) => {
      const g = groups[+card.getAttribute('data-og')];
      g.name = card.querySelector('.og-name').value;
      g.required = card.querySelector('.og-req').checked;
      g.multi = card.querySelector('.og-multi').checked;
      const prices = Object.assign({}, g.prices || {});
      card.querySelectorAll('[data-ogp]').forEach((el) => {
        const c = el.getAttribute('data-ogp');
        const v = priceFieldVal(el.value);
        if (v > 0) prices[c] = v;
        else delete prices[c];
      });
      const rc = readChoices(card.querySelector('.og-choices').value, prices);
      g.choices = rc.choices;
      g.prices = rc.prices;
      const def = card.querySelector('.og-def').value;
      g.def = g.choices.indexOf(def) >= 0 ? def : '';
      g.cats = Array.from(card.querySelectorAll('.og-cat:checked')).map((x) => +x.value);
      g.items = Array.from(card.querySelectorAll('.og-it:checked')).map((x) => +x.value);
    });
  };
  const draw = () => {
    const box = q('#og-list');
    if (!groups.length) {
      box.innerHTML = '<p class="muted">Chưa có nhóm tùy chọn nào.</p>';
      return;
    }
    box.innerHTML = groups
      .map((g, i) => {
        const text = (g.choices || []).join(', ');
        let h = '<div class="card og-card" data-og="' + i + '"><div class="row wrap"><input class="og-name grow" maxlength="60" placeholder="Tên nhóm, vd Đường" data-notr value="' + esc(g.name) + '">' +
          '<label class="chk"><input type="checkbox" class="og-req"' + (g.required ? ' checked' : '') + '> <span>Bắt buộc chọn</span></label>' +
          '<label class="chk"><input type="checkbox" class="og-multi"' + (g.multi ? ' checked' : '') + '> <span>Chọn nhiều (topping)</span></label>' +
          '<button type="button" class="btn sm danger" data-ogdel="' + i + '">Xóa nhóm</button></div>';
        h += '<textarea class="og-choices" rows="2" data-notr>' + esc(text) + '</textarea>';
        if ((g.choices || []).length) {
          h += '<div class="f"><span>Giá cộng thêm (để trống = miễn phí):</span><div class="row wrap">' +
            g.choices.map((c) => '<label class="og-pr"><span data-notr>' + esc(c) + '</span> <input data-ogp="' + esc(c) + '" inputmode="numeric" value="' + ((g.prices || {})[c] ? money(g.prices[c]) : '') + '"></label>').join('') + '</div></div>';
        }
        h += '<label class="f"><span>Chọn sẵn:</span><select class="og-def">' + selOpts([['', '(không)']].concat((g.choices || []).map((c) => [c, c, 1])), g.def || '') + '</select></label>';
        h += '<div class="f"><span>Áp dụng cho nhóm món:</span><div class="row wrap">' +
          catsSorted().map((c) => '<label class="chk"><input type="checkbox" class="og-cat" value="' + c.id + '"' + ((g.cats || []).indexOf(c.id) >= 0 ? ' checked' : '') + '> <span data-notr>' + esc(nameOf(c)) + '</span></label>').join('') + '</div></div>';
        h += '<details><summary>' + esc(tr('Hoặc chọn từng món ({0})').replace('{0}', (g.items || []).length)) + '</summary><div class="bz-items">' +
          items.map((it) => '<label class="chk bz-it"><input type="checkbox" class="og-it" value="' + it.id + '"' + ((g.items || []).indexOf(it.id) >= 0 ? ' checked' : '') + '> <span data-notr>' + esc(it.name) + '</span></label>').join('') + '</div></details>';
        return h + '</div>';
      })
      .join('');
    box.querySelectorAll('[data-ogdel]').forEach((b) => (b.onclick = () => (readAll(), groups.splice(+b.getAttribute('data-ogdel'), 1), draw())));
    box.querySelectorAll('.og-choices').forEach((ta) => (ta.onchange = () => (readAll(), draw())));
    box.querySelectorAll('[data-ogp]').forEach((el) => (el.onchange = () => (el.value = priceFieldVal(el.value) > 0 ? money(priceFieldVal(el.value)) : '')));
  };
  q('#og-add').onclick = () => (readAll(), groups.push({ id: '', name: '', choices: [], prices: {}, required: false, multi: false, def: '', cats: [], items: [] }), draw());
  q('#og-ok').onclick = async () => {
    readAll();
    const out = groups.filter((g) => String(g.name).trim()).map((g) => Object.assign({}, g, { name: g.name.trim() }));
    if ((await act('optgroups.save', { data: out })) === null) return;
    m.close();
    toast('Đã lưu tùy chọn món');
  };
  draw();
}
// --- the kitchen's quick notes ---

// The editor of the quick-note buttons; `after` runs once the notes are saved.
function notesModal(after) {
  let notes = quickNotes().slice();
  const m = modal(
    'Ghi chú nhanh cho bếp',
    '<p class="note">Các nút này hiện khi bấm ghi chú món. Sửa chữ, kéo thứ tự bằng ▲▼, thêm hoặc xóa cho phù hợp quán (vd: Cay nhiều, Ít ngọt, Không đường, Chín kỹ, Tái...).</p>' +
      '<div id="qn-list"></div><div class="row"><input id="qn-new" class="grow" maxlength="40" placeholder="Thêm ghi chú mới..."><button type="button" class="btn sm" id="qn-add">+ Thêm</button></div>',
    '<button type="button" class="btn" id="qn-reset">Về mặc định</button><span class="grow"></span><button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="qn-ok">Lưu</button>'
  );
  const q = (s) => m.el.querySelector(s);
  const read = () => m.el.querySelectorAll('[data-qn]').forEach((el) => (notes[+el.getAttribute('data-qn')] = el.value.slice(0, 40)));
  const draw = () => {
    const box = q('#qn-list');
    if (!notes.length) {
      box.innerHTML = '<p class="muted">Chưa có ghi chú nào</p>';
      return;
    }
    box.innerHTML = notes
      .map(
        (n, i) =>
          '<div class="row qn-row"><input class="grow" maxlength="40" data-qn="' + i + '" data-notr value="' + esc(n) + '">' +
          '<button type="button" class="btn sm" data-qup="' + i + '"' + (i === 0 ? ' disabled' : '') + '>▲</button>' +
          '<button type="button" class="btn sm" data-qdn="' + i + '"' + (i === notes.length - 1 ? ' disabled' : '') + '>▼</button>' +
          '<button type="button" class="btn sm" data-qdel="' + i + '">✕</button></div>'
      )
      .join('');
    const move = (i, j) => {
      read();
      notes.splice(j, 0, notes.splice(i, 1)[0]);
      draw();
    };
    box.querySelectorAll('[data-qup]').forEach((b) => (b.onclick = () => move(+b.getAttribute('data-qup'), +b.getAttribute('data-qup') - 1)));
    box.querySelectorAll('[data-qdn]').forEach((b) => (b.onclick = () => move(+b.getAttribute('data-qdn'), +b.getAttribute('data-qdn') + 1)));
    box.querySelectorAll('[data-qdel]').forEach((b) => (b.onclick = () => (read(), notes.splice(+b.getAttribute('data-qdel'), 1), draw())));
  };
  const add = () => {
    read();
    const v = q('#qn-new').value.trim().slice(0, 40);
    if (v) notes.push(v);
    q('#qn-new').value = '';
    draw();
  };
  q('#qn-add').onclick = add;
  q('#qn-new').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      add();
    }
  });
  q('#qn-reset').onclick = () => ((notes = NOTES_RESET.slice()), draw());
  q('#qn-ok').onclick = async () => {
    read();
    const typed = q('#qn-new').value.trim().slice(0, 40);
    const out = notes.concat(typed ? [typed] : []).map((n) => n.trim()).filter((n) => n);
    if ((await act('notes.save', { data: out })) === null) return;
    m.close();
    toast('Đã lưu ghi chú nhanh');
    if (typeof after === 'function') after();
  };
  draw();
}
