// The cash book (`cashModal`), purchase receipts and the manager approval of reductions
// (`approveFlow`, `apvWatch`).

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
