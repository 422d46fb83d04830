// The price lists of areas and the holiday surcharges, opened from the menu screen. Both
// screens edit drafts and save them together with "pricing.save".

// A typed price: "35k" or "35,5k" is thousands; otherwise only its digits count. 0 means none.
function priceCellVal(v) {
  const s = String(v == null ? '' : v).trim();
  if (/k$/i.test(s)) return Math.round(Number(s.slice(0, -1).replace(',', '.')) * 1000) || 0;
  return Number(s.replace(/\D/g, '')) || 0;
}
// The menu's rows of the price grid: one per untimed item, one per size of a sized item.
function priceRows() {
  const rows = [];
  catsSorted().forEach((c) => {
    (S.items || [])
      .filter((it) => it.catId === c.id && !it.timed)
      .forEach((it) => {
        if ((it.sizes || []).length) it.sizes.forEach((sz) => rows.push({ it: it, cat: c, key: priceKey(it.id, sz.name), name: it.name + ' (' + sz.name + ')', normal: sz.price }));
        else rows.push({ it: it, cat: c, key: priceKey(it.id, ''), name: it.name, normal: it.price });
      });
  });
  return rows;
}
function roundUpTo(v, step) {
  const r = Math.round(v);
  return step > 1 ? Math.ceil(r / step) * step : r;
}
// Quick fill of one list: gives the number of cells filled.
function quickFill(list, rows, how) {
  let n = 0;
  rows.forEach((r) => {
    if (how.cat && r.cat.id !== how.cat) return;
    if (how.emptyOnly && list.prices[r.key] > 0) return;
    const v = how.mode === 'amt' ? r.normal + how.value : how.mode === 'pct' ? r.normal * (1 + how.value / 100) : r.normal * how.value;
    const p = roundUpTo(v, how.step);
    if (p > 0) {
      list.prices[r.key] = p;
      n++;
    }
  });
  return n;
}

