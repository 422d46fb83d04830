// Interface languages. Every text on screen is Vietnamese in the code; other languages are
// applied in the browser by looking each Vietnamese text up in the dictionaries lang/<code>.json,
// whose keys are the Vietnamese texts themselves ({0}, {1}, … stand for numbers and names).

var LANGS = [
  { code: 'vi', name: 'Tiếng Việt', flag: '🇻🇳' },
  { code: 'en', name: 'English', flag: '🇬🇧' },
  { code: 'zh', name: '简体中文', flag: '🇨🇳' },
  { code: 'ko', name: '한국어', flag: '🇰🇷' },
  { code: 'ja', name: '日本語', flag: '🇯🇵' },
];
var LANG = 'vi';

// Per language: dict (the dictionary), tpl (its templates), names (translated item and
// category names), cache (source text -> result), memo (core -> look-up), p (the fetch).
var I18N = {};
var I18N_CACHE_MAX = 20000;
var I18N_SEPS = [' · ', ' → ', ' - ', ' / ', ', ', ' | '];
var VN_MARKS = 'àáảãạăằắẳẵặâầấẩẫậèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ';
var VN_MARK_RE = new RegExp('[' + VN_MARKS + VN_MARKS.toUpperCase() + ']');
var LATIN_RE = /[A-Za-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u024F\u1E00-\u1EFF]/;
var NUM_RE = /\d(?:[\d.,:\/]*\d)?/g;
var SIZE_RE = /^(.+) \(([^()]{1,20})\)$/;
var I18N_SKIP = { SCRIPT: 1, STYLE: 1, TEXTAREA: 1, CODE: 1, PRE: 1, NOSCRIPT: 1 };
var I18N_ATTRS = ['placeholder', 'title', 'aria-label'];
var i18nDone = new WeakMap(); // text node -> the text it was last given; element -> {attr: text}
var i18nStarted = false;
var i18nNamesSig = '';

function langKnown(code) {
  return LANGS.some((l) => l.code === code);
}
function langInfo(code) {
  return LANGS.find((l) => l.code === code) || LANGS[0];
}
function langSaved() {
  try {
    const v = localStorage.getItem('qdm_lang');
    return v && langKnown(v) ? v : '';
  } catch (e) {
    return '';
  }
}
function langSave(code) {
  try {
    localStorage.setItem('qdm_lang', code);
  } catch (e) {
    /* storage unavailable: the choice lives for this page only */
  }
}

function i18nLang(code) {
  if (!I18N[code]) I18N[code] = { dict: null, tpl: [], names: Object.create(null), cache: new Map(), memo: new Map(), p: null };
  return I18N[code];
}
function i18nClear(L) {
  L.cache = new Map();
  L.memo = new Map();
}

