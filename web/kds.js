// The kitchen display and the voice settings. The shell dispatches the "kds" screen to
// `renderKds` and opens the voice settings with `voiceModal`; both come with the kitchen display.
// The screen polls its own route by version, rings and reads new tickets aloud, and lets the
// cooks tick lines and finish tickets. Guest and staff texts on cards stay text.

var KDS = {
  v: 0, // the version held
  tickets: null, // null until the first reply
  seen: {}, // ticket id -> true
  fresh: {}, // ticket ids highlighted until the next drawing
  skew: 0, // this browser's clock minus the server's
  err: '',
  tab: 'open',
  timer: 0,
  ageTimer: 0,
  busy: false,
  touched: false,
};
var KDS_DEF = { st: 'all', beep: true, read: true, twice: false, rate: 1, warn: 10, late: 20 };

function kdsOpt() {
  let o = {};
  try {
    o = JSON.parse(lsGet('qdm_kdsopt') || '{}') || {};
  } catch (e) {
    o = {};
  }
  return Object.assign({}, KDS_DEF, o);
}
function kdsSetOpt(patch) {
  lsSet('qdm_kdsopt', JSON.stringify(Object.assign(kdsOpt(), patch)));
}
function kdsStations() {
  return (((S && S.settings) || {}).kitchens || []).filter((k) => k.type !== 'label');
}

