// Billing rooms and tables by the minute in the browser: the charge of a timed line reckoned
// as the server reckons it (to the đồng, in the shop's clock and on the server's time), the
// rate of a table, and the screens of the time edition.

// --- the server's clock ---
// Timed charges follow the server's clock: a tablet whose clock is off would otherwise show a
// due and a change that differ from the bill. Every reply's Date header (whole seconds) and the
// kitchen display's "now" tell how far this browser's clock is from the server's.
function clockFromReply(res, sentAt) {
  const h = res && res.headers && res.headers.get ? res.headers.get('Date') : null;
  const at = h ? Date.parse(h) : NaN;
  if (!isFinite(at)) return;
  // The header drops the milliseconds: the server's instant lies within the second after it.
  noteServerTime(at + 500, sentAt, Date.now(), 1500);
}
// `server` was the server's time somewhere between `sentAt` and `gotAt`; a difference within
// `slack` of the measurement's own blur leaves the clock as it is.
function noteServerTime(server, sentAt, gotAt, slack) {
  const mid = (sentAt + gotAt) / 2;
  const skew = server - mid;
  const blur = (gotAt - sentAt) / 2 + (slack || 0);
  if (Math.abs(skew - clockSkew) > blur) clockSkew = Math.abs(skew) > blur ? Math.round(skew) : 0;
}

// --- clock texts and day kinds ---
function hmOf(clock) {
  const p = String(clock == null ? '' : clock).split(':');
  return (parseInt(p[0], 10) || 0) * 60 + (parseInt(p[1], 10) || 0);
}
function slotPriceOf(def, slots, minute) {
  for (const s of slots || []) {
    const f = hmOf(s.from);
    const t = hmOf(s.to);
    const holds = (f < t && f <= minute && minute < t) || (f > t && (minute >= f || minute < t));
    if (holds && s.price > 0) return s.price;
  }
  return def;
}
function timeCfg() {
  return (S && S.settings && S.settings.time) || {};
}
// The day rules one computation reads many times.
function dayRules() {
  const st = (S && S.settings) || {};
  const cfg = timeCfg();
  const hol = {};
  (cfg.holidays || []).forEach((h) => {
    const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(String(h.date || ''));
    if (m) hol[+m[1] * 10000 + +m[2] * 100 + +m[3]] = true;
  });
  const we = {};
  (Array.isArray(cfg.weekend) ? cfg.weekend : [6, 0]).forEach((w) => (we[w] = true));
  const cutoffH = Number(st.dayCutoff) || 0;
  return {
    cutoffH: cutoffH,
    // The business day's kind and the zone offset of the shifted instant.
    kind(ms, out) {
      const d = new Date(ms - cutoffH * 3600000);
      if (out) out.offset = d.getTimezoneOffset();
      if (hol[d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate()]) return 'hol';
      if (we[d.getDay()]) return 'we';
      return 'wd';
    },
  };
}
function dayKindOf(t) {
  return dayRules().kind(toDate(t).getTime());
}
var DAY_KINDS = { wd: 'ngày thường', we: 'cuối tuần', hol: 'ngày lễ' };

// The hourly price of a minute of the day on a day kind: an empty holiday column falls back to
// the weekend one, an empty weekend column to the weekday one; a column with slots but no price
// uses the weekday price outside its slots.
function priceOnDay(rate, kind, minute) {
  const days = rate.days || {};
  const wd = days.wd;
  const wdPrice = (wd && wd.price) || 0;
  const column = (k) => {
    const d = days[k];
    return d && (d.price > 0 || (d.slots || []).length) ? d : null;
  };
  let d = null;
  if (kind === 'hol') d = column('hol');
  if (!d && (kind === 'hol' || kind === 'we')) d = column('we');
  if (d) return slotPriceOf(d.price > 0 ? d.price : wdPrice, d.slots, minute);
  return slotPriceOf(wdPrice, wd && wd.slots, minute);
}
function minuteOfDay(d) {
  return d.getHours() * 60 + d.getMinutes();
}
function ratePriceAt(rate, t) {
  const d = toDate(t) || serverNow();
  return priceOnDay(rate, dayRules().kind(d.getTime()), minuteOfDay(d));
}

// --- the charge of a timed line ---
var MIN_MS = 60000;

function wholeMinutes(a, b) {
  return b > a ? Math.floor((b - a) / MIN_MS) : 0;
}
// The first minute index whose minute begins at or after t, within 0..n.
function firstMinuteFrom(start, t, n) {
  if (t <= start) return 0;
  return Math.min(n, Math.ceil((t - start) / MIN_MS));
}
// num / den rounded half away from zero; den above 0.
function roundDiv(num, den) {
  return num >= 0 ? Math.floor((2 * num + den) / (2 * den)) : -Math.floor((-2 * num + den) / (2 * den));
}
// The minutes of the day at which a price may change: midnight, the business day's turn and
// every slot edge of the rate.
function priceEdges(rate, cutoffH) {
  const e = { 0: true };
  e[(((cutoffH % 24) * 60 + 1440) % 1440)] = true;
  Object.keys(rate.days || {}).forEach((k) =>
    (rate.days[k].slots || []).forEach((s) => [hmOf(s.from), hmOf(s.to)].forEach((m) => m >= 0 && m < 1440 && (e[m] = true)))
  );
  return Object.keys(e).map(Number).sort((a, b) => a - b);
}
function toNextEdge(edges, minute) {
  for (const e of edges) if (e > minute) return e - minute;
  return edges[0] + 1440 - minute;
}
// The line's start: a timed line of older data without one began when its bill was opened.
function lineStartMs(l) {
  const d = toDate(l.start);
  if (d) return d.getTime();
  const o = ((S && S.orders) || []).find((x) => (x.lines || []).indexOf(l) >= 0);
  const op = o && toDate(o.openedAt);
  return op ? op.getTime() : 0;
}
// The rate a line bills with: its own copy, or one made from the line.
function lineRateOf(l) {
  if (l.rate) return l.rate;
  return { days: { wd: { price: l.price || 0, slots: l.slots || [] } }, blockMin: l.blockMin || 0, minMin: l.minMin || 0 };
}
// The kept minutes of the stay [0, n) in stretches of one price: between two price changes
// (a slot edge, the business day's turn, a pause) every minute costs the same, so a stay costs
// a few steps per day however long it is, even one whose start was typed years back.
function keptRuns(rate, rules, l, start, n) {
  const skip = [];
  (l.pauses || []).forEach((p) => {
    const f = toDate(p.from);
    const t = toDate(p.to);
    if (!f || !t || !(f < t)) return;
    const a = firstMinuteFrom(start, f.getTime(), n);
    const b = firstMinuteFrom(start, t.getTime(), n);
    if (a < b) skip.push([a, b]);
  });
  skip.sort((x, y) => x[0] - y[0] || x[1] - y[1]);
  const edges = priceEdges(rate, rules.cutoffH);
  const runs = [];
  let si = 0;
  for (let i = 0; i < n; ) {
    while (si < skip.length && skip[si][1] <= i) si++;
    if (si < skip.length && skip[si][0] <= i) {
      i = skip[si][1];
      continue;
    }
    const stop = si < skip.length ? Math.min(n, skip[si][0]) : n;
    const t = new Date(start + i * MIN_MS);
    const sh = {};
    const kind = rules.kind(t.getTime(), sh);
    let len = Math.min(stop - i, toNextEdge(edges, minuteOfDay(t)));
    if (len > 1) {
      // Across a change of the zone offset the clock does not run minute by minute.
      const last = new Date(start + (i + len - 1) * MIN_MS);
      const lsh = {};
      rules.kind(last.getTime(), lsh);
      if (last.getTimezoneOffset() !== t.getTimezoneOffset() || lsh.offset !== sh.offset) len = 1;
    }
    const price = priceOnDay(rate, kind, minuteOfDay(t));
    const prev = runs[runs.length - 1];
    if (prev && prev.price === price && prev.idx + prev.count === i) prev.count += len;
    else runs.push({ idx: i, count: len, price: price });
    i += len;
  }
  return runs;
}
// Where billed minute k lies on the clock: the kept minutes, then one after another past the last.
function keptClock(runs, start) {
  const before = [];
  let mins = 0;
  runs.forEach((r) => {
    before.push(mins);
    mins += r.count;
  });
  const at = (k) => {
    if (k < mins) {
      let i = runs.length - 1;
      while (before[i] > k) i--;
      return start + (runs[i].idx + (k - before[i])) * MIN_MS;
    }
    const last = mins > 0 ? at(mins - 1) : start - MIN_MS;
    return last + (k - mins + 1) * MIN_MS;
  };
  return { mins: mins, when: at };
}