function reEscape(s) {
  return s.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

// Templates: every key with place-holders becomes a pattern that matches a whole text, its
// literal parts taken literally and each place-holder a shortest non-empty match.
function buildTemplates(dict) {
  const out = [];
  for (const key in dict) {
    if (!Object.prototype.hasOwnProperty.call(dict, key) || key.indexOf('{') < 0) continue;
    const parts = key.split(/\{(\d+)\}/);
    if (parts.length < 3) continue;
    let src = '^';
    let litLen = 0;
    let longest = '';
    const idx = [];
    for (let i = 0; i < parts.length; i++) {
      if (i % 2 === 0) {
        src += reEscape(parts[i]);
        litLen += parts[i].length;
        if (parts[i].length > longest.length) longest = parts[i];
      } else {
        src += '([\\s\\S]+?)';
        idx.push(parts[i]);
      }
    }
    if (litLen < 2) continue;
    out.push({ re: new RegExp(src + '$'), idx: idx, val: String(dict[key]), len: litLen, lit: longest });
  }
  out.sort((a, b) => b.len - a.len);
  return out;
}

function setDict(code, dict) {
  const L = i18nLang(code);
  L.dict = dict && typeof dict === 'object' && !Array.isArray(dict) ? dict : {};
  L.tpl = buildTemplates(L.dict);
  i18nClear(L);
}

// Loads one dictionary (each code once per page); a failed fetch or bad JSON gives an empty one.
function loadLang(code) {
  if (!code || code === 'vi' || !langKnown(code)) return Promise.resolve();
  const L = i18nLang(code);
  if (!L.p) {
    L.p = fetch('lang/' + code + '.json?t=' + Date.now(), { cache: 'no-store' })
      .then((r) => (r.ok ? r.json() : {}))
      .catch(() => ({}))
      .then((d) => setDict(code, d));
  }
  return L.p;
}
function loadLangs(list) {
  const seen = {};
  return Promise.all((list || []).filter((c) => c && !seen[c] && (seen[c] = 1)).map(loadLang));
}

function initLang(code) {
  LANG = langKnown(code) ? code : 'vi';
  document.documentElement.setAttribute('lang', LANG);
  return loadLang(LANG).then(() => {
    if (LANG !== 'vi' || spaWordsOn()) startDomTr();
  });
}

// Translated item and category names, rebuilt when any name changes.
function setNames(items, cats) {
  const all = (items || []).concat(cats || []);
  const sig = JSON.stringify(all.map((x) => [x.name, x.names || null]));
  if (sig === i18nNamesSig) return;
  i18nNamesSig = sig;
  LANGS.forEach((l) => {
    if (l.code === 'vi') return;
    const L = i18nLang(l.code);
    L.names = Object.create(null);
    all.forEach((x) => {
      const t = x.names && x.names[l.code];
      if (x.name && t && String(t).trim()) L.names[x.name] = String(t).trim();
    });
    i18nClear(L);
  });
}

function spaWordsOn() {
  return typeof SPA_T !== 'undefined' && Array.isArray(SPA_T) && SPA_T.length > 0;
}
function spaWords(s) {
  if (!spaWordsOn()) return s;
  for (let i = 0; i < SPA_T.length; i++) {
    const p = SPA_T[i];
    if (p && p[0]) s = s.split(p[0]).join(p[1]);
  }
  return s;
}

function cpAt(s, i) {
  return s.codePointAt(i);
}
function isCJK(cp) {
  return (
    (cp >= 0x2e80 && cp <= 0xa4cf) ||
    (cp >= 0xac00 && cp <= 0xd7af) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xfe30 && cp <= 0xfe4f) ||
    (cp >= 0xff00 && cp <= 0xffef) ||
    (cp >= 0x20000 && cp <= 0x3ffff)
  );
}
// A character counts as kept text (not a symbol) when it is a letter (its upper and lower
// case differ), a digit, a CJK character, a double quote of any kind or "%".
function isWordChar(ch) {
  const cp = cpAt(ch, 0);
  if (ch.toLowerCase() !== ch.toUpperCase() || isCJK(cp)) return true;
  return (cp >= 48 && cp <= 57) || ch === '"' || ch === '“' || ch === '”' || ch === '%';
}

function fillPlaces(val, vals) {
  return val.replace(/\{(\d+)\}/g, (m, n) => (vals[n] !== undefined ? vals[n] : m));
}

// The look-up of one core text (no surrounding white space); null when no rule applies.
function look(code, core, depth) {
  const L = I18N[code];
  if (!L || !L.dict) return null;
  if (depth === 0 && L.memo.has(core)) return L.memo.get(core);
  const r = lookRules(code, L, core, depth);
  if (depth === 0) L.memo.set(core, r);
  return r;
}
function has(o, k) {
  return Object.prototype.hasOwnProperty.call(o, k);
}

function lookRules(code, L, core, depth) {
  if (!core) return null;
  if (L.names[core] !== undefined) return L.names[core];
  if (has(L.dict, core)) return String(L.dict[core]);
  if (!LATIN_RE.test(core) || depth > 4) return null;

  // Numbers become place-holders.
  const nums = [];
  const keyed = core.replace(NUM_RE, (m) => '{' + (nums.push(m) - 1) + '}');
  if (nums.length && has(L.dict, keyed)) return fillPlaces(String(L.dict[keyed]), nums);

  // Templates, longest literal text first.
  for (let i = 0; i < L.tpl.length; i++) {
    const t = L.tpl[i];
    if (t.lit && core.indexOf(t.lit) < 0) continue;
    const m = t.re.exec(core);
    if (!m) continue;
    const vals = {};
    for (let j = 0; j < t.idx.length; j++) {
      const part = m[j + 1];
      const pt = look(code, part, depth + 1);
      vals[t.idx[j]] = pt === null ? part : pt;
    }
    return fillPlaces(t.val, vals);
  }

  // A name with its size in brackets.
  const sm = SIZE_RE.exec(core);
  if (sm) {
    const n = look(code, sm[1], depth + 1);
    if (n !== null) return n + ' (' + sm[2] + ')';
  }

  // Leading and trailing symbols.
  const chars = Array.from(core);
  let a = 0;
  let b = chars.length;
  while (a < b && !isWordChar(chars[a])) a++;
  while (b > a && !isWordChar(chars[b - 1])) b--;
  if ((a > 0 || b < chars.length) && a < b) {
    const mid = look(code, chars.slice(a, b).join(''), depth + 1);
    if (mid !== null) return chars.slice(0, a).join('') + mid + chars.slice(b).join('');
  }

  const wide = code === 'zh' || code === 'ja';

  // Label and value.
  const c = core.indexOf(': ', 1);
  if (c > 0) {
    const label = core.slice(0, c);
    const value = core.slice(c + 2);
    let lt = look(code, label + ':', depth + 1);
    if (lt === null) lt = look(code, label, depth + 1);
    if (lt !== null) {
      const vt = look(code, value, depth + 1);
      const v = vt === null ? value : vt;
      if (!VN_MARK_RE.test(v)) return lt.replace(/\s*[:：]\s*$/, '') + (wide ? '：' : ': ') + v;
    }
  }

  // Joined parts.
  for (let s = 0; s < I18N_SEPS.length; s++) {
    const sep = I18N_SEPS[s];
    if (core.indexOf(sep) < 0) continue;
    const parts = core.split(sep);
    let found = 0;
    let bad = false;
    const out = parts.map((p) => {
      const q = p.trim();
      const t = q ? look(code, q, depth + 1) : null;
      if (t !== null) {
        found++;
        return t;
      }
      if (VN_MARK_RE.test(q)) bad = true;
      return q;
    });
    if (found && !bad) return out.join(sep === ', ' && wide ? '、' : sep);
  }
  return null;
}

