// The cash book (`cashModal`, `cashCatsModal`, `cashMoveModal`) and the drawing of its voucher
// ticket (`cashTicketOps`); purchase receipts and the manager approval of reductions
// (`approveFlow`, `apvWatch`) come later.

function cashMoveModal(kind) {
  cashModal(kind);
}

var CASH_HINT = {
  out: 'Lấy tiền trong két ra chi (tiền đá, tiền rác...). Được trừ vào tiền phải có khi chốt ca và tính vào chi phí trong báo cáo lãi lỗ.',
  in: 'Bỏ thêm tiền vào két (không phải tiền bán hàng).',
  nop: 'Nộp tiền mặt cho chủ / quản lý (cuối ngày hoặc giữa ca). Trừ khỏi tiền trong két, không tính là chi phí.',
};
var CASH_SAVE = { out: 'Lưu phiếu chi', in: 'Lưu phiếu thu', nop: 'Lưu phiếu nộp tiền' };

function cashCatsOf(kind) {
  if (kind === 'out') return (S && S.cashCats) || [];
  if (kind === 'in') return (S && S.cashInCats) || [];
  return [];
}

function cashModal(kind) {
  if (!can('order.pay')) return toast('Bạn không có quyền thu chi', true);
  let k = kind === 'in' || kind === 'nop' ? kind : 'out';
  let reason = '';
  const quick = [10000, 20000, 50000, 100000, 200000, 500000];
  const body =
    '<div class="seg" id="cm-kind">' +
    '<button type="button" class="btn" data-k="out">－ Chi tiền</button><button type="button" class="btn" data-k="in">＋ Thu tiền</button><button type="button" class="btn" data-k="nop">⇪ Nộp tiền</button></div>' +
    '<p class="note" id="cm-hint"></p>' +
    '<div class="row wrap chips" id="cm-cats"></div>' +
    '<label class="f"><span>Số tiền</span><input id="cm-amt" class="money-big" inputmode="numeric" placeholder="vd 50k" autocomplete="off"></label>' +
    '<div class="row wrap">' + quick.map((v) => '<button type="button" class="btn sm" data-v="' + v + '"><span data-notr>' + money(v) + '</span></button>').join('') + '</div>' +
    '<label class="f"><span>Nội dung / ghi chú</span><input id="cm-note" placeholder="vd đá 3 bao, người nhận..." autocomplete="off"></label>' +
    '<label class="chk"><input type="checkbox" id="cm-print"> <span>In phiếu</span></label>' +
    '<div id="cm-list"></div>';
  const foot =
    (can('settings.manage') ? '<button type="button" class="btn" id="cm-cats-edit">✎ <span>Sửa lý do</span></button>' : '') +
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="cm-save"></button>';
  const m = modal('💵 ' + tr('Thu chi tiền mặt'), body, foot, { wide: true });
  const el = (sel) => m.el.querySelector(sel);
  el('#cm-print').checked = lsGet('qdm_cashpr') !== '0';
  const amt = el('#cm-amt');
  const draw = () => {
    m.el.querySelectorAll('#cm-kind [data-k]').forEach((b) => b.classList.toggle('primary', b.getAttribute('data-k') === k));
    el('#cm-hint').textContent = CASH_HINT[k];
    const cats = cashCatsOf(k);
    if (cats.indexOf(reason) < 0) reason = '';
    const box = el('#cm-cats');
    box.innerHTML = '';
    cats.forEach((c) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'btn sm chip' + (c === reason ? ' primary' : '');
      b.textContent = c;
      b.setAttribute('data-notr', '');  // the shop's own reasons
      b.onclick = () => {
        reason = reason === c ? '' : c;
        draw();
      };
      box.appendChild(b);
    });
    el('#cm-save').textContent = CASH_SAVE[k];
  };
  m.el.querySelectorAll('#cm-kind [data-k]').forEach((b) => {
    b.onclick = () => {
      k = b.getAttribute('data-k');
      draw();
    };
  });
  m.el.querySelectorAll('[data-v]').forEach((b) => {
    b.onclick = () => (amt.value = money(+b.getAttribute('data-v')));
  });
  amt.addEventListener('change', () => {
    const v = moneyIn(amt.value);
    amt.value = v ? money(v) : '';
  });
  // Answers can overtake each other: only the newest request draws the list.
  let listSeq = 0;
  const list = async () => {
    const box = el('#cm-list');
    const seq = ++listSeq;
    const r = await loadShift();
    if (seq !== listSeq) return;
    if (!r || !r.mine) {
      box.innerHTML = '';
      return;
    }
    const v = r.mine;
    const rows = (v.moves || []).slice().reverse();
    let h = v.expected !== undefined ? '<p><span>Tiền mặt phải có trong két</span>: <b data-notr>' + money(v.expected) + '</b></p>' : '';
    if (rows.length) {
      h +=
        '<table class="sh-tbl"><tr><th>Giờ</th><th>Phiếu</th><th>Nội dung</th><th class="num">Số tiền</th>' + (can('shift.manage') ? '<th></th>' : '') + '</tr>' +
        rows
          .map((mv) => {
            const what = [mv.cat !== 'Nộp tiền' ? mv.cat : '', mv.note].filter((x) => x).join(' · ');
            return (
              '<tr class="' + (mv.void ? 'mv-void' : '') + '"><td data-notr>' + esc(fmtHM(mv.time)) + '</td><td data-notr>' + esc(mv.no || '') + '</td><td><span>' + moveLabel(mv) + '</span>' +
              (what ? ': <span data-notr>' + esc(what) + '</span>' : '') + '</td><td class="num">' + moveAmount(mv) + '</td>' +
              (can('shift.manage') ? '<td>' + (mv.void ? '' : '<button type="button" class="btn sm" data-void="' + mv.id + '">Hủy</button>') + '</td>' : '') + '</tr>'
            );
          })
          .join('') +
        '</table>';
    }
    box.innerHTML = h;
    box.querySelectorAll('[data-void]').forEach((b) => {
      b.onclick = async () => {
        if (!(await confirmBox('Hủy phiếu', 'Hủy phiếu thu / chi ghi nhầm này?', 'Hủy phiếu', true))) return;
        if ((await act('cash.void', { id: +b.getAttribute('data-void') })) !== null) list();
      };
    });
  };
  const ce = el('#cm-cats-edit');
  if (ce) {
    ce.onclick = () => {
      m.close();
      cashCatsModal();
    };
  }
  el('#cm-save').onclick = async () => {
    const amount = moneyIn(amt.value);
    if (!amount) return toast('Nhập số tiền', true);
    const print = el('#cm-print').checked;
    lsSet('qdm_cashpr', print ? '1' : '0');
    const note = el('#cm-note').value.trim();
    const res = await act('shift.cash', { moveType: k, received: amount, method: k === 'nop' ? 'Nộp tiền' : reason, note: note, print: print });
    if (res === null) return;
    toast(tr('Đã lưu') + ' ' + (res.no || '') + ' · ' + money(amount));
    amt.value = '';
    el('#cm-note').value = '';
    reason = '';
    draw();
    list();
  };
  draw();
  list();
}