// Paused minutes: only the part of a pause inside the stay counts (an edited start can leave
// one outside).
function pausedMin(l, now) {
  const start = lineStartMs(l);
  const e = toDate(l.end);
  const end = e ? e.getTime() : (toDate(now) || serverNow()).getTime();
  let ms = 0;
  (l.pauses || []).forEach((p) => {
    const f = toDate(p.from);
    const t = toDate(p.to);
    if (!f || !t) return;
    const a = Math.max(f.getTime(), start);
    const b = Math.min(t.getTime(), end);
    if (a < b) ms += b - a;
  });
  return Math.floor(ms / MIN_MS);
}
function activeMin(l, now) {
  const start = lineStartMs(l);
  const e = toDate(l.end);
  const end = e ? e.getTime() : (toDate(now) || serverNow()).getTime();
  if (end < start) return 0;
  return Math.max(0, wholeMinutes(start, end) - pausedMin(l, now));
}

// The charge of a timed line at `now`, as the bill will have it, plus what the screens show
// beside it: the package minutes left (null without a package).
function calcTimed(l, now) {
  const at = toDate(now) || serverNow();
  const cfg = timeCfg();
  const running = isZeroTime(l.end);
  const start = lineStartMs(l);
  let end = running ? at.getTime() : toDate(l.end).getTime();
  if (end < start) end = start;
  const rate = lineRateOf(l);
  const rules = dayRules();
  const runs = keptRuns(rate, rules, l, start, wholeMinutes(start, end));
  const clock = keptClock(runs, start);
  const mins = clock.mins;
  const blockMin = rate.blockMin || 0;
  const minMin = rate.minMin || 0;
  const firstMin = rate.firstMin || 0;
  const freeMin = l.freeMin || 0;
  const pkg = l.pkg || 0;
  let b = mins;
  if (blockMin > 1 && b % blockMin !== 0) b = blockMin * (Math.floor(b / blockMin) + 1);
  if (b < minMin) b = minMin;
  const first = (rate.firstPrice || 0) >= 1 && firstMin >= 1;
  if (first && b < firstMin) b = firstMin;
  if (pkg > 0 && b < pkg) b = pkg;

  const startPrice = ratePriceAt(rate, new Date(start));
  const lastPrice = runs.length ? runs[runs.length - 1].price : startPrice;
  // Every minute's amount over one denominator: p/60, or firstPrice/firstMin in the first period.
  const den = first ? 60 * firstMin : 60;
  const firstP = first ? roundDiv(rate.firstPrice * 60, firstMin) : 0;
  const segs = [];
  let sum = 0;
  let ri = 0;
  let off = 0;
  for (let k = 0; k < b; ) {
    let p = ri < runs.length ? runs[ri].price : lastPrice;
    let len = ri < runs.length ? runs[ri].count - off : b - k;
    len = Math.min(len, b - k);
    let label = '';
    let per = p * (first ? firstMin : 1);
    if (first && k < firstMin) {
      len = Math.min(len, firstMin - k);
      label = 'Giờ đầu';
      p = firstP;
      per = rate.firstPrice * 60;
    }
    if (k < freeMin) {
      len = Math.min(len, freeMin - k);
      label = 'Tặng';
      per = 0;
    }
    const last = segs[segs.length - 1];
    if (!last || last.price !== p || last.label !== label) segs.push({ price: p, label: label, s: k, e: k, num: 0 });
    const cur = segs[segs.length - 1];
    cur.e += len;
    cur.num += per * len;
    sum += per * len;
    k += len;
    if (ri < runs.length) {
      off += len;
      if (off === runs[ri].count) {
        ri++;
        off = 0;
      }
    }
  }
  const c = { mins: mins, bill: b, running: running };
  c.segs = segs.map((s) => {
    const seg = { from: fmtHM(new Date(clock.when(s.s))), to: fmtHM(new Date(clock.when(s.e - 1) + MIN_MS)), min: s.e - s.s, price: s.price, amount: roundDiv(s.num, den) };
    if (s.label) seg.label = s.label;
    return seg;
  });
  const step = cfg.roundTo >= 1 ? cfg.roundTo : 1000;
  c.amount = step * roundDiv(sum, den * step);
  c.hours = roundDiv(b * 100, 60) / 100;
  c.price = b >= 1 ? roundDiv(c.amount * 60, b) : startPrice;
  let info = fmtHM(new Date(start)) + ' → ' + (running ? 'đang chạy' : fmtHM(new Date(end))) + ' (' + fmtDur(mins) + ')';
  const paused = pausedMin(l, new Date(end));
  if (paused > 0) info += ', dừng ' + fmtDur(paused);
  if (pkg > 0) info += ', gói ' + fmtDur(pkg);
  if (freeMin > 0) info += ', tặng ' + fmtDur(freeMin);
  if (b !== mins) info += ', tính ' + fmtDur(b);
  c.info = l.staff ? l.staff + ': ' + info : info;
  c.left = pkg > 0 ? pkg - activeMin(l, at) : null;
  return c;
}
// The segments a bill prints: two or more, or one with a label.
function billSegsOf(c) {
  return c.segs.length >= 2 || (c.segs.length === 1 && c.segs[0].label) ? c.segs : [];
}
function timedAmount(l, now) {
  return calcTimed(l, now).amount;
}

// --- the rate of a table ---
function rateById(id) {
  if (!id) return null;
  return ((S && S.settings && S.settings.timeRates) || []).find((r) => r.id === id) || null;
}
// None outside the time edition or for a table not timed; an own price makes a rate named after
// the table that keeps the area rate's line name, block, minimum and packages.
function tableRateOf(t) {
  if (!TIMED() || !t || (t.timedMode || 0) < 0) return null;
  const area = areaById(t.areaId);
  const ar = area ? rateById(area.rate) : null;
  if (t.timedMode === 1) {
    if (!(t.timedPrice > 0)) return ar;
    return {
      id: '',
      name: t.name,
      lineName: ar ? ar.lineName || '' : 'Tiền giờ',
      blockMin: ar ? ar.blockMin || 0 : 15,
      minMin: ar ? ar.minMin || 0 : 0,
      firstMin: 0,
      firstPrice: 0,
      days: { wd: { price: t.timedPrice, slots: [] }, we: { price: 0, slots: [] }, hol: { price: 0, slots: [] } },
      pkgs: ar ? (ar.pkgs || []).slice() : [],
      minSpend: 0,
    };
  }
  if (t.timedMode === 2) {
    const own = rateById(t.rate);
    if (own) return own;
  }
  return ar;
}
function tableRateOwn(t) {
  return !!t && (t.timedMode === 1 || t.timedMode === 2);
}
function timeLabelOf(t) {
  const r = tableRateOf(t);
  return (r && r.lineName) || 'Tiền giờ';
}
function ratePkgs(r) {
  const p = ((r && r.pkgs) || []).filter((x) => x > 0);
  return p.length ? p : [60, 120, 180];
}
// "làm tròn 15 phút, tối thiểu 60 phút, 1g đầu 100.000"
function rateDesc(r) {
  const out = [];
  if (!r) return '';
  if (r.blockMin > 1) out.push('làm tròn ' + r.blockMin + ' phút');
  if (r.minMin > 0) out.push('tối thiểu ' + r.minMin + ' phút');
  if (r.firstMin > 0 && r.firstPrice > 0) out.push(fmtDur(r.firstMin) + ' đầu ' + money(r.firstPrice));
  return out.join(', ');
}
// The room line shown as the current one: the running room line, else the first.
function curRoomLine(o) {
  const rooms = ((o && o.lines) || []).filter((l) => l.timed && l.room);
  return rooms.find((l) => isZeroTime(l.end)) || rooms[0] || null;
}

// --- pieces of the time dialogs, shared with the settings and booking screens ---