// --- speech ---
var TTS_LANGS = [
  ['vi-VN', 'Tiếng Việt'],
  ['en-US', 'English'],
  ['zh-CN', '中文'],
  ['ko-KR', '한국어'],
  ['ja-JP', '日本語'],
  ['th-TH', 'ไทย'],
];
var TTS_RATES = [
  [0.8, 'Chậm'],
  [1, 'Vừa'],
  [1.2, 'Nhanh'],
  [1.4, 'Rất nhanh'],
];
var TTS_PHRASES = {
  vi: { ready: '{t}: {x}. Xong, mời lên món', call: '{t} gọi nhân viên', bill: '{t} xin tính tiền', guest: '{t}: khách tự gọi món', bank: '{t} đã chuyển khoản {a} đồng', note: 'ghi chú', cancel: 'Hủy', edit: 'Sửa ghi chú', away: 'Mang về', test: 'Bàn 5. 2 Bò lúc lắc, ghi chú ít cay. 1 Cà phê sữa đá.' },
  en: { ready: '{t}: {x}. Ready to serve', call: '{t} is calling for staff', bill: '{t} asks for the bill', guest: '{t}: new self order', bank: '{t} transferred {a} dong', note: 'note', cancel: 'Cancel', edit: 'Note changed', away: 'Take away', test: 'Table 5. 2 shaking beef, note less spicy. 1 iced milk coffee.' },
  zh: { ready: '{t}：{x}，做好了，请上菜', call: '{t} 呼叫服务员', bill: '{t} 要买单', guest: '{t}：顾客自助点餐', bank: '{t} 已转账 {a} 越南盾', note: '备注', cancel: '取消', edit: '修改备注', away: '外带', test: '5号桌。2份牛肉，备注少辣。1杯冰奶咖啡。' },
  ko: { ready: '{t}: {x}. 준비 완료, 서빙해 주세요', call: '{t} 직원 호출', bill: '{t} 계산 요청', guest: '{t}: 셀프 주문', bank: '{t} {a}동 송금 완료', note: '메모', cancel: '취소', edit: '메모 변경', away: '포장', test: '5번 테이블. 소고기 2개, 메모 덜 맵게. 아이스 밀크커피 1개.' },
  ja: { ready: '{t}：{x}、できました。配膳してください', call: '{t} スタッフ呼び出し', bill: '{t} お会計', guest: '{t}：セルフ注文', bank: '{t} {a}ドン振込済み', note: 'メモ', cancel: '取消', edit: 'メモ変更', away: '持ち帰り', test: '5番テーブル。牛肉2つ、メモ 辛さ控えめ。アイスミルクコーヒー1つ。' },
  th: { ready: '{t}: {x} เสร็จแล้ว เสิร์ฟได้', call: '{t} เรียกพนักงาน', bill: '{t} ขอเช็คบิล', guest: '{t}: ลูกค้าสั่งเอง', bank: '{t} โอนเงินแล้ว {a} ด่ง', note: 'หมายเหตุ', cancel: 'ยกเลิก', edit: 'แก้หมายเหตุ', away: 'กลับบ้าน', test: 'โต๊ะ 5 เนื้อ 2 ที่ หมายเหตุ เผ็ดน้อย กาแฟเย็น 1 แก้ว' },
};
function ttsLang() {
  return lsGet('qdm_tts_lang') || 'vi-VN';
}
function ttsRate() {
  const r = parseFloat(lsGet('qdm_tts_rate'));
  return isFinite(r) && r > 0 ? r : Number(kdsOpt().rate) || 1;
}
function ttsPhrase(key) {
  const col = TTS_PHRASES[ttsLang().slice(0, 2).toLowerCase()] || TTS_PHRASES.vi;
  return col[key] || TTS_PHRASES.vi[key] || '';
}
// Fills the first {t}, {x} and {a} of a phrase; the values are taken as they are (a table
// named "$&" stays "$&").
function ttsFill(phrase, vals) {
  let s = phrase;
  ['t', 'x', 'a'].forEach((k) => {
    if (vals[k] === undefined) return;
    const i = s.indexOf('{' + k + '}');
    if (i >= 0) s = s.slice(0, i) + String(vals[k]) + s.slice(i + 3);
  });
  return s;
}
function ttsVoices(lang) {
  const synth = window.speechSynthesis;
  const all = synth && synth.getVoices ? synth.getVoices() || [] : [];
  const pre = String(lang || ttsLang()).slice(0, 2).toLowerCase();
  return all.filter((v) => String(v.lang || '').replace(/_/g, '-').toLowerCase().indexOf(pre) === 0);
}
function ttsVoice(lang) {
  const vs = ttsVoices(lang);
  const want = lsGet('qdm_tts_voice');
  return vs.find((v) => want && v.name === want) || vs.find((v) => /hoaimy|hoài my|natural|online|google/i.test(v.name || '')) || vs[0] || null;
}
function speak(text) {
  const lang = ttsLang();
  const rate = ttsRate();
  if (IS_ANDROID) {
    androidBridge('tts', lang + '\x01' + rate + '\x01' + text);
    return;
  }
  const synth = window.speechSynthesis;
  if (!synth || typeof SpeechSynthesisUtterance === 'undefined') return;
  try {
    const u = new SpeechSynthesisUtterance(text);
    u.lang = lang;
    u.rate = rate;
    const v = ttsVoice(lang);
    if (v) u.voice = v;
    synth.speak(u);
  } catch (e) {
    /* no voice on this machine: the screen still shows the ticket */
  }
}
function qtyComma(q) {
  return qtyFmt(q);
}
// "Bàn 5. 2 Bò lúc lắc, ghi chú ít cay. Hủy 1 Trà đá."
function kdsSpeech(tk) {
  const lines = (tk.lines || []).map((l) => {
    const name = l.name + (l.size ? ' size ' + l.size : '');
    if (l.cancel) return ttsPhrase('cancel') + ' ' + qtyComma(l.qty) + ' ' + name;
    if (l.edit) return ttsPhrase('edit') + ' ' + name + (l.note ? ': ' + l.note : '');
    return qtyComma(l.qty) + ' ' + name + (l.note ? ', ' + ttsPhrase('note') + ' ' + l.note : '');
  });
  return (tk.table || ttsPhrase('away')) + '. ' + lines.join('. ') + '.';
}
// The ring of a new ticket: two rising tones.
function kdsRing() {
  const ctx = newAudio();
  if (!ctx) return;
  [
    [880, 0],
    [1320, 0.18],
  ].forEach((x) => {
    const t = ctx.currentTime + x[1];
    const osc = ctx.createOscillator();
    const g = ctx.createGain();
    osc.type = 'sine';
    osc.frequency.value = x[0];
    g.gain.setValueAtTime(0.0001, t);
    g.gain.exponentialRampToValueAtTime(0.5, t + 0.02);
    g.gain.exponentialRampToValueAtTime(0.0001, t + 0.35);
    osc.connect(g);
    g.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + 0.4);
  });
  setTimeout(() => ctx.close && ctx.close(), 1000);
}
function kdsAnnounce(list) {
  if (!list.length) return;
  const o = kdsOpt();
  if (o.beep) kdsRing();
  if (!o.read) return;
  const say = () =>
    list.forEach((tk) => {
      const text = kdsSpeech(tk);
      speak(text);
      if (o.twice) speak(text);
    });
  if (o.beep) setTimeout(say, 650);
  else say();
}