function priceListModal() {
  const st = S.settings || {};
  const lists = clone(st.priceLists || []).map((l) => Object.assign({ prices: {} }, l));
  const links = {};
  areasSorted().forEach((a) => (links[a.id] = a.priceList ? 'id:' + a.priceList : ''));
  lists.forEach((l, i) => (l._ref = l.id ? 'id:' + l.id : 'new:' + i));
  let cat = 0;
  let query = '';
  let timer = 0;
  const m = modal('💎 Bảng giá theo khu vực', '<div class="row wrap"><select id="pl-cat"></select><input id="pl-q" placeholder="Tìm món..."><span class="grow"></span><button type="button" class="btn sm" id="pl-new">+ Bảng giá mới</button></div><div id="pl-grid" class="tscroll"></div><div id="pl-areas"></div>',
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="pl-ok">Lưu</button>', { wide: true });
  const q = (s) => m.el.querySelector(s);
  q('#pl-cat').innerHTML = '<option value="0">Tất cả nhóm</option>' + catsSorted().map((c) => '<option value="' + c.id + '" data-notr>' + esc(nameOf(c)) + '</option>').join('');
  const shown = () => priceRows().filter((r) => (!cat || r.cat.id === cat) && (!query || foldVN(r.name).indexOf(foldVN(query)) >= 0 || foldVN(r.it.code).indexOf(foldVN(query)) >= 0));
  const readCells = () => {
    m.el.querySelectorAll('[data-pc]').forEach((el) => {
      const l = lists[+el.getAttribute('data-pl')];
      const v = priceCellVal(el.value);
      if (v > 0) l.prices[el.getAttribute('data-pc')] = v;
      else delete l.prices[el.getAttribute('data-pc')];
    });
    m.el.querySelectorAll('[data-pln]').forEach((el) => (lists[+el.getAttribute('data-pln')].name = el.value));
    m.el.querySelectorAll('[data-la]').forEach((el) => (links[el.getAttribute('data-la')] = el.value));
  };
  const draw = () => {
    const rows = shown();
    let h = '<table class="sh-tbl pl-tbl"><thead><tr><th>Món</th><th class="num">Giá thường</th>';
    lists.forEach((l, i) => {
      h += '<th><input data-pln="' + i + '" data-notr value="' + esc(l.name) + '"><div class="row"><button type="button" class="link" data-plfill="' + i + '">⚡ Điền nhanh</button> ' +
        '<button type="button" class="link" data-plclr="' + i + '">Xóa cột</button> <button type="button" class="link red" data-pldel="' + i + '">Xóa</button></div></th>';
    });
    h += '</tr></thead><tbody>';
    let lastCat = 0;
    rows.forEach((r) => {
      if (r.cat.id !== lastCat) {
        lastCat = r.cat.id;
        h += '<tr class="hl"><td colspan="' + (lists.length + 2) + '" data-notr>' + esc(nameOf(r.cat)) + '</td></tr>';
      }
      h += '<tr><td data-notr>' + esc(r.name) + '</td><td class="num">' + money(r.normal) + '</td>';
      lists.forEach((l, i) => {
        const v = l.prices[r.key];
        const cls = v > r.normal ? ' up' : v > 0 && v < r.normal ? ' down' : '';
        h += '<td><input class="pl-cell' + cls + '" data-pl="' + i + '" data-pc="' + esc(r.key) + '" inputmode="numeric" placeholder="' + money(r.normal) + '" value="' + (v > 0 ? money(v) : '') + '"></td>';
      });
      h += '</tr>';
    });
    q('#pl-grid').innerHTML = h + '</tbody></table>';
    q('#pl-areas').innerHTML = '<h3>Khu vực dùng bảng giá</h3>' + areasSorted().map((a) => '<label class="f"><span data-notr>' + esc(a.name) + '</span><select data-la="' + a.id + '">' +
      selOpts([['', 'Giá thường']].concat(lists.map((l) => [l._ref, l.name, 1])), links[a.id] || '') + '</select></label>').join('');
    bindGrid();
  };
  const bindGrid = () => {
    const cells = Array.from(m.el.querySelectorAll('[data-pc]'));
    cells.forEach((el) => {
      el.onchange = () => {
        const v = priceCellVal(el.value);
        el.value = v > 0 ? money(v) : '';
        readCells();
      };
      el.onkeydown = (e) => {
        if (e.key !== 'Enter' && e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
        e.preventDefault();
        el.onchange();
        const col = cells.filter((c) => c.getAttribute('data-pl') === el.getAttribute('data-pl'));
        const next = col[col.indexOf(el) + (e.key === 'ArrowUp' ? -1 : 1)];
        if (next) next.focus();
      };
    });
    m.el.querySelectorAll('[data-plfill]').forEach((b) => (b.onclick = () => (readCells(), quickFillModal(lists[+b.getAttribute('data-plfill')], draw))));
    m.el.querySelectorAll('[data-plclr]').forEach((b) => {
      b.onclick = async () => {
        readCells();
        const l = lists[+b.getAttribute('data-plclr')];
        if (!(await confirmBox('Xóa cột', tr('Xóa giá của các món đang hiện trong "{0}"?').replace('{0}', l.name), 'Xóa', true))) return;
        shown().forEach((r) => delete l.prices[r.key]);
        draw();
      };
    });
    m.el.querySelectorAll('[data-pldel]').forEach((b) => {
      b.onclick = async () => {
        readCells();
        const l = lists[+b.getAttribute('data-pldel')];
        if (!(await confirmBox('Xóa bảng giá', tr('Xóa bảng giá "{0}"? Khu vực đang dùng sẽ về giá thường.').replace('{0}', l.name), 'Xóa', true))) return;
        Object.keys(links).forEach((k) => links[k] === l._ref && (links[k] = ''));
        lists.splice(lists.indexOf(l), 1);
        draw();
      };
    });
  };
  q('#pl-cat').onchange = (e) => (readCells(), (cat = +e.target.value), draw());
  q('#pl-q').oninput = (e) => {
    clearTimeout(timer);
    timer = setTimeout(() => (readCells(), (query = e.target.value.trim()), draw()), 300);
  };
  q('#pl-new').onclick = () => {
    readCells();
    lists.push({ id: '', name: 'Bảng giá ' + (lists.length + 1), prices: {}, _ref: 'new:' + Date.now() });
    draw();
  };
  q('#pl-ok').onclick = async () => {
    readCells();
    if (lists.some((l) => !String(l.name).trim())) return toast('Đặt tên cho bảng giá', true);
    const send = (withNew) => {
      const areaLists = {};
      Object.keys(links).forEach((a) => {
        const ref = links[a] || '';
        const l = lists.find((x) => x._ref === ref);
        areaLists[a] = !l ? '' : l.id ? l.id : withNew ? withNew[ref] || '' : '';
      });
      const pl = lists.map((l) => ({ id: l.id || (withNew && withNew[l._ref]) || '', name: l.name.trim(), prices: l.prices }));
      return act('pricing.save', { data: { priceLists: pl, holidays: (S.settings || {}).holidays || [], areaLists: areaLists } });
    };
    if ((await send(null)) === null) return;
    if (lists.some((l) => !l.id)) {
      const ids = {};
      lists.filter((l) => !l.id).forEach((l) => {
        const saved = ((S.settings || {}).priceLists || []).find((x) => x.name.trim() === l.name.trim());
        if (saved) ids[l._ref] = saved.id;
      });
      if ((await send(ids)) === null) return;
    }
    m.close();
    toast('Đã lưu bảng giá');
  };
  draw();
}
function quickFillModal(list, after) {
  const body = '<div class="seg">' + [['amt', 'Cộng thêm số tiền'], ['pct', 'Cộng thêm %'], ['mul', 'Nhân hệ số']].map((x, i) => '<label class="chk"><input type="radio" name="qf-mode" value="' + x[0] + '"' + (i === 0 ? ' checked' : '') + '> <span>' + x[1] + '</span></label>').join('') + '</div>' +
    '<label class="f"><span>Giá trị</span><input id="qf-v" inputmode="decimal"></label>' +
    '<label class="f"><span>Làm tròn lên</span><select id="qf-step">' + selOpts([['1', 'Không làm tròn'], ['500', '500'], ['1000', '1.000'], ['5000', '5.000']], '1000') + '</select></label>' +
    '<label class="f"><span>Nhóm món</span><select id="qf-cat"><option value="0">Tất cả nhóm</option>' + catsSorted().map((c) => '<option value="' + c.id + '" data-notr>' + esc(nameOf(c)) + '</option>').join('') + '</select></label>' +
    '<label class="chk"><input type="checkbox" id="qf-empty"> <span>Chỉ điền ô còn trống</span></label>';
  const m = modal('⚡ Điền nhanh', body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="qf-ok">Điền</button>');
  m.el.querySelector('#qf-ok').onclick = () => {
    const mode = m.el.querySelector('[name="qf-mode"]:checked').value;
    const value = qtyVal(m.el.querySelector('#qf-v').value);
    if (!(value > 0)) return toast('Nhập giá trị', true);
    const n = quickFill(list, priceRows(), { mode: mode, value: value, step: +m.el.querySelector('#qf-step').value, cat: +m.el.querySelector('#qf-cat').value, emptyOnly: m.el.querySelector('#qf-empty').checked });
    m.close();
    toast(tr('Đã điền giá {0} món').replace('{0}', n));
    after();
  };
}

// --- holiday surcharges ---
var HOLIDAY_TEMPLATES = [
  ['Giáng sinh', '12-24', '12-25'],
  ['Tết Dương lịch', '01-01', '01-01'],
  ['Tết Nguyên đán (mùng 1 - mùng 5)', { 2026: ['2026-02-17', '2026-02-21'], 2027: ['2027-02-06', '2027-02-10'], 2028: ['2028-01-26', '2028-01-30'] }],
  ['Lễ 30/4 - 1/5', '04-30', '05-01'],
  ['Quốc khánh 2/9', '09-01', '09-02'],
];
function dayDiff(a, b) {
  return Math.round((Date.parse(b + 'T00:00:00Z') - Date.parse(a + 'T00:00:00Z')) / 86400000);
}
// The status line of a rule on the business day `today` (year-month-day).
function holidayStatus(h, today) {
  if (!h.from) return 'Chưa chọn ngày';
  const last = h.to || h.from;
  if (today > last) return 'Đã qua';
  if (today >= h.from) return h.on ? '● Đang áp dụng' : 'Đang trong ngày lễ nhưng chưa bật';
  return (h.on ? 'Sắp tới' : 'Chưa bật') + ' · còn ' + dayDiff(today, h.from) + ' ngày';
}
// The rules the templates add: dated this year while their last day is ahead, else next year.
function holidayTemplates(today, have) {
  const y = +today.slice(0, 4);
  const out = [];
  HOLIDAY_TEMPLATES.forEach((t) => {
    let from;
    let to;
    if (typeof t[1] === 'string') {
      const yy = y + '-' + t[2] >= today ? y : y + 1;
      from = yy + '-' + t[1];
      to = yy + '-' + t[2];
    } else {
      const year = t[1][y] && t[1][y][1] >= today ? y : y + 1;
      if (!t[1][year]) return;
      from = t[1][year][0];
      to = t[1][year][1];
    }
    if (have.some((h) => h.name === t[0] && h.from === from)) return;
    out.push({ id: '', name: t[0], on: false, from: from, to: to, kind: 'pct', value: 10, round: 1000, cats: [], areas: [], line: false, items: {} });
  });
  return out;
}
function nextYear(d) {
  return d ? String(+d.slice(0, 4) + 1) + d.slice(4) : d;
}

function holidayModal() {
  const rules = clone((S.settings || {}).holidays || []).map((h) => Object.assign({ cats: [], areas: [], items: {} }, h));
  const today = bizDayOf(new Date());
  const untimed = (S.items || []).filter((it) => !it.timed);
  const m = modal('🎉 Giá ngày lễ', '<div class="row wrap"><button type="button" class="btn sm" id="hd-add">+ Thêm ngày lễ</button><button type="button" class="btn sm" id="hd-tpl">📅 Thêm mẫu các ngày lễ</button></div><div id="hd-list"></div>',
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="hd-ok">Lưu</button>', { wide: true });
  const q = (s) => m.el.querySelector(s);
  const read = () => {
    m.el.querySelectorAll('[data-hd]').forEach((card) => {
      const h = rules[+card.getAttribute('data-hd')];
      const g = (c) => card.querySelector('.' + c);
      h.on = g('hd-on').checked;
      h.name = g('hd-name').value;
      h.from = g('hd-from').value;
      h.to = g('hd-to').value;
      if (h.from && h.to && h.from > h.to) h.to = h.from;
      h.value = h.kind === 'amt' ? numVal(g('hd-val').value) : qtyVal(g('hd-val').value);
      h.round = +g('hd-round').value;
      h.line = g('hd-line').value === '1';
      card.querySelectorAll('[data-hi]').forEach((el) => {
        const v = priceCellVal(el.value);
        if (v > 0) h.items[el.getAttribute('data-hi')] = v;
        else delete h.items[el.getAttribute('data-hi')];
      });
    });
  };
  const example = (h) => {
    const it = untimed.find((x) => x.active !== false && (!h.cats.length || h.cats.indexOf(x.catId) >= 0));
    if (!it) return '';
    const size = (it.sizes || [])[0];
    const base = size ? size.price : it.price;
    let p = h.kind === 'amt' ? base + Math.floor(h.value || 0) : base + roundHalfAway((base * (h.value || 0)) / 100);
    if (h.round > 1 && p % h.round) p = h.round * (Math.floor(p / h.round) + 1);
    return '<p class="note">' + esc(tr('Ví dụ:')) + ' <span data-notr>' + esc(it.name + (size ? ' (' + size.name + ')' : '')) + '</span> ' + money(base) + ' → <b>' + money(Math.max(p, base)) + '</b></p>';
  };
  const chips = (i, list, key, all) =>
    '<div class="row wrap"><button type="button" class="chip' + (!list.length ? ' on' : '') + '" data-hall="' + i + '" data-k="' + key + '">Tất cả</button>' +
    all.map((x) => '<button type="button" class="chip' + (list.indexOf(x.id) >= 0 ? ' on' : '') + '" data-hchip="' + i + '" data-k="' + key + '" data-v="' + x.id + '"><span data-notr>' + esc(x.name) + '</span></button>').join('') + '</div>';
  const draw = () => {
    let h = '';
    if (!rules.length) h = '<p class="muted">Chưa có ngày lễ nào.</p>';
    rules.forEach((r, i) => {
      h += '<div class="card hd-card" data-hd="' + i + '"><div class="row wrap"><label class="chk"><input type="checkbox" class="hd-on"' + (r.on ? ' checked' : '') + '></label>' +
        '<input class="hd-name grow" maxlength="60" data-notr value="' + esc(r.name) + '"><small class="muted">' + esc(holidayStatus(r, today)) + '</small>' +
        '<button type="button" class="btn sm" data-hcopy="' + i + '">Sao chép sang năm sau</button><button type="button" class="btn sm danger" data-hdel="' + i + '">Xóa</button></div>';
      h += '<div class="row wrap"><label class="f"><span>Từ ngày</span><input type="date" class="hd-from" value="' + esc(r.from || '') + '"></label><label class="f"><span>Đến hết ngày</span><input type="date" class="hd-to" value="' + esc(r.to || '') + '"></label>' +
        '<label class="f"><span>Phụ thu</span><span class="row"><input class="hd-val" inputmode="decimal" value="' + (r.kind === 'amt' ? money(r.value) : r.value) + '"><select class="hd-kind" data-hkind="' + i + '">' + selOpts([['pct', '%'], ['amt', 'đ / món']], r.kind === 'amt' ? 'amt' : 'pct') + '</select></span></label>' +
        '<label class="f"><span>Làm tròn lên</span><select class="hd-round">' + selOpts([['0', 'Không làm tròn'], ['500', '500'], ['1000', '1.000'], ['5000', '5.000']], r.round || 0) + '</select></label>' +
        '<label class="f"><span>Trên hóa đơn</span><select class="hd-line">' + selOpts([['0', 'Cộng thẳng vào giá món'], ['1', tr('Dòng riêng:') + ' ' + tr('Phụ thu') + ' ' + r.name, 1]], r.line ? '1' : '0') + '</select></label></div>';
      h += '<div class="f"><span>Nhóm món</span>' + chips(i, r.cats, 'cats', catsSorted().map((c) => ({ id: c.id, name: nameOf(c) }))) + '</div>';
      h += '<div class="f"><span>Khu vực</span>' + chips(i, r.areas, 'areas', areasSorted()) + '</div>';
      const keys = Object.keys(r.items || {});
      h += '<div class="f"><span>Giá ngày lễ cố định cho từng món</span>' + keys.map((k) => {
        const it = itemById(+k.split('|')[0]);
        return '<div class="row"><span data-notr>' + esc((it ? it.name : '?') + (k.indexOf('|') > 0 ? ' (' + k.split('|')[1] + ')' : '')) + '</span><input data-hi="' + esc(k) + '" inputmode="numeric" value="' + money(r.items[k]) + '"></div>';
      }).join('') + '<select data-hiadd="' + i + '"><option value="">+ Thêm món</option>' + priceRows().map((x) => '<option value="' + esc(x.key) + '" data-notr>' + esc(x.name) + '</option>').join('') + '</select></div>';
      h += example(r) + '</div>';
    });
    q('#hd-list').innerHTML = h;
    const redraw = (f) => (el) => (el.onclick = () => (read(), f(el), draw()));
    m.el.querySelectorAll('[data-hdel]').forEach(redraw((el) => rules.splice(+el.getAttribute('data-hdel'), 1)));
    m.el.querySelectorAll('[data-hcopy]').forEach(
      redraw((el) => {
        const r = rules[+el.getAttribute('data-hcopy')];
        rules.push(Object.assign(clone(r), { id: '', from: nextYear(r.from), to: nextYear(r.to) }));
        if (/tết nguyên đán|âm/i.test(r.name)) toast('Tết âm lịch mỗi năm một ngày khác, hãy sửa lại ngày');
      })
    );
    m.el.querySelectorAll('[data-hall]').forEach(redraw((el) => (rules[+el.getAttribute('data-hall')][el.getAttribute('data-k')] = [])));
    m.el.querySelectorAll('[data-hchip]').forEach(
      redraw((el) => {
        const r = rules[+el.getAttribute('data-hchip')];
        const k = el.getAttribute('data-k');
        const v = +el.getAttribute('data-v');
        r[k] = r[k].indexOf(v) >= 0 ? r[k].filter((x) => x !== v) : r[k].concat([v]);
      })
    );
    m.el.querySelectorAll('[data-hkind]').forEach((el) => {
      el.onchange = () => {
        read();
        const r = rules[+el.getAttribute('data-hkind')];
        r.kind = el.value;
        r.value = r.kind === 'amt' ? 10000 : 10;
        draw();
      };
    });
    m.el.querySelectorAll('[data-hiadd]').forEach((el) => {
      el.onchange = () => {
        if (!el.value) return;
        read();
        const row = priceRows().find((x) => x.key === el.value);
        rules[+el.getAttribute('data-hiadd')].items[el.value] = row ? row.normal : 0;
        draw();
      };
    });
    m.el.querySelectorAll('.hd-from, .hd-to, .hd-round, .hd-val').forEach((el) => (el.onchange = () => (read(), draw())));
  };
  q('#hd-add').onclick = () => (read(), rules.push({ id: '', name: 'Lễ', on: true, from: today, to: today, kind: 'pct', value: 10, round: 1000, cats: [], areas: [], line: false, items: {} }), draw());
  q('#hd-tpl').onclick = () => (read(), holidayTemplates(today, rules).forEach((r) => rules.push(r)), draw());
  q('#hd-ok').onclick = async () => {
    read();
    if (rules.some((r) => !String(r.name).trim() || !r.from)) return toast('Mỗi chương trình cần có tên và ngày', true);
    const st = S.settings || {};
    const areaLists = {};
    areasSorted().forEach((a) => (areaLists[a.id] = a.priceList || ''));
    const data = { priceLists: st.priceLists || [], holidays: rules.map((r) => Object.assign({}, r, { name: r.name.trim(), value: r.kind === 'amt' ? Math.round(r.value) : r.value })), areaLists: areaLists };
    if ((await act('pricing.save', { data: data })) === null) return;
    m.close();
    toast('Đã lưu giá ngày lễ');
  };
  draw();
}
