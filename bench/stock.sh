#!/usr/bin/env bash
# The stock report for the whole period and for one day, beside the stock-move listing of the
# whole period, on the large shop of the database benchmark: medians of 20 over HTTP, and the
# server's resident memory before and after the runs.
set -euo pipefail
BUILD=${1:-build/bench}
DATA=${BENCH_DIR:-$BUILD/benchdata}
N=${BENCH_STOCK_RUNS:-20}
[ -f "$DATA/original.json" ] || { echo "run bench/db.sh first (it generates the large shop)"; exit 1; }
WORK=$(mktemp -d)
PID=""
cleanup() { if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi; rm -rf "$WORK"; }
trap cleanup EXIT
cp "$DATA/original.json" "$WORK/dulieu.json"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$BUILD/brovi" -nowindow -server -data "$WORK" -port "$port" >/dev/null 2>&1 & PID=$!
for _ in $(seq 600); do curl -sf "http://127.0.0.1:$port/api/whoami" >/dev/null 2>&1 && break; sleep 0.1; done
out=$("$BUILD/bench/brovi_bench_stock" http "$port" "$PID" "$N")
echo "$out"
python3 - "$out" <<'PY'
import sys
p = sys.argv[1].split(); m = {p[i]: float(p[i + 1]) for i in range(0, len(p) - 1, 2)}
print(f"stock report, whole period  median {m['report_ms']:.1f} ms; {m['report_ms']/m['list_ms']:.2f} x the listing (goal <= 0.5)")
print(f"stock report, one day       median {m['day_ms']:.1f} ms")
print(f"stock moves, whole period   median {m['list_ms']:.1f} ms ({m['list_mb']:.0f} MB)")
print(f"resident memory after/before {m['rss_after_kb']/m['rss_before_kb']:.2f} ({m['rss_before_kb']/1024:.0f} MB -> {m['rss_after_kb']/1024:.0f} MB; goal <= 1.1)")
PY
