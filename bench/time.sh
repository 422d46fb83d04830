#!/usr/bin/env bash
# Billing by time: the charge of a 12-hour stay beside a 1-hour one, and an order.add through
# "/api/action" in a karaoke shop of 40 rooms running for 6 hours (each with a combo and a change
# of rate, so every action prices the ended stays) beside the same shop with no open bill.
set -euo pipefail
BUILD=${1:-build/bench}
N=${BENCH_ACTIONS:-200}
WORK=$(mktemp -d)
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$WORK"; }
trap cleanup EXIT
calc=$("$BUILD/bench/brovi_bench_time" calc 2000)
ids=$("$BUILD/bench/brovi_bench_time" prepare "$WORK/busy" "$WORK/idle")
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
pa=$(free_port); pb=$(free_port)
"$BUILD/brovi" -nowindow -server -data "$WORK/busy" -port "$pa" >/dev/null 2>&1 & PIDS+=($!)
"$BUILD/brovi" -nowindow -server -data "$WORK/idle" -port "$pb" >/dev/null 2>&1 & PIDS+=($!)
for p in "$pa" "$pb"; do
  for _ in $(seq 300); do curl -sf "http://127.0.0.1:$p/api/whoami" >/dev/null 2>&1 && break; sleep 0.1; done
done
acts=$("$BUILD/bench/brovi_bench_time" http "$pa" "$pb" "$N" $ids)
echo "$calc"; echo "$acts"
python3 - "$calc $acts" <<'PY'
import sys
p = sys.argv[1].split(); m = {p[i]: float(p[i + 1]) for i in range(0, len(p) - 1, 2)}
print(f"calcTimed  12 h {m['long_median_us']:.1f} us, 1 h {m['short_median_us']:.1f} us; {m['long_median_us']/m['short_median_us']:.2f} x (goal <= 3)")
print(f"order.add  40 rooms open {m['busy_median_ms']:.2f} ms, none open {m['idle_median_ms']:.2f} ms; {m['busy_median_ms']/m['idle_median_ms']:.2f} x (goal <= 1.5)")
PY
