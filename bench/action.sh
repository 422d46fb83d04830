#!/usr/bin/env bash
# One order.add and one full order.pay through "/api/action" on the large shop of the database
# benchmark, beside a bare save of the same database: median and 99th percentile of 200 runs.
set -euo pipefail
BUILD=${1:-build/bench}
DATA=${BENCH_DIR:-$BUILD/benchdata}
N=${BENCH_ACTIONS:-200}
[ -f "$DATA/original.json" ] || { echo "run bench/db.sh first (it generates the large shop)"; exit 1; }
WORK=$(mktemp -d)
PID=""
cleanup() { [ -n "$PID" ] && kill "$PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
cp "$DATA/original.json" "$WORK/dulieu.json"
items=$("$BUILD/bench/brovi_bench_action" prepare "$WORK")
saves=$("$BUILD/bench/brovi_bench_action" save "$WORK" "$N")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$BUILD/brovi" -nowindow -server -data "$WORK" -port "$port" >/dev/null 2>&1 & PID=$!
for _ in $(seq 300); do curl -sf "http://127.0.0.1:$port/api/whoami" >/dev/null 2>&1 && break; sleep 0.1; done
acts=$("$BUILD/bench/brovi_bench_action" http "$port" "$N" $items)
echo "$saves"; echo "$acts"
python3 - "$saves $acts" <<'PY'
import sys
p = sys.argv[1].split(); m = {p[i]: float(p[i + 1]) for i in range(0, len(p) - 1, 2)}
print(f"order.add  median {m['add_median_ms']:.1f} ms, p99 {m['add_p99_ms']:.1f} ms; {m['add_median_ms']/m['save_median_ms']:.2f} x bare save (goal <= 1.2)")
print(f"order.pay  median {m['pay_median_ms']:.1f} ms, p99 {m['pay_p99_ms']:.1f} ms; {m['pay_median_ms']/m['save_median_ms']:.2f} x bare save (goal <= 1.2)")
print(f"bare save  median {m['save_median_ms']:.1f} ms, p99 {m['save_p99_ms']:.1f} ms")
PY