// The translation of one text into a language (the page language by default).
function tr(text, code) {
  if (typeof text !== 'string') return text;
  const s = spaWords(text);
  const lc = code || LANG;
  if (lc === 'vi') return s;
  const L = I18N[lc];
  if (!L || !L.dict) return s;
  if (L.cache.has(s)) return L.cache.get(s);
  let out;
  const t = s.trim();
  if (t.indexOf('\n') >= 0) {
    out = s
      .split('\n')
      .map((line) => tr(line, lc))
      .join('\n');
  } else if (!t) {
    out = s;
  } else {
    const lead = s.slice(0, s.indexOf(t));
    const trail = s.slice(lead.length + t.length);
    const r = look(lc, t, 0);
    out = lead + (r === null ? t : r) + trail;
  }
  if (L.cache.size > I18N_CACHE_MAX) L.cache = new Map();
  L.cache.set(s, out);
  return out;
}

// True when a text needs no translation (no letter) or some rule translates it.
function trFound(text, code) {
  const s = spaWords(String(text));
  if (code === 'vi') return true;
  return s.split('\n').every((line) => {
    const t = line.trim();
    return !t || !LATIN_RE.test(t) || look(code, t, 0) !== null;
  });
}

function labelIn(code, label) {
  if (code === 'vi') return null;
  let t = look(code, spaWords(label) + ':', 0);
  if (t === null) t = look(code, spaWords(label), 0);
  return t === null ? null : t.replace(/\s*[:：]\s*$/, '');
}

// A text in one or two languages, for printing ("Tổng cộng / 합계").
function trBi(text, codes) {
  const cs = codes && codes.length ? codes : [LANG];
  if (cs.length < 2 || typeof text !== 'string') return tr(text, cs[0]);
  const a = cs[0];
  const b = cs[1];
  const c = text.indexOf(': ', 1);
  if (c > 0 && text.slice(c + 2).trim()) {
    const label = text.slice(0, c);
    const la = labelIn(a, label);
    const lb = labelIn(b, label);
    if (la !== null || lb !== null) {
      const A = la === null ? spaWords(label) : la;
      const B = lb === null ? spaWords(label) : lb;
      return A + (A !== B ? ' / ' + B : '') + ': ' + tr(text.slice(c + 2), a);
    }
  }
  const x = tr(text, a);
  const y = tr(text, b).trim();
  if (!text.trim() || !y || y === x.trim()) return x;
  const colon = /[:：]\s*$/;
  if (colon.test(x) && colon.test(y)) return x.replace(colon, '') + ' / ' + y.replace(colon, '') + ':';
  return x + ' / ' + y;
}

function i18nSkipped(node) {
  for (let el = node.nodeType === 1 ? node : node.parentNode; el && el.nodeType === 1; el = el.parentNode) {
    if (I18N_SKIP[el.tagName] || el.hasAttribute('data-notr') || el.isContentEditable) return true;
  }
  return false;
}

function trText(node) {
  const v = node.nodeValue;
  if (!v || i18nDone.get(node) === v || !v.trim()) return;
  if (i18nSkipped(node)) return;
  const t = tr(v);
  if (t !== v) node.nodeValue = t;
  i18nDone.set(node, t);
}