// --- polling and posting ---
function kdsTake(r, post) {
  if (!r || r.same) return false;
  const first = KDS.tickets === null;
  KDS.v = r.v || 0;
  KDS.tickets = Array.isArray(r.tickets) ? r.tickets : [];
  const now = toDate(r.now);
  if (now) KDS.skew = Date.now() - now.getTime();
  const st = kdsOpt().st;
  const fresh = [];
  KDS.tickets.forEach((tk) => {
    if (!first && !post && !KDS.seen[tk.id] && !tk.done && (st === 'all' || tk.station === st)) fresh.push(tk);
    KDS.seen[tk.id] = true;
  });
  KDS.fresh = {};
  fresh.forEach((tk) => (KDS.fresh[tk.id] = true));
  kdsAnnounce(fresh);
  return true;
}
async function kdsPoll() {
  if (KDS.busy) return;
  KDS.busy = true;
  try {
    const r = await api('/api/kds?v=' + KDS.v);
    const had = KDS.err;
    KDS.err = '';
    if (kdsTake(r, false) || had) kdsDraw();
  } catch (e) {
    KDS.err = errText(e);
    kdsDraw();
  } finally {
    KDS.busy = false;
  }
}
async function kdsPost(op, id, idx) {
  try {
    kdsTake(await api('/api/kds', { op: op, id: id, idx: idx || 0 }), true);
    kdsDraw();
  } catch (e) {
    toast(errText(e), true);
  }
}
function kdsStop() {
  clearInterval(KDS.timer);
  clearInterval(KDS.ageTimer);
  KDS.timer = KDS.ageTimer = 0;
}
function kdsStart() {
  if (KDS.timer) return;
  KDS.timer = setInterval(() => {
    if (view !== 'kds' || !TOKEN) return kdsStop();
    kdsPoll();
  }, 2000);
  KDS.ageTimer = setInterval(() => view === 'kds' && kdsDraw(), 15000);
  kdsPoll();
}

