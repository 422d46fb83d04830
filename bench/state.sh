#!/usr/bin/env bash
# The state poll under load: wrk on loopback with 32 connections against the shop server,
# beside a plain server that answers the same bytes as a constant.
set -euo pipefail
BUILD=${1:-build/bench}
source "$(dirname "$0")/wrk_lib.sh"

run_shop() {
  local name=$1 dir=$2
  local p; p=$(port)
  "$BUILD/brovi" -nowindow -server -data "$dir" -port "$p" >/dev/null 2>&1 & PIDS+=($!)
  wait_up "$p"
  local token
  token=$(curl -s -X POST -d '{"username":"admin","password":"pelto"}' "http://127.0.0.1:$p/api/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
  curl -s -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1" >/dev/null  # registers the device
  curl -s -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1" >"$WORK/full.json"
  local v; v=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$WORK/full.json")
  curl -s -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1&v=$v" >"$WORK/same.json"
  local cs cf; cs=$(port); cf=$(port)
  "$BUILD/bench/brovi_bench_state" const "$cs" "$WORK/same.json" & PIDS+=($!)
  "$BUILD/bench/brovi_bench_state" const "$cf" "$WORK/full.json" & PIDS+=($!)
  sleep 0.3
  local same full csame cfull
  same=$(rate -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1&v=$v")
  csame=$(rate "http://127.0.0.1:$cs/api/state")
  full=$(rate -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1")
  cfull=$(rate "http://127.0.0.1:$cf/api/state")
  python3 - "$name" "$(stat -c %s "$WORK/full.json")" "$same" "$csame" "$full" "$cfull" <<'PY'
import sys
name, size, same, csame, full, cfull = sys.argv[1], int(sys.argv[2]), *map(float, sys.argv[3:])
print(f"{name}: full state {size/1024:.0f} KB")
print(f"  unchanged poll {same:9.0f} req/s, constant server {csame:9.0f} req/s, ratio {same/csame:.2f}  (goal >= 0.8)")
print(f"  full state     {full:9.0f} req/s, constant server {cfull:9.0f} req/s, ratio {full/cfull:.2f}  (goal >= 0.5)")
PY
}

mkdir -p "$WORK/sample" "$WORK/large"
run_shop "sample shop" "$WORK/sample"
"$BUILD/bench/brovi_bench_state" shop "$WORK/large" >/dev/null
run_shop "large shop" "$WORK/large"