function trAttrs(el) {
  let done = i18nDone.get(el);
  const names = I18N_ATTRS.slice();
  if (el.tagName === 'INPUT' && /^(button|submit|reset)$/i.test(el.type)) names.push('value');
  for (let i = 0; i < names.length; i++) {
    const v = el.getAttribute(names[i]);
    if (!v || (done && done[names[i]] === v)) continue;
    if (!done) i18nDone.set(el, (done = {}));
    const t = tr(v);
    done[names[i]] = t;
    if (t !== v) el.setAttribute(names[i], t);
  }
}

// Translates a part of the page (an element and everything inside it, or one text node).
function trTree(root) {
  if (!root) return;
  if (root.nodeType === 3) {
    trText(root);
    return;
  }
  if (root.nodeType !== 1 || i18nSkipped(root)) return;
  trAttrs(root);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (n) =>
      n.nodeType === 1 && (I18N_SKIP[n.tagName] || n.hasAttribute('data-notr') || n.isContentEditable)
        ? NodeFilter.FILTER_REJECT
        : NodeFilter.FILTER_ACCEPT,
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === 3) trText(n);
    else trAttrs(n);
  }
}

// Translates the page and keeps translating what is added or changed (once per page).
function startDomTr() {
  if (i18nStarted) return;
  i18nStarted = true;
  trTree(document.body);
  if (document.title) document.title = tr(document.title);
  const mo = new MutationObserver((list) => {
    for (let i = 0; i < list.length; i++) {
      const m = list[i];
      if (m.type === 'childList') {
        for (let j = 0; j < m.addedNodes.length; j++) trTree(m.addedNodes[j]);
      } else if (m.type === 'characterData') {
        trText(m.target);
      } else if (m.type === 'attributes' && m.target.nodeType === 1 && !i18nSkipped(m.target)) {
        trAttrs(m.target);
      }
    }
  });
  mo.observe(document.documentElement, {
    childList: true,
    subtree: true,
    characterData: true,
    attributes: true,
    attributeFilter: I18N_ATTRS.concat(['value']),
  });
}

// A whole HTML document translated for printing, in the given languages.
function trHTML(html, codes) {
  const cs = codes && codes.length ? codes : [LANG];
  if (cs.length === 1 && cs[0] === 'vi' && !spaWordsOn()) return html;
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const walker = doc.createTreeWalker(doc.documentElement, NodeFilter.SHOW_TEXT, null);
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  nodes.forEach((n) => {
    if (!n.nodeValue.trim() || i18nSkipped(n)) return;
    n.nodeValue = trBi(n.nodeValue, cs);
  });
  return '<!DOCTYPE html>' + doc.documentElement.outerHTML;
}

// --- the language choice ---

function langModal() {
  const rows = LANGS.map(
    (l) =>
      '<button type="button" class="lang-row' + (l.code === LANG ? ' on' : '') + '" data-lang="' + l.code + '">' +
      '<span class="flag">' + l.flag + '</span> ' + l.name + (l.code === LANG ? ' <b>✓</b>' : '') + '</button>'
  );
  const m = modal('Chọn ngôn ngữ', '<div class="lang-list" data-notr>' + rows.join('') + '</div>', '', { noFocus: true });
  m.el.querySelectorAll('[data-lang]').forEach((b) => {
    b.onclick = () => langChoose(b.getAttribute('data-lang'));
  });
  return m;
}

// Stores the choice, lets the account keep it, then reloads the page in that language.
async function langChoose(code) {
  if (!langKnown(code)) return;
  if (code === LANG) {
    closeModals();
    return;
  }
  langSave(code);
  if (typeof TOKEN !== 'undefined' && TOKEN) {
    try {
      await api('/api/action', { type: 'user.lang', note: code, device: DEV });
    } catch (e) {
      /* the page language is stored in the browser in any case */
    }
  }
  location.reload();
}

function langSel(id, value, attrs) {
  return (
    '<select id="' + id + '" data-notr ' + (attrs || '') + '>' +
    LANGS.map((l) => '<option value="' + l.code + '"' + (l.code === value ? ' selected' : '') + '>' + l.flag + ' ' + l.name + '</option>').join('') +
    '</select>'
  );
}

var LANGDRAFT = null;