function cashCatsModal() {
  const m = modal(
    'Lý do thu / chi',
    '<p class="note">Mỗi dòng một lý do. Thu ngân chạm chọn nhanh khi lập phiếu.</p>' +
      '<label class="f"><span>Lý do chi</span><textarea id="cc-out" rows="7"></textarea></label>' +
      '<label class="f"><span>Lý do thu</span><textarea id="cc-in" rows="4"></textarea></label>',
    '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="cc-save">Lưu</button>'
  );
  const out = m.el.querySelector('#cc-out');
  const inn = m.el.querySelector('#cc-in');
  out.value = cashCatsOf('out').join('\n');
  inn.value = cashCatsOf('in').join('\n');
  const lines = (t) =>
    t.value
      .split('\n')
      .map((x) => x.trim())
      .filter((x) => x);
  m.el.querySelector('#cc-save').onclick = async () => {
    if ((await act('cash.cats', { data: { out: lines(out), in: lines(inn) } })) === null) return;
    m.close();
    toast('Đã lưu');
    cashModal('out');
  };
}

// The drawing of a cash voucher (ticket kind "cash") in the receipt style, through the ticket's
// own drawing helpers so it prints like every other ticket.
function cashTicketOps(t, st, text, lr, hr) {
  const set = st || (S && S.settings) || {};
  const d = toDate(t.time);
  const when = d ? two(d.getHours()) + ':' + two(d.getMinutes()) + ' ' + two(d.getDate()) + '/' + two(d.getMonth() + 1) + '/' + d.getFullYear() : '';
  const line = (t.lines && t.lines[0]) || {};
  if (set.shopName) text(set.shopName, { a: 'c', b: 1, z: 1.1, nt: true });
  text((t.title || '') + (t.reprint ? ' (IN LẠI)' : ''), { a: 'c', b: 1, z: 1.3 });
  lr('Số phiếu', t.invoiceNo || '');
  lr('Thời gian', when);
  lr('Người lập', t.staff || '');
  hr({ thin: true });
  if (line.name) lr('Lý do', line.name);
  if (line.note) text('Nội dung: ' + line.note, { nt: true });
  lr('SỐ TIỀN', money(line.amount || 0) + ' đ', { b: 1, z: 1.2 });
  hr();
  lr('Người lập', t.title === 'PHIẾU THU' ? 'Người nộp' : 'Người nhận');
  for (let i = 0; i < 3; i++) text(' ');
}


// --- prices typed on a bill, and a table opened before anything is ordered ---