// A point in time as a datetime-local field holds it, in this browser's zone.
function dtLocal(t) {
  const d = toDate(t) || serverNow();
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + 'T' + two(d.getHours()) + ':' + two(d.getMinutes());
}
function dtVal(v) {
  const d = v ? new Date(v) : null;
  return d && isFinite(d.getTime()) ? d : null;
}
// The package choice: "Tự do", one button per package of the rate and a typed number.
function pkgButtons(pkgs, cur) {
  let h = '<div class="row wrap pkgsel"><button type="button" class="chip' + (!cur ? ' on' : '') + '" data-pkg="0">Tự do</button>';
  pkgs.forEach((p) => (h += '<button type="button" class="chip' + (cur === p ? ' on' : '') + '" data-pkg="' + p + '">Gói ' + fmtDur(p) + '</button>'));
  const typed = cur && pkgs.indexOf(cur) < 0 ? cur : '';
  return h + '<label class="pkg-typed"><span>Hoặc nhập gói</span> <input class="pkg-in" type="number" min="0" max="1440" inputmode="numeric" value="' + typed + '"> <span>phút</span></label></div>';
}
// Binds a package choice; gives a reader of the chosen minutes (0..1440, 0 = none).
function bindPkg(root, cur, onChange) {
  let val = cur || 0;
  const box = root.querySelector('.pkgsel');
  const input = box.querySelector('.pkg-in');
  const mark = () => box.querySelectorAll('[data-pkg]').forEach((b) => b.classList.toggle('on', !input.value && +b.getAttribute('data-pkg') === val));
  const set = (v, typed) => {
    val = Math.max(0, Math.min(1440, Math.round(Number(v) || 0)));
    if (!typed) input.value = '';
    mark();
    if (onChange) onChange(val);
  };
  box.querySelectorAll('[data-pkg]').forEach((b) => (b.onclick = () => set(+b.getAttribute('data-pkg'))));
  input.oninput = () => set(input.value, true);
  mark();
  return { get: () => val, set: set };
}
// The rule of a used-up package.
function pkgEndHTML(cur) {
  const v = cur === 'stop' ? 'stop' : 'continue';
  return (
    '<div class="row wrap pkgend"><span>Hết gói thì: </span>' +
    '<button type="button" class="chip' + (v === 'continue' ? ' on' : '') + '" data-pe="continue">Tính tiếp theo phút</button>' +
    '<button type="button" class="chip' + (v === 'stop' ? ' on' : '') + '" data-pe="stop">Tự dừng giờ</button></div>'
  );
}
function bindPkgEnd(root) {
  root.querySelectorAll('.pkgend [data-pe]').forEach(
    (b) => (b.onclick = () => root.querySelectorAll('.pkgend [data-pe]').forEach((x) => x.classList.toggle('on', x === b)))
  );
}
function pkgEndVal(root) {
  const on = root.querySelector('.pkgend [data-pe].on');
  return on ? on.getAttribute('data-pe') : 'continue';
}
function defaultPkgEnd() {
  return timeCfg().pkgEnd === 'stop' ? 'stop' : 'continue';
}
// Quick buttons that set a datetime field to now minus some minutes.
function quickBackHTML(steps) {
  return '<div class="row wrap">' + steps.map((m) => '<button type="button" class="btn sm" data-back="' + m + '">' + (m ? '-' + m + ' phút' : 'Bây giờ') + '</button>').join('') + '</div>';
}
function bindQuickBack(root, input, then) {
  root.querySelectorAll('[data-back]').forEach(
    (b) =>
      (b.onclick = () => {
        input.value = dtLocal(new Date(serverNow().getTime() - +b.getAttribute('data-back') * MIN_MS));
        if (then) then();
      })
  );
}
function perHour(p) {
  return money(p) + '/giờ';
}
// "⏱ Giờ hát – bảng giá Phòng thường (riêng) · 160.000/giờ (ngày thường) · làm tròn 15 phút"
function rateLineHTML(t, r) {
  if (!r) return '<p class="muted">Bàn này không tính giờ (gán bảng giá giờ ở Cài đặt › Khu vực & sơ đồ bàn).</p>';
  const now = serverNow();
  let h = '<p class="rate-line">⏱ ' + nameHTML(r.lineName || 'Tiền giờ') + ' – <span>bảng giá</span> ' + nameHTML(r.name || '') + (tableRateOwn(t) ? ' <span>(riêng)</span>' : '');
  h += ' · <b>' + perHour(ratePriceAt(r, now)) + '</b> (<span>' + DAY_KINDS[dayKindOf(now)] + '</span>)';
  const d = rateDesc(r);
  return h + (d ? ' · <small>' + esc(d) + '</small>' : '') + '</p>';
}

// --- opening and cleaning a free room ---

// A room waiting to be cleaned: clean it, or clean it and open it for the next guests.
function cleanModal(t) {
  const m = modal(
    t.name + ' – ' + tr('đang dọn'),
    '<p>Khách trước đã thanh toán. Bấm Dọn xong khi phòng đã sẵn sàng.</p>',
    '<button type="button" class="btn" id="cl-open">Mở luôn cho khách</button><button type="button" class="btn primary" id="cl-done">✓ Dọn xong</button>'
  );
  titleIsText();
  const clean = async () => (await act('table.clean', { tableId: t.id })) !== null;
  m.el.querySelector('#cl-done').onclick = async () => {
    if (await clean()) m.close();
  };
  m.el.querySelector('#cl-open').onclick = async () => {
    if (!(await clean())) return;
    m.close();
    timeOpenModal(tableById(t.id) || t);
  };
  return true;
}