// The language card of the settings screen, drawn from the settings draft.
function langCardHTML(d) {
  LANGDRAFT = d;
  const shop = langKnown(d.lang) ? d.lang : 'vi';
  const bills = Array.isArray(d.billLangs) && d.billLangs.length ? d.billLangs.slice(0, 2) : [shop];
  const langs = Array.isArray(d.langs) ? d.langs : [];
  const two = bills.length === 2;
  let h = '<div class="card lang-card"><h3>🌐 Ngôn ngữ</h3>';
  h += '<label class="f"><span>Ngôn ngữ mặc định của quán</span>' + langSel('lg-shop', shop, 'onchange="langDraftChange()"') + '</label>';
  h += '<p class="note">Mỗi nhân viên tự chọn ngôn ngữ của mình bằng nút 🌐 trên thanh trên cùng (vd chủ quán dùng 한국어, phục vụ dùng Tiếng Việt).</p>';
  h += '<div class="f"><span>Tên món theo ngôn ngữ khác</span><div class="row wrap">';
  LANGS.slice(1).forEach((l) => {
    h += '<label class="chk" data-notr><input type="checkbox" class="lg-names" value="' + l.code + '"' + (langs.indexOf(l.code) >= 0 ? ' checked' : '') +
      ' onchange="langDraftChange()"> ' + l.flag + ' ' + l.name + '</label>';
  });
  h += '</div></div>';
  h += '<p class="note">Bật ngôn ngữ nào thì ở Thực đơn mỗi món / nhóm món có thêm ô nhập tên bằng ngôn ngữ đó. Nhân viên thấy tên món theo ngôn ngữ của mình; phiếu bếp, hóa đơn in tên theo ngôn ngữ in.</p>';
  h += '<div class="f"><b>Mẫu bill (hóa đơn, tạm tính)</b><div class="row wrap">';
  h += '<label class="chk"><input type="radio" name="lg-bill-n" value="1"' + (two ? '' : ' checked') + ' onchange="langDraftChange()"> 1 ngôn ngữ</label>';
  h += '<label class="chk"><input type="radio" name="lg-bill-n" value="2"' + (two ? ' checked' : '') + ' onchange="langDraftChange()"> 2 ngôn ngữ (song ngữ)</label>';
  h += '</div></div>';
  if (two) {
    h += '<label class="f"><span>Ngôn ngữ 1 / Ngôn ngữ 2</span><span class="row">' + langSel('lg-bill1', bills[0], 'onchange="langDraftChange()"') +
      ' / ' + langSel('lg-bill2', bills[1], 'onchange="langDraftChange()"') + '</span></label>';
    h += '<p class="note">Song ngữ: mỗi dòng in 2 thứ tiếng, vd "Tổng cộng / 합계", "Bò lúc lắc / 소고기 볶음". Bấm "Mẫu in" để xem trước.</p>';
  } else {
    h += '<label class="f"><span>Ngôn ngữ in</span>' + langSel('lg-bill1', bills[0], 'onchange="langDraftChange()"') + '</label>';
    h += '<p class="note">Phiếu bếp in theo ngôn ngữ chọn cho từng bếp ở thẻ Máy in & Bếp. Bấm "Mẫu in" để xem trước.</p>';
  }
  return h + '</div>';
}

// Reads the language card back into the draft, loads the languages it prints in and redraws.
function langDraftChange() {
  const d = LANGDRAFT;
  if (!d) return;
  const val = (id) => {
    const el = document.getElementById(id);
    return el ? el.value : '';
  };
  d.lang = val('lg-shop') || 'vi';
  d.langs = Array.from(document.querySelectorAll('.lg-names:checked')).map((x) => x.value);
  const nEl = document.querySelector('input[name="lg-bill-n"]:checked');
  const two = nEl && nEl.value === '2';
  const first = val('lg-bill1') || d.lang;
  let second = val('lg-bill2');
  if (two && (!second || second === first)) second = LANGS.map((l) => l.code).find((c) => c !== first);
  d.billLangs = two ? [first, second] : [first];
  const kitchens = (d.kitchens || []).map((k) => k.lang);
  loadLangs(d.billLangs.concat(kitchens)).then(() => render());
}

// Name fields of the item and category forms, one per language the shop enters names in.
function namesFields(names) {
  const langs = (S && S.settings && S.settings.langs) || [];
  return langs
    .filter((c) => c !== 'vi' && langKnown(c))
    .map((c) => {
      const l = langInfo(c);
      return '<label class="f"><span>Tên · <span data-notr>' + l.flag + ' ' + l.name + '</span></span>' +
        '<input class="nm-lang" data-lang="' + c + '" data-notr value="' + esc((names && names[c]) || '') + '"></label>';
    })
    .join('');
}
function readNames(root, names) {
  const out = Object.assign({}, names || {});
  (root || document).querySelectorAll('.nm-lang').forEach((el) => {
    out[el.getAttribute('data-lang')] = el.value.trim();
  });
  return out;
}