// A money keypad; resolves with the value, or null when the dialog is left.
function pricePad(title, initial, hint) {
  return new Promise((resolve) => {
    let typed = '';
    let answer = null;
    const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '000', '0', '⌫'];
    const body =
      '<div class="pad-show" id="pp-show"></div>' +
      (hint ? '<p class="muted" id="pp-hint"></p>' : '') +
      '<div class="row wrap quick"><button type="button" class="btn sm" data-add="C" data-notr>C</button>' +
      [1000, 5000, 10000, 50000].map((n) => '<button type="button" class="btn sm" data-add="' + n + '">+' + money(n) + '</button>').join('') +
      '</div><div class="keypad">' + keys.map((k) => '<button type="button" class="btn key" data-k="' + k + '">' + k + '</button>').join('') + '</div>';
    const m = modal(title, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="pp-ok">OK</button>', {
      noFocus: true,
      onClose: () => {
        document.removeEventListener('keydown', onKey, true);
        resolve(answer);
      },
    });
    m.el.querySelector('.mh h3').setAttribute('data-notr', '');
    if (hint) m.el.querySelector('#pp-hint').textContent = hint;
    const show = m.el.querySelector('#pp-show');
    const value = () => (typed ? Number(typed) : Number(initial) || 0);
    const draw = () => {
      show.textContent = money(value());
      show.classList.toggle('typed', !!typed);
    };
    const key = (k) => {
      if (k === '⌫') typed = typed.slice(0, -1);
      else if ((k === '0' || k === '000') && !typed) return;
      else if (typed.length < 10) typed = (typed + k).slice(0, 10);
      draw();
    };
    m.el.querySelectorAll('[data-k]').forEach((b) => (b.onclick = () => key(b.getAttribute('data-k'))));
    m.el.querySelectorAll('[data-add]').forEach((b) => {
      b.onclick = () => {
        const a = b.getAttribute('data-add');
        typed = a === 'C' ? '0' : String(value() + Number(a));
        draw();
      };
    });
    const ok = () => {
      answer = value();
      m.close();
    };
    m.el.querySelector('#pp-ok').onclick = ok;
    const onKey = (e) => {
      if (/^[0-9]$/.test(e.key)) key(e.key);
      else if (e.key === 'Backspace') key('⌫');
      else if (e.key === 'Enter') ok();
      else return;
      e.preventDefault();
    };
    document.addEventListener('keydown', onKey, true);
    draw();
  });
}

async function openPriceAdd(item, size, note) {
  const v = await pricePad(tr('Giá bán') + ': ' + nameOf(item), item.price || 0, tr('Món giá mở: nhập giá bán lần này'));
  if (v === null) return;
  if (!(v > 0)) return toast('Nhập giá bán', true);
  const r = await act('order.add', { tableId: curTable, itemId: item.id, qty: 1, size: size || '', note: note || '', price: v });
  if (r !== null) toast(tr('Đã thêm') + ': ' + nameOf(item) + ' · ' + money(v));
}

async function priceInput(lineId) {
  const l = lineById(curOrder(), lineId);
  if (!l || l.timed) return;
  const it = itemById(l.itemId);
  const v = await pricePad(tr('Sửa giá') + ': ' + l.name, l.price, it ? tr('Giá trong thực đơn') + ': ' + money(it.price) : '');
  if (v === null || v === l.price) return;
  const r = await act('order.price', { tableId: curTable, lineId: l.id, price: v });
  if (r !== null) toast(tr('Đã đổi giá') + ' ' + l.name + ': ' + money(v));
}

// The control under an empty bill: open the table, or close an opened one.
function emptyTableBtn(o) {
  if (!can('order.add')) return '';
  if (!o || isZeroTime(o.openedAt)) {
    const label = TIMED() ? '⏱ ' + tr('Mở') + ' ' + tableWord() + ' ' + tr('(chỉnh giờ vào)') : '▶ ' + tr('Mở bàn');
    return '<div class="c"><button type="button" class="btn primary" id="or-open-empty">' + esc(label) + '</button><p class="muted">' + esc(tr('Khách đã vào, chưa gọi món')) + '</p></div>';
  }
  return '<div class="c"><p class="muted">' + esc(tr('Bàn đang mở, chưa có món')) + '</p><button type="button" class="btn sm danger" id="or-close-empty">✕ ' + esc(tr('Đóng bàn')) + '</button></div>';
}

async function openEmptyTable() {
  const t = tableById(curTable);
  if (!t) return;
  if (TIMED() && timeOpenModal(t)) return;
  if ((await act('order.open', { tableId: t.id })) !== null) toast(tr('Đã mở') + ' ' + t.name);
}

async function closeEmptyTable() {
  const t = tableById(curTable);
  if (!t) return;
  if ((await act('order.close', { tableId: t.id })) === null) return;
  toast(tr('Đã đóng') + ' ' + t.name);
  curTable = null;
  render();
}
