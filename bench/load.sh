#!/usr/bin/env bash
# A busy shop on the large shop of the database benchmark and on the sample shop, one after the
# other: 20 pollers (a state poll every 200 ms each, ten times the browser's pace) and 2 tills
# (order.add three times, then order.pay, back to back) for 30 s; the p99 of polls and of
# actions on the large shop beside the sample shop's. A busy shop's file is rewritten every 20 s
# here (the quiet time of 5 s times four) instead of every minute, so each run holds a rewrite.
set -euo pipefail
BUILD=${1:-build/bench}
DATA=${BENCH_DIR:-$BUILD/benchdata}
SECONDS_EACH=${BENCH_LOAD_SECONDS:-30}
[ -f "$DATA/original.json" ] || { echo "run bench/db.sh first (it generates the large shop)"; exit 1; }
WORK=$(mktemp -d -p "$DATA")
PID=""
cleanup() { if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi; rm -rf "$WORK"; }
trap cleanup EXIT
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
mkdir -p "$WORK/large" "$WORK/sample"
cp "$DATA/original.json" "$WORK/large/dulieu.json"
busy() {
  local dir=$1 item p
  read -r item _ < <("$BUILD/bench/brovi_bench_action" prepare "$dir")
  p=$(port)
  BROVI_REWRITE_MS=${BROVI_REWRITE_MS:-5000} "$BUILD/brovi" -nowindow -server -data "$dir" -port "$p" >/dev/null 2>&1 & PID=$!
  for _ in $(seq 600); do curl -sf "http://127.0.0.1:$p/api/whoami" >/dev/null 2>&1 && break; sleep 0.1; done
  "$BUILD/bench/brovi_bench_load" http "$p" "$SECONDS_EACH" 20 2 200 "$item"
  kill "$PID"; wait "$PID" 2>/dev/null || true; PID=""
}
large=$(busy "$WORK/large")
sample=$(busy "$WORK/sample")
python3 - "$large" "$sample" <<'PY'
import sys
def parse(s):
    p = s.split(); return {p[i]: float(p[i + 1]) for i in range(0, len(p) - 1, 2)}
l, s = parse(sys.argv[1]), parse(sys.argv[2])
for k, name in (("poll", "poll  "), ("action", "action")):
    print(f"busy shop {name} p99 large {l[k+'_p99_ms']:.2f} ms, sample {s[k+'_p99_ms']:.2f} ms: {l[k+'_p99_ms']/s[k+'_p99_ms']:.2f} x  (goal <= 3; "
          f"medians {l[k+'_median_ms']:.2f} / {s[k+'_median_ms']:.2f} ms, {l[k+'_n']:.0f} / {s[k+'_n']:.0f} requests)")
PY
