// The sentences the server can answer with, gathered from its C++ sources: what a refusal is
// thrown with (`throw Refusal(...)`), what a route fails with (`fail(res, status, ...)`), the
// named sentence constants, and the sentences handed to a helper that throws its parameter
// (`orderOf(app, id, "Bàn chưa có món")`). A sentence built with `+` gets a numbered place-holder
// for each part that is not text ("{0} đang có khách"), both sides of a `?:` count, and a part
// that is itself a sentence constant is filled in.
import fs from 'node:fs';
import path from 'node:path';

const FOLDERS = ['core', 'sales', 'host', 'customers', 'datatools', 'spa', 'zk'];
// Constants that are printed as they stand, never shown as a sentence: the test print's line
// of Vietnamese that shows whether the printer has the letters.
const PRINTED_AS_IS = new Set(['kTestLine']);
const VIET = /[ăâđêôơưàáạảãằắặẳẵầấậẩẫèéẹẻẽềếệểễìíịỉĩòóọỏõồốộổỗờớợởỡùúụủũừứựửữỳýỵỷỹ]/i;

function sources(root) {
  const out = [];
  for (const d of FOLDERS) {
    const dir = path.join(root, d);
    if (!fs.existsSync(dir)) continue;
    for (const f of fs.readdirSync(dir).sort())
      if (/\.(cpp|h)$/.test(f) && !/_test\.cpp$|_testing\.h$/.test(f)) out.push(path.join(dir, f));
  }
  return out;
}

const ESCAPES = { n: '\n', t: '\t', r: '\r', '"': '"', "'": "'", '\\': '\\', '?': '?', 0: '\0' };