function timeOpenModal(t) {
  const r = tableRateOf(t);
  const now = serverNow();
  const b = tableBooking(t.id);
  const bookAt = b && toDate(b.time);
  let body = '<label class="f"><span>Giờ vào</span><input type="datetime-local" id="to-start" value="' + dtLocal(now) + '"></label>' + quickBackHTML([0, 5, 10, 15, 30]);
  if (r) {
    body += '<div class="f"><span>Thời gian sử dụng</span>' + pkgButtons(ratePkgs(r), 0) + '</div>';
    body += '<div id="to-pkgend" hidden>' + pkgEndHTML(defaultPkgEnd()) + '</div>';
  }
  if (bookAt && bookAt > now) {
    body += '<p class="warn">⚠ <span>Khách đã đặt bàn này lúc</span> ' + fmtHM(bookAt) + ' (' + nameHTML(b.name || '') + '). <span>Gói không nên quá</span> ' + fmtDur(Math.floor((bookAt - now) / MIN_MS)) + '.</p>';
  }
  body += '<label class="f"><span>Số khách</span><input id="to-guests" type="number" min="0" inputmode="numeric" value=""></label>';
  body += '<label class="f"><span>Ghi chú</span><input id="to-note" maxlength="200"></label>';
  body += rateLineHTML(t, r);
  const m = modal(tr('Mở ' + tableWord()) + ' ' + t.name, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="to-ok">Mở</button>');
  titleIsText();
  const start = m.el.querySelector('#to-start');
  bindQuickBack(m.el, start);
  let pkg = { get: () => 0 };
  if (r) {
    bindPkgEnd(m.el);
    pkg = bindPkg(m.el, 0, (v) => (m.el.querySelector('#to-pkgend').hidden = !v));
  }
  m.el.querySelector('#to-ok').onclick = async () => {
    const at = dtVal(start.value) || serverNow();
    const p = pkg.get();
    const res = await act('order.open', {
      tableId: t.id,
      start: at.toISOString(),
      guests: Math.max(0, Math.round(qtyVal(m.el.querySelector('#to-guests').value))),
      note: m.el.querySelector('#to-note').value.trim(),
      pkg: p,
      pkgEnd: p ? pkgEndVal(m.el) : '',
    });
    if (res === null) return;
    m.close();
    curTable = t.id;
    search = '';
    showOrder = false;
    render();
  };
  return true;
}

// A booking seated on a timed table asks its package; gives {pkg, pkgEnd}, or null when closed.
function seatPkgModal(t) {
  const r = tableRateOf(t);
  if (!r) return Promise.resolve({ pkg: 0, pkgEnd: '' });
  return new Promise((resolve) => {
    let answer = null;
    const m = modal(
      tr('Thời gian sử dụng') + ' – ' + t.name,
      pkgButtons(ratePkgs(r), 0) + '<div id="sp-end" hidden>' + pkgEndHTML(defaultPkgEnd()) + '</div>' + rateLineHTML(t, r),
      '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="sp-ok">' + esc('Nhận ' + tableWord()) + '</button>',
      { onClose: () => resolve(answer) }
    );
    titleIsText();
    bindPkgEnd(m.el);
    const pkg = bindPkg(m.el, 0, (v) => (m.el.querySelector('#sp-end').hidden = !v));
    m.el.querySelector('#sp-ok').onclick = () => {
      const p = pkg.get();
      answer = { pkg: p, pkgEnd: p ? pkgEndVal(m.el) : '' };
      m.close();
    };
  });
}

// --- the time line on the bill ---

// The package state of a line: minutes left (highlighted near the end while running) or used up.
function pkgStateHTML(l, c) {
  if (c.left === null) return '';
  if (c.left <= 0) return ' <span class="tl-over">⏰ hết gói</span>';
  const warn = timeCfg().warnMin || 5;
  return ' <span class="tl-left' + (c.running && c.left <= warn ? ' warn' : '') + '">⏳ còn ' + fmtDur(c.left) + '</span>';
}
// One segment as a bill prints it: "17:30-18:00 30p x 120.000 = 60.000".
function segText(s) {
  return tkSeg(s);
}
// A room line may run again only while no other room line of the order runs or began after it.
function resumable(o, l) {
  if (!l.room) return true;
  const st = lineStartMs(l);
  return !((o && o.lines) || []).some((x) => x !== l && x.timed && x.room && (isZeroTime(x.end) || lineStartMs(x) > st));
}
function timedLineHTML(l, o) {
  const now = serverNow();
  const c = calcTimed(l, now);
  const d = lineDiscOf(l, c.amount);
  const lbl = discLabel(l.discType, l.discValue);
  const rate = lineRateOf(l);
  const priceAt = c.running ? now : toDate(l.end) || now;
  let h = '<div class="oline timed' + (c.running ? ' running' : ' stopped') + '" data-line="' + l.id + '"><div class="ol-main">';
  h += '<button type="button" class="ol-name link" data-tact="open">⏱ <span data-notr>' + esc(l.name) + '</span></button>';
  if (l.staff) h += ' <small>👤 ' + nameHTML(l.staff) + '</small>';
  h += '<small class="ol-state">' + (c.running ? '<span class="tl-run">đang chạy</span>' : '<span>đang dừng</span>') + pkgStateHTML(l, c);
  h += ' · ' + perHour(ratePriceAt(rate, priceAt)) + (l.room && l.rate && l.rate.name ? ' · ' + nameHTML(l.rate.name) : '') + '</small>';
  h += '<small class="tl-info" data-notr>' + esc(c.info) + '</small>';
  const segs = billSegsOf(c);
  if (segs.length) h += '<div class="tl-segs" data-notr>' + segs.map((s) => '<small>' + esc(segText(s)) + '</small>').join('') + '</div>';
  if (lbl && d) h += '<small class="ol-disc"><span>Giảm</span> <span data-notr>' + esc(lbl) + '</span>: -' + money(d) + '</small>';
  if (can('order.time')) h += timedButtonsHTML(l, o, c);
  h += '</div><div class="ol-qty"><span class="qty">' + qtyFmt(c.hours) + 'g</span></div>';
  h += '<div class="ol-amt">' + (d ? '<s>' + money(c.amount) + '</s><b>' + money(c.amount - d) + '</b>' : '<b>' + money(c.amount) + '</b>') + '</div></div>';
  return h;
}
function timedButtonsHTML(l, o, c) {
  const b = (op, label, cls) => '<button type="button" class="btn sm ' + (cls || '') + '" data-tact="' + op + '">' + label + '</button>';
  let h = '<div class="row wrap tl-btns">';
  if (c.running) h += b('pause', '⏸ Tạm dừng');
  else if (resumable(o, l)) h += b('resume', '▶ Tiếp tục');
  h += b('edit', 'Chỉnh giờ') + b('pkg', '⏳ Gói');
  if (c.running && l.room) h += b('rate', 'Đổi giá');
  return h + b('del', 'Xóa', 'danger') + '</div>';
}
// The order screen binds the buttons of its time lines.
var bindOrderBase = bindOrder;
bindOrder = function (main, t, o) {
  bindOrderBase(main, t, o);
  bindTimedLines(main, t);
  const td = main.querySelector('#ob-timedisc');
  if (td) td.onclick = () => timeDiscModal(t.id);
};
function bindTimedLines(root, t) {
  root.querySelectorAll('.oline.timed[data-line]').forEach((row) => {
    const id = +row.getAttribute('data-line');
    row.querySelectorAll('[data-tact]').forEach((b) => (b.onclick = () => timedOp(t.id, id, b.getAttribute('data-tact'))));
  });
}
async function timedOp(tableId, lineId, op) {
  const o = orderOf(tableId);
  const l = lineById(o, lineId);
  if (!l) return;
  if (op === 'pause') return act('order.time', { tableId: tableId, lineId: lineId, end: serverNow().toISOString(), running: false });
  if (op === 'resume') return act('order.time', { tableId: tableId, lineId: lineId, running: true });
  if (op === 'edit') return timeEditModal(tableId, l);
  if (op === 'pkg') return timePkgModal(tableId, l);
  if (op === 'rate') return timeRateModal(tableId, l);
  if (op === 'open') return timeLineModal(tableId, lineId);
  if (op === 'del') {
    const ask = confirmBox(tr('Xóa') + ' ' + l.name, tr('Xóa dòng tính giờ này khỏi hóa đơn?'), 'Xóa', true);
    titleIsText();
    if (await ask) return act('order.setQty', { tableId: tableId, lineId: lineId, qty: 0 });
  }
}
// The time line in a dialog of its own (the touch POS opens it by a tap on the line).
function timeLineModal(tableId, lineId) {
  const draw = () => {
    const l = lineById(orderOf(tableId), lineId);
    return l ? timedLineHTML(l, orderOf(tableId)) : '';
  };
  const m = modal(tr('Tính giờ'), '<div class="olines tl-modal">' + draw() + '</div>', '<button type="button" class="btn" data-close>Đóng</button>');
  const bind = () =>
    m.el.querySelectorAll('[data-tact]').forEach(
      (b) =>
        (b.onclick = async () => {
          const op = b.getAttribute('data-tact');
          if (op === 'open') return;
          m.close();
          await timedOp(tableId, lineId, op);
        })
    );
  bind();
  return m;
}

// "Chỉnh giờ": start, running or end, the pauses, and the charge those times would give.
function timeEditModal(tableId, l) {
  const running = isZeroTime(l.end);
  const pauses = (l.pauses || []).filter((p) => toDate(p.from) && toDate(p.to));
  let body = '<label class="f"><span>Giờ vào</span><input type="datetime-local" id="te-start" value="' + dtLocal(lineStartMs(l) ? new Date(lineStartMs(l)) : serverNow()) + '"></label>';
  body += '<div class="row wrap">' + [-15, -5, 5, 15].map((m) => '<button type="button" class="btn sm" data-step="' + m + '">' + (m > 0 ? '+' : '−') + Math.abs(m) + ' phút</button>').join('') + '</div>';
  body += '<label class="chk"><input type="checkbox" id="te-run"' + (running ? ' checked' : '') + '> <span>Vẫn đang chạy (chưa có giờ ra)</span></label>';
  body += '<label class="f"><span>Giờ ra</span><input type="datetime-local" id="te-end" value="' + dtLocal(running ? serverNow() : l.end) + '"' + (running ? ' disabled' : '') + '></label>';
  if (pauses.length) {
    body += '<div class="f"><span>Tạm dừng</span> ' + fmtDur(pausedMin(l)) + ' (<span>không tính tiền</span>)';
    pauses.forEach((p) => (body += '<div class="muted">' + fmtHM(p.from) + ' → ' + fmtHM(p.to) + '</div>'));
    body += '</div>';
  }
  body += '<p class="tl-preview"><span>Tạm tính: </span><span id="te-prev" data-notr></span> <b id="te-amt"></b></p>';
  body += '<p class="muted">Mọi thay đổi giờ đều được ghi vào nhật ký.</p>';
  const m = modal(tr('Chỉnh giờ') + ' – ' + l.name, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="te-ok">Lưu</button>');
  titleIsText();
  const start = m.el.querySelector('#te-start');
  const end = m.el.querySelector('#te-end');
  const run = m.el.querySelector('#te-run');
  const preview = () => {
    const s = dtVal(start.value);
    const e = run.checked ? null : dtVal(end.value);
    end.disabled = run.checked;
    if (!s) return;
    const c = calcTimed(Object.assign({}, l, { start: s.toISOString(), end: e ? e.toISOString() : '0001-01-01T00:00:00Z' }), serverNow());
    m.el.querySelector('#te-prev').textContent = c.info;
    m.el.querySelector('#te-amt').textContent = money(c.amount);
  };
  m.el.querySelectorAll('[data-step]').forEach(
    (b) =>
      (b.onclick = () => {
        const s = dtVal(start.value) || serverNow();
        start.value = dtLocal(new Date(s.getTime() + +b.getAttribute('data-step') * MIN_MS));
        preview();
      })
  );
  [start, end].forEach((x) => (x.oninput = preview));
  run.onchange = preview;
  preview();
  m.el.querySelector('#te-ok').onclick = async () => {
    const s = dtVal(start.value);
    if (!s) return toast('Nhập giờ vào', true);
    const a = { tableId: tableId, lineId: l.id, start: s.toISOString(), op: 'edit', running: run.checked };
    if (!run.checked) {
      const e = dtVal(end.value);
      if (!e) return toast('Nhập giờ ra', true);
      a.end = e.toISOString();
    }
    if ((await act('order.time', a)) !== null) m.close();
  };
}

// "⏳ Gói": the package of a line, with extensions counted from the minutes used.
function timePkgModal(tableId, l) {
  const used = activeMin(l);
  const cur = l.pkg || 0;
  const pkgs = ratePkgs(l.rate);
  let body = '<p><span>Đã dùng</span> ' + fmtDur(used) + ' · <span>Gói hiện tại</span>: ' + (cur ? fmtDur(cur) : '<span>Tự do</span>') + '</p>';
  body += '<p class="muted">Gói giờ là trả trước: tính đủ cả gói dù dùng ít hơn.</p>';
  body += pkgButtons(pkgs, cur);
  body += '<div class="row wrap">' + [30, 60].map((x) => '<button type="button" class="btn sm" data-ext="' + x + '">+' + fmtDur(x) + ' (gia hạn)</button>').join('') + '</div>';
  body += pkgEndHTML(l.pkgEnd || defaultPkgEnd());
  const m = modal(tr('Gói giờ') + ' – ' + l.name, body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="tp-ok">Lưu</button>');
  titleIsText();
  bindPkgEnd(m.el);
  const pkg = bindPkg(m.el, cur);
  m.el.querySelectorAll('[data-ext]').forEach(
    (b) =>
      (b.onclick = () => {
        const v = pkgExtend(cur, used, +b.getAttribute('data-ext'));
        m.el.querySelector('.pkg-in').value = String(v);
        pkg.set(v, true);
      })
  );
  m.el.querySelector('#tp-ok').onclick = async () => {
    const p = pkg.get();
    if ((await act('order.pkg', { tableId: tableId, lineId: l.id, pkg: p, pkgEnd: p ? pkgEndVal(m.el) : '' })) !== null) m.close();
  };
}
// An extension: the larger of the package and the minutes used, plus the extra minutes.
function pkgExtend(cur, used, extra) {
  return Math.min(1440, Math.max(cur || 0, used) + extra);
}

// "Đổi giá": the running time stops now at the old rate and goes on at the new one.
function timeRateModal(tableId, l) {
  const rates = (S.settings && S.settings.timeRates) || [];
  if (!rates.length) return toast('Chưa có bảng giá giờ (Cài đặt › Bảng giá giờ)', true);
  const now = serverNow();
  const curId = (l.rate && l.rate.id) || '';
  let body = '<p class="muted">Giờ đang chạy dừng lại ở giá cũ ngay bây giờ và tính tiếp theo giá mới.</p><div class="col">';
  rates.forEach(
    (r) =>
      (body += '<button type="button" class="btn" data-rate="' + esc(r.id) + '"' + (r.id === curId ? ' disabled' : '') + '><span data-notr>' + esc(r.name) + '</span> · ' + perHour(ratePriceAt(r, now)) + '</button>')
  );
  const m = modal('Đổi bảng giá giờ', body + '</div>', '<button type="button" class="btn" data-close>Thoát</button>');
  m.el.querySelectorAll('[data-rate]').forEach(
    (b) =>
      (b.onclick = async () => {
        if ((await act('order.rate', { tableId: tableId, note: b.getAttribute('data-rate') })) !== null) m.close();
      })
  );
}

// --- the discount on the time charge alone ---

// An amount spread over the room lines in order, each taking at most its charge.
function spreadTimeDisc(lines, amounts, kind, value) {
  if (kind === 'pct') return lines.map((l) => ({ lineId: l.id, discountType: 'pct', discountValue: value }));
  let left = Math.max(0, Math.round(value));
  return lines.map((l, i) => {
    const take = Math.min(left, Math.max(0, amounts[i]));
    left -= take;
    return take > 0 ? { lineId: l.id, discountType: 'amt', discountValue: take } : { lineId: l.id, discountType: 'pct', discountValue: 0 };
  });
}
function timeDiscModal(tableId) {
  const o = orderOf(tableId);
  const rooms = ((o && o.lines) || []).filter((l) => l.timed && l.room);
  if (!rooms.length) return toast('Bàn chưa có tiền giờ', true);
  const first = rooms[0];
  let kind = first.discType === 'amt' ? 'amt' : 'pct';
  const body =
    '<div class="row"><button type="button" class="chip" data-ty="pct">Theo %</button><button type="button" class="chip" data-ty="amt">Số tiền</button></div>' +
    '<input id="td-v" inputmode="decimal">' +
    '<div class="row wrap" id="td-quick">' + [10, 20, 30, 50].map((n) => '<button type="button" class="btn sm" data-p="' + n + '">' + n + '%</button>').join('') + '</div>' +
    '<p class="muted">Chỉ giảm tiền giờ; đồ ăn, đồ uống và dịch vụ giữ nguyên giá.</p>';
  const m = modal('Giảm tiền giờ', body, '<button type="button" class="btn" id="td-clear">Bỏ giảm</button><button type="button" class="btn primary" id="td-ok">Áp dụng</button>');
  const vIn = m.el.querySelector('#td-v');
  const sum = rooms.filter((l) => l.discType === kind).reduce((s, l) => s + (Number(l.discValue) || 0), 0);
  vIn.value = kind === 'pct' ? (first.discValue ? String(first.discValue) : '') : sum ? money(sum) : '';
  const draw = () => {
    m.el.querySelectorAll('[data-ty]').forEach((b) => b.classList.toggle('on', b.getAttribute('data-ty') === kind));
    m.el.querySelector('#td-quick').hidden = kind !== 'pct';
  };
  m.el.querySelectorAll('[data-ty]').forEach((b) => (b.onclick = () => ((kind = b.getAttribute('data-ty')), draw())));
  m.el.querySelectorAll('[data-p]').forEach((b) => (b.onclick = () => ((kind = 'pct'), (vIn.value = b.getAttribute('data-p')), draw())));
  draw();
  const send = async (k, v) => {
    if (k === 'pct' && v > 100) return toast('Tối đa 100%', true);
    const now = serverNow();
    const cur = (orderOf(tableId) || {}).lines || [];
    const lines = cur.filter((l) => l.timed && l.room);
    const steps = spreadTimeDisc(lines, lines.map((l) => calcTimed(l, now).amount), k, v);
    if (await sendSteps(steps.map((s) => ['order.linedisc', Object.assign({ tableId: tableId }, s)]))) m.close();
  };
  m.el.querySelector('#td-ok').onclick = () => send(kind, kind === 'pct' ? qtyVal(vIn.value) : Math.round(numVal(vIn.value)));
  m.el.querySelector('#td-clear').onclick = () => send('pct', 0);
}
// Sends actions one after another and stops at the first refusal; says how far it got.
async function sendSteps(steps) {
  for (let i = 0; i < steps.length; i++) {
    if ((await act(steps[i][0], steps[i][1])) === null) {
      if (i > 0) toast(tr('Đã gửi') + ' ' + i + '/' + steps.length + ', ' + tr('dừng ở bước bị từ chối'), true);
      return false;
    }
  }
  return true;
}

// --- hourly services: one clock per staff member ---
function timedItemModal(item) {
  const tableId = curTable;
  const o = orderOf(tableId);
  const now = serverNow();
  const r = rateById(item.rate);
  const price = r ? ratePriceAt(r, now) : item.price || 0;
  const block = r ? r.blockMin : item.blockMin;
  const minimum = r ? r.minMin : item.minMin;
  const busy = {};
  ((o && o.lines) || []).forEach((l) => {
    if (l.timed && l.itemId === item.id && isZeroTime(l.end) && l.staff) busy[l.staff.toLowerCase()] = true;
  });
  let body = '';
  if (item.staffAsk) {
    const users = ((S && S.users) || []).filter((u) => u.active !== false);
    body += '<div class="f"><span>Nhân viên phục vụ</span><div class="row wrap" id="ts-staff">';
    users.forEach((u) => {
      const off = busy[String(u.name || '').toLowerCase()];
      body += '<label class="chk"><input type="checkbox" data-staff="' + esc(u.name) + '"' + (off ? ' disabled' : '') + '> ' + nameHTML(u.name) + (off ? ' <small>(đang tính giờ)</small>' : '') + '</label>';
    });
    body += '</div><input id="ts-other" placeholder="Tên khác, cách nhau bằng dấu phẩy"></div>';
  }
  body += '<label class="f"><span>Giờ bắt đầu</span><input type="datetime-local" id="ts-start" value="' + dtLocal(now) + '"></label>' + quickBackHTML([0, 5, 10, 15]);
  body += '<div class="f"><span>Thời lượng</span>' + pkgButtons([60, 120, 180], 0) + '</div>';
  body += '<p>' + perHour(price) + (block > 1 ? ' · <span>làm tròn ' + block + ' phút</span>' : '') + (minimum > 0 ? ' · <span>tối thiểu ' + minimum + ' phút</span>' : '') + '</p>';
  const m = modal(nameOf(item) + ' ' + tr('(tính theo giờ)'), body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="ts-ok">Bắt đầu tính giờ</button>');
  titleIsText();
  const start = m.el.querySelector('#ts-start');
  bindQuickBack(m.el, start);
  const pkg = bindPkg(m.el, 0);
  m.el.querySelector('#ts-ok').onclick = async () => {
    let names = [''];
    if (item.staffAsk) {
      names = Array.from(m.el.querySelectorAll('[data-staff]:checked')).map((x) => x.getAttribute('data-staff'));
      const other = m.el.querySelector('#ts-other').value.split(',').map((s) => s.trim()).filter((s) => s);
      names = names.concat(other);
      if (!names.length) return toast('Chọn nhân viên phục vụ', true);
    }
    const at = (dtVal(start.value) || serverNow()).toISOString();
    const steps = names.map((n) => ['order.add', { tableId: tableId, itemId: item.id, staff: n, start: at, pkg: pkg.get(), qty: 1 }]);
    if (await sendSteps(steps)) m.close();
  };
}

// --- the map cell of a room with a running clock ---
var tableCellBase = tableCell;
tableCell = function (t) {
  const c = tableCellBase(t);
  if (!TIMED()) return c;
  const o = orderOf(t.id);
  const l = o && curRoomLine(o);
  if (!o && !t.dirty) {
    const r = tableRateOf(t);
    if (r) c.rows.push('<small>⏱ ' + perHour(ratePriceAt(r, serverNow())) + '</small>');
  }
  if (!l) return c;
  const k = calcTimed(l, serverNow());
  let row = '<small>⏱ ' + fmtDur(k.mins) + (k.running ? '' : ' · <span>đang dừng</span>');
  if (k.left !== null) row += k.left > 0 ? ' · <span>còn</span> ' + fmtDur(k.left) : ' · <span>hết gói</span>';
  c.rows.push(row + '</small>');
  if (k.running && k.left !== null && k.left <= (timeCfg().warnMin || 5)) c.cls += ' pkgwarn';
  return c;
};

// --- settings pieces: the rate tab, the business model, area and table timing, the switch ---
// The settings screen calls each of these when it exists.

var RATE_DRAFT = null; // {rates, cfg} being edited on the rate tab
var WEEK_DAYS = [
  [1, 'T2'],
  [2, 'T3'],
  [3, 'T4'],
  [4, 'T5'],
  [5, 'T6'],
  [6, 'T7'],
  [0, 'CN'],
];
function rateDraft() {
  if (!RATE_DRAFT) {
    const st = (S && S.settings) || {};
    const cfg = Object.assign({ weekend: [6, 0], holidays: [], warnMin: 5, pkgEnd: 'continue', roundTo: 1000, cleanOn: false }, JSON.parse(JSON.stringify(st.time || {})));
    RATE_DRAFT = { rates: JSON.parse(JSON.stringify(st.timeRates || [])), cfg: cfg };
  }
  return RATE_DRAFT;
}
function rateUsers(r) {
  const out = [];
  ((S && S.areas) || []).forEach((a) => a.rate === r.id && out.push(tr('khu') + ' ' + a.name));
  ((S && S.tables) || []).forEach((t) => t.timedMode === 2 && t.rate === r.id && out.push(t.name));
  ((S && S.items) || []).forEach((it) => it.rate === r.id && out.push(it.name));
  return out;
}
function moneyField(cls, v) {
  return '<input class="' + cls + '" inputmode="numeric" value="' + (v ? money(v) : '') + '">';
}
function rateDayHTML(r, key, title, hint) {
  const d = (r.days && r.days[key]) || { price: 0, slots: [] };
  let h = '<div class="rday" data-day="' + key + '"><b>' + title + '</b> <small class="muted">' + hint + '</small>';
  h += '<label class="f"><span>Giá / giờ</span>' + moneyField('rd-price', d.price) + '</label>';
  (d.slots || []).forEach((s, i) => {
    h += '<div class="row rslot" data-slot="' + i + '"><input class="rs-from" type="time" value="' + esc(s.from) + '"><input class="rs-to" type="time" value="' + esc(s.to) + '">' + moneyField('rs-price', s.price) + '<button type="button" class="btn sm" data-delslot="' + i + '">✕</button></div>';
  });
  return h + '<button type="button" class="btn sm" data-addslot>+ Khung giờ</button></div>';
}
function rateCardHTML(r, i, cfg) {
  const users = rateUsers(r);
  const weNames = WEEK_DAYS.filter((w) => (cfg.weekend || []).indexOf(w[0]) >= 0).map((w) => w[1]).join(', ');
  let h = '<div class="card rcard" data-r="' + i + '"><p class="muted">' + (users.length ? '<span>Đang dùng: </span>' + nameHTML(users.slice(0, 6).join(', ')) : 'Chưa gán khu vực / bàn nào') + '</p>';
  h += '<label class="f"><span>Tên bảng giá</span><input class="r-name" value="' + esc(r.name || '') + '"></label>';
  h += '<label class="f"><span>Tên dòng in trên hóa đơn</span><input class="r-line" value="' + esc(r.lineName || '') + '"></label>';
  h += '<label class="f"><span>Gói giờ (phút)</span><input class="r-pkgs" value="' + esc((r.pkgs || []).join(', ')) + '"></label>';
  h += '<label class="f"><span>Chi tiêu tối thiểu mỗi lượt (phòng VIP)</span>' + moneyField('r-minspend', r.minSpend) + '</label>';
  h += '<div class="row wrap"><label class="f"><span>Làm tròn (phút)</span><input class="r-block" type="number" min="0" max="240" value="' + (r.blockMin || 0) + '"></label>';
  h += '<label class="f"><span>Tối thiểu (phút)</span><input class="r-min" type="number" min="0" max="1440" value="' + (r.minMin || 0) + '"></label>';
  h += '<label class="f"><span>Giờ đầu (phút)</span><input class="r-fmin" type="number" min="0" max="1440" value="' + (r.firstMin || 0) + '"></label>';
  h += '<label class="f"><span>Giá giờ đầu</span>' + moneyField('r-fprice', r.firstPrice) + '</label></div>';
  h += '<div class="rdays">' + rateDayHTML(r, 'wd', 'Ngày thường', 'Giá chuẩn, bắt buộc') + rateDayHTML(r, 'we', 'Cuối tuần', esc(weNames)) + rateDayHTML(r, 'hol', 'Ngày lễ', (cfg.holidays || []).length + ' <span>ngày</span>') + '</div>';
  return h + '<div class="row"><button type="button" class="btn sm" data-dup>⧉ Nhân bản</button><button type="button" class="btn sm danger" data-del>Xóa</button></div></div>';
}
// Reads the tab's fields back into the draft.
function rateTabRead(root) {
  const d = rateDraft();
  const cfg = d.cfg;
  cfg.weekend = WEEK_DAYS.filter((w) => root.querySelector('[data-wd="' + w[0] + '"]').checked).map((w) => w[0]);
  cfg.warnMin = Math.max(0, Math.min(60, Math.round(Number(root.querySelector('#rt-warn').value) || 0)));
  cfg.pkgEnd = pkgEndVal(root.querySelector('#rt-gen'));
  cfg.roundTo = +root.querySelector('#rt-round').value || 1000;
  cfg.cleanOn = root.querySelector('#rt-clean').checked;
  cfg.holidays = Array.from(root.querySelectorAll('.rhol')).map((x) => ({ date: x.querySelector('.h-date').value, name: x.querySelector('.h-name').value.trim() }));
  root.querySelectorAll('.rcard[data-r]').forEach((card) => {
    const r = d.rates[+card.getAttribute('data-r')];
    const v = (sel) => card.querySelector(sel).value;
    r.name = v('.r-name').trim();
    r.lineName = v('.r-line').trim();
    r.pkgs = v('.r-pkgs').split(/[\s,;]+/).map((x) => Math.round(Number(x))).filter((x) => x > 0);
    r.minSpend = Math.round(numVal(v('.r-minspend')));
    r.blockMin = Math.round(Number(v('.r-block')) || 0);
    r.minMin = Math.round(Number(v('.r-min')) || 0);
    r.firstMin = Math.round(Number(v('.r-fmin')) || 0);
    r.firstPrice = Math.round(numVal(v('.r-fprice')));
    r.days = {};
    card.querySelectorAll('.rday[data-day]').forEach((box) => {
      r.days[box.getAttribute('data-day')] = {
        price: Math.round(numVal(box.querySelector('.rd-price').value)),
        slots: Array.from(box.querySelectorAll('.rslot')).map((s) => ({ from: s.querySelector('.rs-from').value, to: s.querySelector('.rs-to').value, price: Math.round(numVal(s.querySelector('.rs-price').value)) })),
      };
    });
  });
  return d;
}
// The "⏱ Bảng giá giờ" tab of the settings screen, drawn into `box`.
function rateTab(box) {
  const d = rateDraft();
  const cfg = d.cfg;
  let h = '<div class="card" id="rt-gen"><h3>Cài đặt chung</h3><div class="row wrap">';
  WEEK_DAYS.forEach((w) => (h += '<label class="chk"><input type="checkbox" data-wd="' + w[0] + '"' + ((cfg.weekend || []).indexOf(w[0]) >= 0 ? ' checked' : '') + '> ' + w[1] + '</label>'));
  h += '</div><label class="f"><span>Báo trước khi hết gói (phút)</span><input id="rt-warn" type="number" min="0" max="60" value="' + (cfg.warnMin || 0) + '"></label>';
  h += '<div class="f"><span>Hết gói mặc định</span>' + pkgEndHTML(cfg.pkgEnd) + '</div>';
  h += '<label class="f"><span>Làm tròn tiền giờ</span><select id="rt-round">' + [1, 100, 500, 1000, 5000, 10000].map((v) => '<option value="' + v + '"' + ((cfg.roundTo || 1000) === v ? ' selected' : '') + '>' + (v === 1 ? 'Không làm tròn' : money(v)) + '</option>').join('') + '</select></label>';
  h += '<label class="chk"><input type="checkbox" id="rt-clean"' + (cfg.cleanOn ? ' checked' : '') + '> <span>Đánh dấu đang dọn sau khi thanh toán (hiện "🧹 Đang dọn" đến khi bấm "Dọn xong")</span></label>';
  h += '<p class="muted">Giờ sau nửa đêm tính vào ngày bán hàng theo giờ chốt doanh số.</p></div>';
  h += '<div class="card"><h3>Ngày lễ</h3>';
  (cfg.holidays || []).forEach((x, i) => (h += '<div class="row rhol"><input class="h-date" type="date" value="' + esc(x.date) + '"><input class="h-name" value="' + esc(x.name) + '"><button type="button" class="btn sm" data-delhol="' + i + '">✕</button></div>'));
  if (!(cfg.holidays || []).length) h += '<p class="muted">Ngày lễ tính theo cột ngày lễ của bảng giá, không có thì theo cuối tuần.</p>';
  h += '<button type="button" class="btn sm" id="rt-addhol">+ Ngày lễ</button></div>';
  d.rates.forEach((r, i) => (h += rateCardHTML(r, i, cfg)));
  h += '<div class="row"><button type="button" class="btn" id="rt-add">+ Thêm bảng giá</button><span class="grow"></span><button type="button" class="btn" id="rt-undo">Hoàn tác</button><button type="button" class="btn primary" id="rt-save">Lưu bảng giá giờ</button></div>';
  box.innerHTML = h;
  bindPkgEnd(box.querySelector('#rt-gen'));
  const redraw = () => (rateTabRead(box), rateTab(box));
  const on = (sel, f) => box.querySelectorAll(sel).forEach((b) => (b.onclick = () => f(b)));
  on('#rt-addhol', () => {
    rateTabRead(box);
    d.cfg.holidays.push({ date: dstr(serverNow()), name: '' });
    rateTab(box);
  });
  on('[data-delhol]', (b) => {
    rateTabRead(box);
    d.cfg.holidays.splice(+b.getAttribute('data-delhol'), 1);
    rateTab(box);
  });
  on('[data-addslot]', (b) => {
    rateTabRead(box);
    const r = d.rates[+b.closest('.rcard').getAttribute('data-r')];
    const k = b.closest('.rday').getAttribute('data-day');
    const day = r.days[k];
    day.slots.push({ from: '18:00', to: '00:00', price: day.price || r.days.wd.price || 0 });
    rateTab(box);
  });
  on('[data-delslot]', (b) => {
    rateTabRead(box);
    const r = d.rates[+b.closest('.rcard').getAttribute('data-r')];
    r.days[b.closest('.rday').getAttribute('data-day')].slots.splice(+b.getAttribute('data-delslot'), 1);
    rateTab(box);
  });
  on('[data-dup]', (b) => {
    rateTabRead(box);
    const r = JSON.parse(JSON.stringify(d.rates[+b.closest('.rcard').getAttribute('data-r')]));
    r.id = '';
    r.name = r.name + ' (bản sao)';
    d.rates.push(r);
    rateTab(box);
  });
  on('[data-del]', async (b) => {
    rateTabRead(box);
    const i = +b.closest('.rcard').getAttribute('data-r');
    if (!(await confirmBox('Xóa bảng giá', 'Khu vực / phòng đang dùng bảng giá này sẽ không tính giờ nữa.', 'Xóa', true))) return;
    d.rates.splice(i, 1);
    rateTab(box);
  });
  on('#rt-add', () => {
    rateTabRead(box);
    const bida = S.settings && S.settings.model === 'bida';
    d.rates.push(newRate(d.rates.length + 1, bida));
    rateTab(box);
  });
  on('#rt-undo', () => {
    RATE_DRAFT = null;
    rateTab(box);
  });
  on('#rt-save', async () => {
    const data = rateTabRead(box);
    const bad = rateProblem(data.rates);
    if (bad) return toast(bad, true);
    if ((await act('rates.save', { data: data })) === null) return;
    RATE_DRAFT = null;
    toast('Đã lưu bảng giá giờ');
    rateTab(box);
  });
  return redraw;
}
function newRate(n, bida) {
  const none = () => ({ price: 0, slots: [] });
  return {
    id: '',
    name: tr('Bảng giá') + ' ' + n,
    lineName: bida ? 'Giờ chơi' : 'Giờ hát',
    blockMin: bida ? 5 : 15,
    minMin: bida ? 30 : 60,
    firstMin: 0,
    firstPrice: 0,
    days: { wd: none(), we: none(), hol: none() },
    pkgs: [60, 120, 180],
    minSpend: 0,
  };
}
// The first rate without a name or a weekday price, as the message the tab shows.
function rateProblem(rates) {
  for (const r of rates) {
    if (!String(r.name || '').trim()) return 'Nhập tên bảng giá';
    if (!(r.days && r.days.wd && r.days.wd.price > 0)) return r.name + ': nhập giá / giờ ngày thường';
  }
  return '';
}

// The business model card of the shop tab.
function modelCardHTML() {
  const m = (S.settings && S.settings.model) || 'karaoke';
  const timed = ((S && S.areas) || []).some((a) => a.timed || a.rate);
  let h = '<div class="card" id="mc"><h3>Mô hình kinh doanh</h3><div class="row"><button type="button" class="chip' + (m !== 'bida' ? ' on' : '') + '" data-model="karaoke">🎤 Karaoke</button><button type="button" class="chip' + (m === 'bida' ? ' on' : '') + '" data-model="bida">🎱 Bida</button></div>';
  if (!timed) h += '<button type="button" class="btn" id="mc-sample">Bật tính giờ mẫu cho các khu vực</button>';
  return h + '</div>';
}
// Binds the card; the chosen model goes with the settings draft (`draft.model`).
function bindModelCard(root, draft) {
  root.querySelectorAll('#mc [data-model]').forEach(
    (b) =>
      (b.onclick = () => {
        if (draft) draft.model = b.getAttribute('data-model');
        root.querySelectorAll('#mc [data-model]').forEach((x) => x.classList.toggle('on', x === b));
      })
  );
  const s = root.querySelector('#mc-sample');
  if (s)
    s.onclick = async () => {
      const on = root.querySelector('#mc [data-model].on');
      if ((await act('model.sample', { note: on ? on.getAttribute('data-model') : 'karaoke' })) !== null) toast('Đã bật tính giờ cho các khu vực. Sửa giá ở Cài đặt › Khu vực & sơ đồ bàn.');
    };
}

// The rate of an area in the area list: "⏱ Phòng thường 120.000/giờ" or "không tính giờ".
function areaRateText(a) {
  const r = a && rateById(a.rate);
  return r ? '⏱ ' + nameHTML(r.name) + ' ' + perHour(r.days && r.days.wd ? r.days.wd.price : 0) : '<span>không tính giờ</span>';
}
// A table button's price in thousands, "*" for an own rate.
function tableRateBadge(t) {
  const r = tableRateOf(t);
  if (!r) return '';
  return Math.round(ratePriceAt(r, serverNow()) / 1000) + 'k' + (tableRateOwn(t) ? '*' : '');
}
function rateOptions(sel) {
  return ((S && S.settings && S.settings.timeRates) || [])
    .map((r) => '<option value="' + esc(r.id) + '"' + (r.id === sel ? ' selected' : '') + ' data-notr>' + esc(r.name) + ' · ' + perHour(r.days && r.days.wd ? r.days.wd.price : 0) + '</option>')
    .join('');
}
// The area dialog's field; `areaRateVal` gives {rate, timed}.
function areaRateField(a) {
  let h = '<label class="f"><span>Bảng giá giờ của khu vực</span><select id="ar-rate"><option value="">Không tính giờ</option>' + rateOptions(a ? a.rate : '') + '</select></label>';
  if (a && a.id) h += '<label class="chk"><input type="checkbox" id="ar-all"> <span>Áp dụng cho tất cả ' + esc(tableWord()) + '</span></label>';
  return h;
}
function areaRateVal(root) {
  const rate = root.querySelector('#ar-rate').value;
  const all = root.querySelector('#ar-all');
  return { rate: rate, timed: !!rate, applyAll: !!(all && all.checked) };
}
// After an area was saved with "apply to all": its tables not on the area's rate follow it.
function applyAreaRate(areaId) {
  const steps = ((S && S.tables) || [])
    .filter((t) => t.areaId === areaId && (t.timedMode || 0) !== 0)
    .map((t) => ['table.save', { data: Object.assign({}, t, { timedMode: 0, timedPrice: 0, rate: '' }) }]);
  return sendSteps(steps);
}
// The timing choice of a table (adding tables and editing one).
function tableTimingField(t, areaId) {
  const mode = t ? t.timedMode || 0 : 0;
  const area = areaById(areaId != null ? areaId : t && t.areaId);
  const ar = area ? rateById(area.rate) : null;
  const opt = (v, label) => '<label class="chk"><input type="radio" name="tt-mode" value="' + v + '"' + (mode === v ? ' checked' : '') + '> ' + label + '</label>';
  let h = '<div class="f tt"><span>Tính giờ</span>';
  h += opt(0, '<span>Theo khu vực</span> (' + (ar ? nameHTML(ar.name) + ' ' + perHour(ar.days.wd.price) : '<span>khu vực không tính giờ</span>') + ')');
  h += opt(2, '<span>Bảng giá riêng:</span> <select id="tt-rate"><option value=""></option>' + rateOptions(t ? t.rate : '') + '</select>');
  h += opt(1, '<span>Giá riêng 1 mức:</span> ' + moneyField('tt-price', t ? t.timedPrice : 0) + ' <span>/giờ</span>');
  h += opt(-1, 'Không tính giờ');
  return h + '</div>';
}
function bindTableTiming(root) {
  const pick = (v) => (root.querySelector('input[name="tt-mode"][value="' + v + '"]').checked = true);
  root.querySelector('#tt-rate').onchange = () => pick(2);
  root.querySelector('.tt-price').oninput = () => pick(1);
}
// {timedMode, timedPrice, rate}, or {error} when the choice is incomplete.
function tableTimingVal(root, adding) {
  const on = root.querySelector('input[name="tt-mode"]:checked');
  const mode = on ? +on.value : 0;
  const price = Math.round(numVal(root.querySelector('.tt-price').value));
  const rate = root.querySelector('#tt-rate').value;
  if (mode === 1 && price <= 0 && adding) return { error: 'Nhập giá / giờ cho bàn' };
  if (mode === 2 && !rate) return { error: 'Chọn bảng giá giờ' };
  return { timedMode: mode, timedPrice: mode === 1 ? price : 0, rate: mode === 2 ? rate : '' };
}

// The switch row of the table dialog.
var RELAY_KINDS = { sonoff: 'Sonoff (chế độ DIY / LAN)', tasmota: 'Công tắc Tasmota', url: 'Địa chỉ tùy chỉnh (URL)' };
function relayRowHTML(t) {
  const r = t && t.relay;
  const kind = r && RELAY_KINDS[r.type];
  return '<div class="row relayrow"><span>💡 Điều khiển đèn / điện: </span>' + (kind ? '<span>' + kind + '</span>' + (r.auto ? ' <span>· tự bật / tắt</span>' : '') : '<span>chưa cài</span>') + ' <button type="button" class="btn sm" id="rl-open">Cài đặt</button></div>';
}
function relayModal(t) {
  const r = Object.assign({ type: '', ip: '', outlet: -1, onUrl: '', offUrl: '', auto: true }, t.relay || {});
  let body = '<p class="muted">Phần mềm tự bật khi mở ' + esc(tableWord()) + ' và tắt khi thanh toán, hủy hoặc chuyển. Công tắc phải cùng mạng với máy chủ và có địa chỉ IP cố định.</p>';
  body += '<label class="f"><span>Loại công tắc</span><select id="rl-type"><option value="">Không dùng</option>' + Object.keys(RELAY_KINDS).map((k) => '<option value="' + k + '"' + (r.type === k ? ' selected' : '') + '>' + RELAY_KINDS[k] + '</option>').join('') + '</select></label>';
  body += '<div id="rl-ip"><label class="f"><span>Địa chỉ IP</span><input id="rl-addr" value="' + esc(r.ip) + '" placeholder="192.168.1.50"></label>';
  body += '<label class="f"><span>Kênh (loại nhiều kênh)</span><select id="rl-out"><option value="-1">Loại 1 kênh</option>' + [0, 1, 2, 3, 4, 5, 6, 7, 8].map((n) => '<option value="' + n + '"' + (r.outlet === n ? ' selected' : '') + '>Kênh ' + n + '</option>').join('') + '</select></label>';
  body += '<small class="muted">Sonoff nhiều kênh đánh số từ 0, Tasmota từ 1.</small></div>';
  body += '<div id="rl-urls"><label class="f"><span>Địa chỉ BẬT</span><input id="rl-on" value="' + esc(r.onUrl) + '"></label><label class="f"><span>Địa chỉ TẮT</span><input id="rl-off" value="' + esc(r.offUrl) + '"></label></div>';
  body += '<label class="chk"><input type="checkbox" id="rl-auto"' + (r.auto ? ' checked' : '') + '> <span>Tự bật / tắt theo ' + esc(tableWord()) + '</span></label>';
  const foot = '<button type="button" class="btn" id="rl-ton">💡 Thử bật</button><button type="button" class="btn" id="rl-toff">Thử tắt</button><button type="button" class="btn primary" id="rl-save">Lưu</button>';
  const m = modal(tr('💡 Đèn / điện') + ' – ' + t.name, body, foot);
  titleIsText();
  const q = (id) => m.el.querySelector('#' + id);
  const show = () => {
    const k = q('rl-type').value;
    q('rl-ip').hidden = k !== 'sonoff' && k !== 'tasmota';
    q('rl-urls').hidden = k !== 'url';
  };
  q('rl-type').onchange = show;
  show();
  const save = () =>
    act('relay.save', {
      tableId: t.id,
      data: { type: q('rl-type').value, ip: q('rl-addr').value.trim(), outlet: +q('rl-out').value, onUrl: q('rl-on').value.trim(), offUrl: q('rl-off').value.trim(), auto: q('rl-auto').checked },
    });
  q('rl-save').onclick = async () => {
    if ((await save()) !== null) toast('Đã lưu');
  };
  const test = (on) => async () => {
    if ((await save()) === null) return;
    if ((await act('relay.test', { tableId: t.id, running: on })) !== null) toast(on ? 'Đã gửi lệnh BẬT' : 'Đã gửi lệnh TẮT');
  };
  q('rl-ton').onclick = test(true);
  q('rl-toff').onclick = test(false);
  return m;
}

// The settings screen's area and table dialogs ask for their timing fields by these names.
function areaTimingHTML(area) {
  return areaRateField(area);
}
function readAreaTiming(dlg, data) {
  const v = areaRateVal(dlg);
  data.rate = v.rate;
  data.timed = v.timed;
  dlg.setAttribute('data-applyall', v.applyAll ? '1' : '');
}
function afterAreaSave(dlg, data) {
  if (data.id && dlg.getAttribute('data-applyall')) return applyAreaRate(data.id);
}
function tableTimingHTML(t, area) {
  return tableTimingField(t, area ? area.id : null);
}
// Answers false (and says why) when the choice is incomplete, so the dialog stays open.
function readTableTiming(dlg, data, adding) {
  const v = tableTimingVal(dlg, adding);
  if (v.error) {
    toast(v.error, true);
    return false;
  }
  Object.assign(data, v);
}
function switchRowHTML(t) {
  return relayRowHTML(t);
}
function bindSwitchRow(dlg, t) {
  const b = dlg.querySelector('#rl-open');
  if (b) b.onclick = () => relayModal(t);
}
function tableRateText(t) {
  const b = tableRateBadge(t);
  return b ? ' <small>⏱ ' + esc(b) + '</small>' : '';
}
