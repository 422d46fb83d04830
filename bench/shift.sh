#!/usr/bin/env bash
# The live totals of an open shift holding 5,000 invoices of the large shop: "/api/shift" over
# loopback beside a pass, in the same run, that decodes those invoices and sums their totals and
# tenders (medians of 200, interleaved).
set -euo pipefail
BUILD=${1:-build/bench}
DATA=${BENCH_DIR:-$BUILD/benchdata}
N=${BENCH_SHIFT_RUNS:-200}
[ -f "$DATA/original.json" ] || { echo "run bench/db.sh first (it generates the large shop)"; exit 1; }
WORK=$(mktemp -d -p "$DATA")
PID=""
cleanup() { if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi; rm -rf "$WORK"; }
trap cleanup EXIT
mkdir -p "$WORK/server" "$WORK/pass"
cp "$DATA/original.json" "$WORK/server/dulieu.json"
"$BUILD/bench/brovi_bench_shift" prepare "$WORK/server" 5000
cp "$WORK/server/dulieu.json" "$WORK/pass/dulieu.json"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$BUILD/brovi" -nowindow -server -data "$WORK/server" -port "$port" >/dev/null 2>&1 & PID=$!
for _ in $(seq 600); do curl -sf "http://127.0.0.1:$port/api/whoami" >/dev/null 2>&1 && break; sleep 0.1; done
out=$("$BUILD/bench/brovi_bench_shift" http "$port" "$WORK/pass" "$N")
python3 - "$out" <<'PY'
import sys
p = sys.argv[1].split(); m = {p[i]: float(p[i + 1]) for i in range(0, len(p) - 1, 2)}
print(f"/api/shift of an open shift with {m['invoices']:.0f} invoices median {m['shift_ms']:.2f} ms, "
      f"decoding and summing them {m['pass_ms']:.2f} ms: {m['shift_ms']/m['pass_ms']:.2f} x  (goal <= 1.5)")
PY