// --- the screen ---
function renderKds(main) {
  if (!main.querySelector('#kds')) {
    main.innerHTML = '<div class="kds" id="kds"></div>';
  }
  kdsStart();
  kdsDraw();
}
function kdsAge(tk) {
  const t = toDate(tk.time);
  return t ? Math.max(0, Math.floor((Date.now() - KDS.skew - t.getTime()) / 60000)) : 0;
}
function kdsCardHTML(tk, many) {
  const o = kdsOpt();
  const age = kdsAge(tk);
  const cls = tk.done ? 'done' : age >= o.late ? 'late' : age >= o.warn ? 'warn' : '';
  let h = '<div class="kcard ' + cls + (KDS.fresh[tk.id] ? ' fresh' : '') + '" data-k="' + tk.id + '">';
  h += '<div class="kh"><b>' + (tk.table ? nameHTML(tk.table) : '<span>Mang về</span>') + '</b>';
  if (!tk.done) h += '<span class="kage">' + age + "'</span>";
  h += '</div><div class="ksub">' + fmtHM(tk.time);
  if (tk.area) h += ' · ' + nameHTML(tk.area);
  if (many) h += ' · ' + nameHTML(kName(tk.station));
  if (tk.staff) h += ' · ' + nameHTML(tk.staff);
  h += '</div>';
  if (tk.note) h += '<div class="knote">📌 ' + nameHTML(tk.note) + '</div>';
  h += '<div class="klines">';
  (tk.lines || []).forEach((l, i) => {
    h += '<button type="button" class="kline' + (l.done ? ' ticked' : '') + (l.cancel ? ' cancel' : '') + '" data-idx="' + i + '"' + (tk.done ? ' disabled' : '') + '>';
    h += '<b class="kq">' + (l.cancel ? '-' : '') + qtyFmt(l.qty) + '</b> <span data-notr>' + esc(l.name) + (l.size ? ' (' + esc(l.size) + ')' : '') + '</span>';
    if (l.cancel) h += ' <span class="tag red">HỦY</span>';
    if (l.edit) h += ' <span class="tag">SỬA GHI CHÚ</span>';
    if (l.note) h += '<small class="kln">📝 ' + nameHTML(l.note) + '</small>';
    h += '</button>';
  });
  h += '</div><div class="kbtns">';
  if (tk.done) {
    h += '<small><span>Xong</span> ' + fmtHM(tk.doneAt) + ' · ' + nameHTML(tk.doneBy || '') + '</small>';
    h += '<button type="button" class="btn sm" data-undo>↺ Trả lại</button>';
  } else {
    h += '<button type="button" class="btn sm" data-say>🗣</button><button type="button" class="btn primary" data-done>✓ Xong</button>';
  }
  return h + '</div></div>';
}
// Redraws the screen. Cards are kept by ticket and replaced only when their text changed, so a
// poll that changed one ticket of hundreds costs one card, not the whole screen.
function kdsDraw() {
  const box = document.getElementById('kds');
  if (!box || view !== 'kds') return;
  if (!box.querySelector('#kds-body')) {
    box.innerHTML = '<div id="kds-head"></div><div id="kds-body"></div><div id="kds-foot"></div>';
    KDS.cards = {};
  }
  const o = kdsOpt();
  const stations = kdsStations();
  const all = KDS.tickets || [];
  const mine = all.filter((tk) => o.st === 'all' || tk.station === o.st);
  const open = mine.filter((tk) => !tk.done).sort((a, b) => (toDate(a.time) || 0) - (toDate(b.time) || 0));
  const done = mine
    .filter((tk) => tk.done)
    .sort((a, b) => (toDate(b.doneAt) || 0) - (toDate(a.doneAt) || 0))
    .slice(0, 40);
  const openOf = (id) => all.filter((tk) => !tk.done && (id === 'all' || tk.station === id)).length;
  let h = '<div class="row wrap khead">';
  h += '<button type="button" class="chip' + (o.st === 'all' ? ' on' : '') + '" data-st="all"><span>Tất cả</span> (' + openOf('all') + ')</button>';
  stations.forEach((k) => (h += '<button type="button" class="chip' + (o.st === k.id ? ' on' : '') + '" data-st="' + esc(k.id) + '"><span data-notr>' + esc(k.name) + '</span> (' + openOf(k.id) + ')</button>'));
  h += '<span class="grow"></span>';
  h += '<button type="button" class="btn sm" id="kds-tab">' + (KDS.tab === 'open' ? '✓ Đã xong' : '← Phiếu chờ') + '</button>';
  h += '<button type="button" class="btn sm" id="kds-set" aria-label="Cài đặt màn hình bếp">⚙</button>';
  h += '<button type="button" class="btn sm" id="kds-full" aria-label="Toàn màn hình">🔳</button></div>';
  if (KDS.err) h += '<p class="kerr">⚠ ' + nameHTML(KDS.err) + '</p>';
  if (kdsSetHTML(box.querySelector('#kds-head'), h)) kdsBindHead(box);
  const many = stations.length > 1;
  const st = stations.find((k) => k.id === o.st);
  const body = box.querySelector('#kds-body');
  let empty = '';
  if (KDS.tickets === null) empty = '<p class="muted kempty">Đang tải...</p>';
  else if (KDS.tab === 'open' && !open.length) {
    empty = '<div class="kempty"><h3><span>✓ Không còn món chờ làm</span>' + (st ? ' <span>ở</span> ' + nameHTML(st.name) : '') + '</h3>';
    empty += '<p class="muted">' + (o.read ? 'Món mới gửi bếp sẽ hiện ở đây và được đọc to' : 'Món mới gửi bếp sẽ hiện ở đây') + '</p></div>';
  } else if (KDS.tab !== 'open' && !done.length) empty = '<p class="muted kempty">Chưa có phiếu nào làm xong.</p>';
  if (empty) {
    kdsSetHTML(body, empty);
    KDS.cards = {};
  } else kdsCards(body, KDS.tab === 'open' ? open : done, many);
  const sound = (o.beep || o.read) && !KDS.touched && !IS_ANDROID;
  if (kdsSetHTML(box.querySelector('#kds-foot'), sound ? '<button type="button" class="ksound" id="kds-sound">🔊 <span>Chạm để bật âm thanh</span></button>' : '')) kdsBindFoot(box);
  KDS.fresh = {};
}
// Sets an element's HTML only when it differs from what it holds; true when it changed.
function kdsSetHTML(el, html) {
  if (el.kdsHTML === html) return false;
  el.innerHTML = html;
  el.kdsHTML = html;
  return true;
}
// The cards in order: a card whose text is unchanged keeps its element, others are drawn anew.
function kdsCards(body, list, many) {
  let wrap = body.firstElementChild;
  if (!wrap || !wrap.classList.contains('kcards') || body.kdsHTML !== null) {
    body.innerHTML = '<div class="kcards"></div>';
    body.kdsHTML = null;
    wrap = body.firstElementChild;
    KDS.cards = {};
  }
  const old = KDS.cards || {};
  const next = {};
  let prev = null;
  list.forEach((tk) => {
    const html = kdsCardHTML(tk, many);
    let c = old[tk.id];
    if (!c || c.html !== html) {
      const t = document.createElement('div');
      t.innerHTML = html;
      const el = t.firstElementChild;
      kdsBindCard(el, tk.id);
      // In the old card's place, so the cards after it need not move.
      if (c && c.el.parentNode === wrap) wrap.replaceChild(el, c.el);
      c = { html: html, el: el };
    }
    next[tk.id] = c;
    const at = prev ? prev.nextSibling : wrap.firstChild;
    if (at !== c.el) wrap.insertBefore(c.el, at);
    prev = c.el;
  });
  // What is left after the last card placed are cards gone or drawn anew.
  for (let n = prev ? prev.nextSibling : wrap.firstChild; n; n = prev ? prev.nextSibling : wrap.firstChild) wrap.removeChild(n);
  KDS.cards = next;
}
function kdsBindHead(box) {
  box.querySelectorAll('[data-st]').forEach((b) => (b.onclick = () => (kdsSetOpt({ st: b.getAttribute('data-st') }), kdsDraw())));
  const on = (id, f) => {
    const el = box.querySelector('#' + id);
    if (el) el.onclick = f;
  };
  on('kds-tab', () => ((KDS.tab = KDS.tab === 'open' ? 'done' : 'open'), kdsDraw()));
  on('kds-set', () => kdsSettings());
  on('kds-full', () => kdsFullToggle());
}
function kdsBindFoot(box) {
  const el = box.querySelector('#kds-sound');
  if (!el) return;
  el.onclick = () => {
    KDS.touched = true;
    kdsRing();
    speak('');
    kdsDraw();
  };
}
function kdsBindCard(card, id) {
  card.querySelectorAll('.kline[data-idx]').forEach((b) => (b.onclick = () => kdsPost('line', id, +b.getAttribute('data-idx'))));
  const q = (sel, f) => card.querySelector(sel) && (card.querySelector(sel).onclick = f);
  q('[data-done]', () => kdsPost('done', id));
  q('[data-undo]', () => kdsPost('undo', id));
  q('[data-say]', () => {
    const tk = (KDS.tickets || []).find((x) => x.id === id);
    if (tk) speak(kdsSpeech(tk));
  });
}
function kdsFullToggle() {
  try {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen();
  } catch (e) {
    /* the browser refuses full screen: the page stays as it is */
  }
}

