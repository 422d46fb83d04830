// The shops' Android 7 terminals run Chrome 51. esbuild lowers the syntax of each script to that
// level but adds no polyfills, so: every twin must parse as ES2015, and neither the twins nor
// the pages may use a built-in or a regular-expression feature that Chrome 51 lacks, unless
// compat.js fills it in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as acorn from 'acorn';
import { TWINS, WEB } from './harness.mjs';

// Built-ins newer than Chrome 51, with the version that brought them.
const NEWER = [
  ['Object.entries', 54], ['Object.values', 54], ['Object.getOwnPropertyDescriptors', 54],
  ['Object.fromEntries', 73], ['Object.hasOwn', 93], ['Object.groupBy', 117],
  ['.padStart', 57], ['.padEnd', 57], ['.trimStart', 66], ['.trimEnd', 66], ['.matchAll', 73],
  ['.replaceAll', 85], ['.at', 92], ['.flatMap', 69], ['.flat', 69], ['.findLast', 97],
  ['.findLastIndex', 97], ['.toSorted', 110], ['.toReversed', 110], ['.toSpliced', 110], ['.finally', 63],
  ['Promise.allSettled', 76], ['Promise.any', 85], ['Promise.withResolvers', 119], ['Array.fromAsync', 121],
  ['globalThis', 71], ['structuredClone', 98], ['queueMicrotask', 71], ['AbortController', 66],
  ['ResizeObserver', 64], ['BigInt', 67], ['WeakRef', 84], ['FinalizationRegistry', 84],
  ['.replaceChildren', 86], ['.replaceWith', 54], ['.prepend', 54], ['.toggleAttribute', 69],
  ['Intl.PluralRules', 63], ['Intl.RelativeTimeFormat', 71], ['Intl.ListFormat', 72], ['Intl.Segmenter', 87],
  ['navigator.clipboard', 66], ['Symbol.asyncIterator', 63], ['.roundRect', 99], ['OffscreenCanvas', 69],
  ['PointerEvent', 55], ['.setPointerCapture', 55], ['.releasePointerCapture', 55], ['.onpointerdown', 55],
  ['.onpointermove', 55], ['.onpointerup', 55],
];
// Event names of the same kind: a listener for them never fires on Chrome 51.
const NEWER_EVENTS = [['pointerdown', 55], ['pointermove', 55], ['pointerup', 55], ['pointercancel', 55]];

