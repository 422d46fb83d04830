// Node's own JSON speed on the same file, for comparison.
const fs = require('fs');
const file = process.argv[2];
const text = fs.readFileSync(file, 'utf8');
let t = process.hrtime.bigint();
const value = JSON.parse(text);
const parse = Number(process.hrtime.bigint() - t) / 1e9;
t = process.hrtime.bigint();
const out = JSON.stringify(value, null, 1);
const stringify = Number(process.hrtime.bigint() - t) / 1e9;
console.log(`node_parse_s ${parse.toFixed(3)} node_stringify_s ${stringify.toFixed(3)}`);