function kdsSettings() {
  const o = kdsOpt();
  const chk = (id, on, label) => '<label class="chk"><input type="checkbox" id="' + id + '"' + (on ? ' checked' : '') + '> <span>' + label + '</span></label>';
  const body =
    chk('ko-beep', o.beep, 'Chuông khi có món mới') +
    chk('ko-read', o.read, 'Đọc to món mới') +
    chk('ko-twice', o.twice, 'Đọc 2 lần') +
    '<label class="f"><span>Chuyển vàng sau (phút)</span><input id="ko-warn" type="number" min="1" value="' + o.warn + '"></label>' +
    '<label class="f"><span>Chuyển đỏ sau (phút)</span><input id="ko-late" type="number" min="2" value="' + o.late + '"></label>' +
    chk('ko-kds', kdsChosen(), 'Máy này là màn hình bếp: mở thẳng màn hình bếp, toàn màn hình khi khởi động') +
    '<div class="row wrap"><button type="button" class="btn sm" id="ko-test">🗣 Đọc thử</button><button type="button" class="btn sm" id="ko-voice">Giọng đọc</button></div>';
  const m = modal('Cài đặt màn hình bếp', body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="ko-ok">Lưu</button>');
  const v = (id) => m.el.querySelector('#' + id);
  v('ko-test').onclick = () => speak(ttsPhrase('test'));
  v('ko-voice').onclick = () => voiceModal();
  v('ko-ok').onclick = () => {
    const warn = Math.max(1, Math.round(Number(v('ko-warn').value) || 10));
    const late = Math.max(2, Math.round(Number(v('ko-late').value) || 20));
    kdsSetOpt({ beep: v('ko-beep').checked, read: v('ko-read').checked, twice: v('ko-twice').checked, warn: warn, late: late });
    lsSet('qdm_kds', v('ko-kds').checked ? '1' : '');
    m.close();
    kdsDraw();
  };
}

function voiceModal() {
  const lang = ttsLang();
  const rate = ttsRate();
  const body =
    '<label class="f"><span>Ngôn ngữ đọc</span><select id="vo-lang">' +
    TTS_LANGS.map((l) => '<option value="' + l[0] + '"' + (l[0] === lang ? ' selected' : '') + ' data-notr>' + esc(l[1]) + '</option>').join('') +
    '</select></label><label class="f"><span>Giọng</span><select id="vo-voice"></select></label><p class="warn" id="vo-none" hidden>Trình duyệt này chưa có giọng đọc cho ngôn ngữ đã chọn.</p>' +
    '<div class="row wrap" id="vo-rates">' + TTS_RATES.map((r) => '<button type="button" class="chip' + (r[0] === rate ? ' on' : '') + '" data-rate="' + r[0] + '">' + r[1] + '</button>').join('') + '</div>' +
    '<button type="button" class="btn sm" id="vo-test">🗣 Đọc thử</button>';
  const m = modal('Giọng đọc của máy này', body, '<button type="button" class="btn" data-close>Thoát</button><button type="button" class="btn primary" id="vo-ok">Lưu</button>');
  const sel = m.el.querySelector('#vo-lang');
  const vsel = m.el.querySelector('#vo-voice');
  let r = rate;
  const fill = () => {
    const vs = ttsVoices(sel.value);
    const want = lsGet('qdm_tts_voice');
    vsel.innerHTML = '<option value="">Tự động</option>' + vs.map((x) => '<option value="' + esc(x.name) + '"' + (x.name === want ? ' selected' : '') + ' data-notr>' + esc(x.name) + '</option>').join('');
    m.el.querySelector('#vo-none').hidden = vs.length > 0;
  };
  sel.onchange = fill;
  fill();
  m.el.querySelectorAll('[data-rate]').forEach(
    (b) =>
      (b.onclick = () => {
        r = +b.getAttribute('data-rate');
        m.el.querySelectorAll('[data-rate]').forEach((x) => x.classList.toggle('on', x === b));
      })
  );
  const save = () => {
    lsSet('qdm_tts_lang', sel.value);
    lsSet('qdm_tts_voice', vsel.value);
    lsSet('qdm_tts_rate', String(r));
  };
  m.el.querySelector('#vo-test').onclick = () => {
    save();
    speak(ttsPhrase('test'));
  };
  m.el.querySelector('#vo-ok').onclick = () => {
    save();
    m.close();
  };
}