// Tokens of a C++ text: {s: decoded string literal} or {t: identifier, number or punctuation}.
export function tokenize(src) {
  const toks = [];
  let i = 0;
  while (i < src.length) {
    const c = src[i];
    if (/\s/.test(c)) i++;
    else if (src.startsWith('//', i)) i = src.indexOf('\n', i) < 0 ? src.length : src.indexOf('\n', i);
    else if (src.startsWith('/*', i)) i = src.indexOf('*/', i + 2) + 2;
    else if (c === '#' && (i === 0 || src[i - 1] === '\n')) {
      while (i < src.length && src[i] !== '\n') i += src[i] === '\\' ? 2 : 1;
    } else if (/R"[^(\s]*\(/y.test(src.slice(i, i + 20)) || (src[i] === 'R' && src[i + 1] === '"')) {
      const open = src.indexOf('(', i);
      const delim = ')' + src.slice(i + 2, open) + '"';
      const end = src.indexOf(delim, open);
      toks.push({ s: src.slice(open + 1, end) });
      i = end + delim.length;
    } else if (c === '"') {
      let s = '';
      i++;
      while (src[i] !== '"') {
        if (src[i] === '\\') {
          s += ESCAPES[src[i + 1]] ?? src[i + 1];
          i += 2;
        } else s += src[i++];
      }
      i++;
      toks.push({ s });
    } else if (/[0-9]/.test(c)) {
      // A number, digit separators included (59'999'999'999LL).
      const m = /[0-9][0-9A-Za-z_.']*/y;
      m.lastIndex = i;
      const w = m.exec(src)[0];
      toks.push({ t: w });
      i += w.length;
    } else if (c === "'") {
      let end = src.indexOf("'", i + (src[i + 1] === '\\' ? 3 : 2));
      if (end < 0) end = src.length;
      toks.push({ t: src.slice(i, end + 1) });
      i = end + 1;
    } else if (/[A-Za-z_0-9]/.test(c)) {
      const m = /[A-Za-z_0-9.]+/y;
      m.lastIndex = i;
      const w = m.exec(src)[0];
      toks.push({ t: w });
      i += w.length;
    } else if (src.startsWith('::', i) || src.startsWith('->', i)) {
      toks.push({ t: src.slice(i, i + 2) });
      i += 2;
    } else toks.push({ t: src[i++] });
  }
  return toks;
}

const OPEN = { '(': ')', '[': ']', '{': '}' };

// The arguments of the call whose "(" is at toks[at]: lists of tokens, and the index after ")".
function callArgs(toks, at) {
  const args = [[]];
  let depth = 0;
  let i = at;
  for (; i < toks.length; i++) {
    const t = toks[i].t;
    if (t && OPEN[t]) {
      if (depth++ > 0) args[args.length - 1].push(toks[i]);
    } else if (t === ')' || t === ']' || t === '}') {
      if (--depth === 0) break;
      args[args.length - 1].push(toks[i]);
    } else if (t === ',' && depth === 1) args.push([]);
    else args[args.length - 1].push(toks[i]);
  }
  return { args, end: i + 1 };
}

// Splits tokens at a top-level operator.
function splitTop(toks, op) {
  const parts = [[]];
  let depth = 0;
  for (const tk of toks) {
    if (tk.t && OPEN[tk.t]) depth++;
    else if (tk.t === ')' || tk.t === ']' || tk.t === '}') depth--;
    if (depth === 0 && tk.t === op) parts.push([]);
    else parts[parts.length - 1].push(tk);
  }
  return parts;
}

// The texts an expression can give, with "\u0000" where a part is not known text; none when no
// part is text.
function texts(toks, consts) {
  const q = splitTop(toks, '?');
  if (q.length > 1) {
    const branches = splitTop(q.slice(1).flatMap((p, i) => (i ? [{ t: '?' }, ...p] : p)), ':');
    return branches.flatMap((b) => texts(b, consts));
  }
  let outs = [''];
  let known = false;
  for (const part of splitTop(toks, '+')) {
    let alts;
    if (part.length && part.every((tk) => tk.s !== undefined)) {
      alts = [part.map((tk) => tk.s).join('')];
      known = true;
    } else if (part.length === 1 && consts.has(part[0].t)) {
      alts = [consts.get(part[0].t)];
      known = true;
    } else if (part.length >= 4 && part[0].t === 'std' && part[2].t === 'string' && part[3].t === '(') {
      const inner = texts(callArgs(part, 3).args[0], consts);
      alts = inner.length ? inner : ['\u0000'];
      known ||= inner.length > 0;
    } else alts = ['\u0000'];
    outs = outs.flatMap((o) => alts.map((a) => o + a));
  }
  return known ? outs : [];
}

function numbered(s) {
  let n = 0;
  return s.replace(/\u0000/g, () => '{' + n++ + '}');
}

// Every sentence of the server's sources under `root`, each with the file it was found in.
export function serverSentences(root) {
  const found = serverSentencesIn(sources(root).map((f) => ({ f: path.relative(root, f), text: fs.readFileSync(f, 'utf8') })));
  return found;
}

// The sentences of source texts [{f: name, text}].
export function serverSentencesIn(list) {
  const files = list.map(({ f, text }) => ({ f, toks: tokenize(text) }));
  const consts = new Map();
  for (const { toks } of files)
    for (let i = 2; i < toks.length; i++)
      if (toks[i].s !== undefined && toks[i - 1].t === '=' && /^k[A-Z]/.test(toks[i - 2].t ?? '') && toks[i + 1]?.t === ';')
        consts.set(toks[i - 2].t, toks[i].s);

  const found = new Map();
  const take = (exprToks, f) => {
    for (const s of texts(exprToks, consts)) if (VIET.test(s) && !s.startsWith('⚠APPROVE|')) found.set(numbered(s), f);
  };
  for (const [name, s] of consts) if (VIET.test(s) && !PRINTED_AS_IS.has(name)) found.set(s, 'constant ' + name);

  // Parameters a helper throws: function name -> argument position.
  const throwers = new Map();
  for (const { f, toks } of files) {
    const thrown = new Set();
    for (let i = 0; i + 3 < toks.length; i++) {
      if (toks[i].t === 'Refusal' && toks[i + 1].t === '(') {
        const { args } = callArgs(toks, i + 1);
        take(args[0], f);
        if (args[0].length === 1 && args[0][0].t && !consts.has(args[0][0].t)) thrown.add(args[0][0].t);
      } else if (toks[i].t === 'fail' && toks[i + 1].t === '(' && toks[i - 1]?.t !== '::') {
        const { args } = callArgs(toks, i + 1);
        if (args.length >= 3) {
          take(args[2], f);
          if (args[2].length === 1 && args[2][0].t && !consts.has(args[2][0].t)) thrown.add(args[2][0].t);
        }
      }
    }
    // A definition "name(type param, ...) {" whose parameter is thrown.
    for (let i = 0; i + 1 < toks.length; i++) {
      if (!/^[A-Za-z_]\w*$/.test(toks[i].t ?? '') || toks[i + 1].t !== '(') continue;
      const { args, end } = callArgs(toks, i + 1);
      if (toks[end]?.t !== '{' && toks[end]?.t !== 'const') continue;
      args.forEach((a, pos) => {
        const last = a[a.length - 1]?.t;
        if (a.length >= 2 && thrown.has(last)) throwers.set(toks[i].t, pos);
      });
    }
  }
  for (const { f, toks } of files)
    for (let i = 0; i + 1 < toks.length; i++) {
      const pos = throwers.get(toks[i].t);
      if (pos === undefined || toks[i + 1].t !== '(') continue;
      const { args } = callArgs(toks, i + 1);
      if (args[pos]) take(args[pos], f);
    }
  return found;
}

if (process.argv[1] && import.meta.url === 'file://' + path.resolve(process.argv[1]))
  for (const [s, f] of serverSentences(process.argv[2] || '.')) console.log(f + '\t' + JSON.stringify(s));