// What compat.js fills in: the names it passes to its fill(obj, 'name', …) helper.
function provided() {
  const src = fs.readFileSync(path.join(WEB, 'compat.js'), 'utf8');
  const out = new Set();
  for (const m of src.matchAll(/fill\(\s*([\w.]+)\s*,\s*'(\w+)'/g)) {
    out.add(m[1] + '.' + m[2]);
    out.add('.' + m[2]);
  }
  return out;
}

function scripts() {
  return fs.readdirSync(WEB).filter((f) => f.endsWith('.js') && !f.endsWith('.c.js'));
}

function twinOf(f) {
  return path.join(TWINS, f.replace(/\.js$/, '.c.js'));
}

// Regular-expression features Chrome 51 lacks: the s, d and v flags, named groups,
// look-behind and Unicode property escapes. (The u and y flags came with Chrome 50 and 49.)
function regexFaults(pattern, flags) {
  const out = [];
  for (const f of flags) if (!'gimuy'.includes(f)) out.push('the ' + f + ' flag');
  if (/\(\?<[^=!]/.test(pattern)) out.push('a named group');
  if (/\(\?<[=!]/.test(pattern)) out.push('a look-behind');
  if (/\\k</.test(pattern)) out.push('a named back-reference');
  if (/\\[pP]\{/.test(pattern)) out.push('a Unicode property escape');
  return out;
}

function walk(node, visit) {
  if (!node || typeof node.type !== 'string') return;
  visit(node);
  for (const k in node) {
    const v = node[k];
    if (Array.isArray(v)) v.forEach((c) => walk(c, visit));
    else if (v && typeof v.type === 'string') walk(v, visit);
  }
}

function memberName(n) {
  if (n.type === 'Identifier') return n.name;
  if (n.type === 'MemberExpression' && !n.computed) {
    const o = memberName(n.object);
    return (o === null ? '' : o) + '.' + n.property.name;
  }
  if (n.type === 'MemberExpression') return memberName(n.object) === null ? null : memberName(n.object) + '[]';
  return null;
}

// Faults of one program: newer built-ins it names and regular expressions Chrome 51 cannot run,
// both as literals and as RegExp calls with literal texts (esbuild turns literals it cannot lower
// into such calls).
function lint(code, fill) {
  const faults = [];
  const ast = acorn.parse(code, { ecmaVersion: 'latest', sourceType: 'script', locations: true });
  const at = (n) => ' (line ' + n.loc.start.line + ')';
  walk(ast, (n) => {
    if (n.type === 'Literal' && typeof n.value === 'string') {
      for (const [ev, ver] of NEWER_EVENTS) if (n.value === ev) faults.push('the ' + ev + ' event (Chrome ' + ver + ')' + at(n));
    }
    if (n.type === 'Literal' && n.regex) {
      for (const f of regexFaults(n.regex.pattern, n.regex.flags)) faults.push(f + ' in /' + n.regex.pattern + '/' + n.regex.flags + at(n));
    }
    if ((n.type === 'NewExpression' || n.type === 'CallExpression') && n.callee.type === 'Identifier' && n.callee.name === 'RegExp') {
      const [p, f] = n.arguments;
      const pat = p && p.type === 'Literal' && typeof p.value === 'string' ? p.value : '';
      const flags = f && f.type === 'Literal' && typeof f.value === 'string' ? f.value : '';
      for (const x of regexFaults(pat, flags)) faults.push(x + ' in RegExp(' + JSON.stringify(pat) + ', ' + JSON.stringify(flags) + ')' + at(n));
    }
    let name = null;
    if (n.type === 'MemberExpression' && !n.computed) name = memberName(n);
    else if (n.type === 'Identifier') name = n.name;
    if (!name) return;
    for (const [api, ver] of NEWER) {
      const hit = api.startsWith('.') ? n.type === 'MemberExpression' && name.endsWith(api) : name === api || name.startsWith(api + '.');
      if (!hit || fill.has(api) || (api.startsWith('.') && fill.has(name))) continue;
      // An assignment target like `obj.description = …` or a key of one's own object is not a use of the built-in.
      faults.push(api.replace(/^\./, '') + ' (Chrome ' + ver + ')' + at(n));
    }
  });
  return faults;
}

test('every script has a twin that parses as ES2015 scripts do', () => {
  const list = scripts();
  assert.ok(list.includes('app.js') && list.includes('i18n.js') && list.includes('compat.js'));
  for (const f of list) {
    const twin = twinOf(f);
    assert.ok(fs.existsSync(twin), 'no twin for ' + f + ' in ' + TWINS);
    assert.ok(fs.statSync(twin).mtimeMs >= fs.statSync(path.join(WEB, f)).mtimeMs - 2000, f + ': its twin is older than the script');
    const code = fs.readFileSync(twin, 'utf8');
    assert.doesNotThrow(() => acorn.parse(code, { ecmaVersion: 2015, sourceType: 'script' }), (e) => {
      throw new Error(path.basename(twin) + ' is not ES2015: ' + e.message);
    });
  }
});

test('the twins use no built-in or regular-expression feature newer than Chrome 51', () => {
  const fill = provided();
  assert.ok(fill.has('Object.getOwnPropertyDescriptors'), 'compat.js fills what the object-spread helper needs');
  const faults = [];
  for (const f of scripts()) for (const x of lint(fs.readFileSync(twinOf(f), 'utf8'), fill)) faults.push(f + ': ' + x);
  assert.deepEqual(faults, []);
});

test('the lint finds what Chrome 51 lacks', () => {
  const fill = new Set(['Object.getOwnPropertyDescriptors', '.getOwnPropertyDescriptors']);
  const cases = [
    ['Object.entries(o)', /Object\.entries/],
    ['Object.values(o).length', /Object\.values/],
    ["'5'.padStart(2, '0')", /padStart/],
    ['p.then(a).finally(b)', /finally/],
    ['[1, [2]].flat()', /flat/],
    ['globalThis.x = 1', /globalThis/],
    ['/a.b/s.test(x)', /the s flag/],
    ['/(?<year>\\d{4})/.exec(x)', /named group/],
    ['/(?<=a)b/.test(x)', /look-behind/],
    ['new RegExp("\\\\p{L}", "u")', /property escape/],
    ['new RegExp("a.b", "s")', /the s flag/],
    ['g.roundRect(0, 0, 10, 10, 4)', /roundRect \(Chrome 99\)/],
    ['new OffscreenCanvas(10, 10)', /OffscreenCanvas \(Chrome 69\)/],
    ["el.addEventListener('pointerdown', f)", /pointerdown event \(Chrome 55\)/],
    ['el.setPointerCapture(e.pointerId)', /setPointerCapture/],
    ['el.onpointermove = f', /onpointermove/],
  ];
  for (const [code, want] of cases) assert.match(lint(code, fill).join('; '), want, code);
  const clean = [
    '[1, 2].includes(1)',
    "'ab'.includes('a')",
    "el.addEventListener('touchstart', f)",
    "el.addEventListener('mousedown', f)",
    'Object.assign({}, o)',
    'Object.getOwnPropertyDescriptors(o)',
    '/\\d+/gu.test(x)',
    'Array.from(s).some((c) => c)',
    'new URLSearchParams(location.search)',
  ];
  for (const code of clean) assert.deepEqual(lint(code, fill), [], code);
});

test('the start page loads the sales twins in the order the wrappers need, and names the back office\'s for later', () => {
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const srcs = [...html.matchAll(/<script src="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(srcs, [
    'compat.c.js?v=4.4.1', 'qr.c.js?v=4.4.1', 'i18n.c.js?v=4.4.1', 'app.c.js?v=4.4.1', 'time.c.js?v=4.4.1', 'pos2.c.js?v=4.4.1',
    'kds.c.js?v=4.4.1', 'label.c.js?v=4.4.1', 'price.c.js?v=4.4.1', 'shift.c.js?v=4.4.1', 'pay.c.js?v=4.4.1', 'crm.c.js?v=4.4.1',
    'v42.c.js?v=4.4.1', 'spa.c.js?v=4.4.0', 'luong.c.js?v=4.4.0',
  ]);
  assert.match(html, /<link rel="stylesheet" href="style\.css\?v=4\.4\.1">/);
  // The head's compat script runs before the page draws; the rest after the roots exist.
  assert.ok(html.indexOf('compat.c.js') < html.indexOf('<body>'));
  for (const id of ['app', 'modal-root', 'toast']) assert.ok(html.indexOf('id="' + id + '"') < html.indexOf('qr.c.js'), id);
  // Every script of the till is either on the start page or among those loaded on first use.
  const later = JSON.parse(fs.readFileSync(path.join(WEB, 'app.js'), 'utf8').match(/var BACK_OFFICE = (\[[^\]]*\])/)[1].replace(/'/g, '"'));
  const named = srcs.map((s) => s.split('.')[0]).concat(later, ['khach']);
  const scripts = fs.readdirSync(WEB).filter((f) => f.endsWith('.js')).map((f) => f.slice(0, -3));
  assert.deepEqual(scripts.filter((n) => !named.includes(n)), []);
});

test('the icons and the logo the pages name are real images', () => {
  const png = (f, size) => {
    const b = fs.readFileSync(path.join(WEB, f));
    assert.equal(b.subarray(1, 4).toString(), 'PNG', f);
    if (size) assert.deepEqual([b.readUInt32BE(16), b.readUInt32BE(20)], [size, size], f);
  };
  png('icon-192.png', 192);
  png('icon-512.png', 512);
  png('icon-mark.png');
  png('logo.png');
  const ico = fs.readFileSync(path.join(WEB, 'favicon.ico'));
  assert.deepEqual([...ico.subarray(0, 4)], [0, 0, 1, 0], 'favicon.ico');
  const man = JSON.parse(fs.readFileSync(path.join(WEB, 'manifest.json'), 'utf8'));
  assert.deepEqual(man.icons.map((i) => [i.src, i.sizes]), [['icon-192.png', '192x192'], ['icon-512.png', '512x512']]);
  assert.equal(man.name, 'Phần mềm bán hàng FNB');
  assert.equal(man.short_name, 'Bán hàng FNB');
  assert.equal(man.start_url, '/');
  assert.equal(man.display, 'standalone');
});
