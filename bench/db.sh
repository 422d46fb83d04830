#!/usr/bin/env bash
# The shop database file on a large shop: save, load and memory, beside a plain write and Node. Each timing is the median of
# three runs, interleaved, each load in a fresh process.
set -euo pipefail
BUILD=${1:-build/bench}
DIR=${BENCH_DIR:-$BUILD/benchdata}
BIN="$BUILD/bench/brovi_bench_db"
mkdir -p "$DIR"
[ -f "$DIR/original.json" ] || { "$BIN" gen "$DIR"; cp "$DIR/dulieu.json" "$DIR/original.json"; }
out=$(mktemp)
for i in 1 2 3; do
  cp "$DIR/original.json" "$DIR/dulieu.json"
  "$BIN" load "$DIR" >>"$out"
  node --max-old-space-size=8192 bench/node_json.js "$DIR/dulieu.json" >>"$out"
  "$BIN" save "$DIR" >>"$out"
done
cp "$DIR/original.json" "$DIR/dulieu.json"
"$BIN" snap "$DIR" >>"$out"
cat "$out"
python3 - "$out" <<'PY'
import sys, statistics
rows = {}
for line in open(sys.argv[1]):
    p = line.split()
    for i in range(0, len(p) - 1, 2):
        rows.setdefault(p[i], []).append(float(p[i + 1]))
m = {k: statistics.median(v) for k, v in rows.items()}
size_kb = m['bytes'] / 1024
print(f"file size             {m['bytes']/1e6:.1f} MB")
print(f"save / plain write    {m['save_s']/m['plain_s']:.2f}  (goal <= 1.5; save {m['save_s']:.3f} s, plain write and fsync {m['plain_s']:.3f} s, first save after load {m['save_first_s']:.3f} s)")
print(f"load / node parse     {m['load_s']/m['node_parse_s']:.2f}  (goal <= 0.5; load {m['load_s']:.3f} s, node JSON.parse {m['node_parse_s']:.3f} s, node JSON.stringify {m['node_stringify_s']:.3f} s)")
print(f"memory after load     {(m['rss_kb']-m['base_kb'])/size_kb:.2f} x file  (goal <= 2)")
print(f"peak during load      {(m['peak_kb']-m['base_kb'])/size_kb:.2f} x file  (goal <= 3)")
print(f"rewrite snapshot      {m['snap_s']*1000:.0f} ms under the data lock (no goal; every poll and action waits for it)")
PY
rm -f "$out"
