#!/usr/bin/env bash
# The state poll of one admin through the remote-access listener beside the shop's normal
# port: wrk on loopback with 32 connections, the unchanged and the full state on each.
set -euo pipefail
BUILD=${1:-build/bench}
source "$(dirname "$0")/wrk_lib.sh"

p=$(port)
r=$(port)
"$BUILD/brovi" -nowindow -server -data "$WORK" -port "$p" -test-remote-port "$r" -test-discovery-port 0 >/dev/null 2>&1 & PIDS+=($!)
wait_up "$p"
# A session from the shop's own login also holds through the listener for an admin.
token=$(curl -s -X POST -d '{"username":"admin","password":"pelto"}' "http://127.0.0.1:$p/api/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
curl -s -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1" >"$WORK/full.json"
v=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$WORK/full.json")
same_local=$(rate -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1&v=$v")
same_remote=$(rate -H "X-Token: $token" "http://127.0.0.1:$r/api/state?d=dt-bench1&v=$v")
full_local=$(rate -H "X-Token: $token" "http://127.0.0.1:$p/api/state?d=dt-bench1")
full_remote=$(rate -H "X-Token: $token" "http://127.0.0.1:$r/api/state?d=dt-bench1")
python3 - "$same_local" "$same_remote" "$full_local" "$full_remote" <<'PY'
import sys
sl, sr, fl, fr = map(float, sys.argv[1:])
print("remote-access listener beside the shop's port (sample shop):")
print(f"  unchanged poll {sr:9.0f} req/s, shop port {sl:9.0f} req/s, ratio {sr/sl:.2f}  (goal >= 0.9)")
print(f"  full state     {fr:9.0f} req/s, shop port {fl:9.0f} req/s, ratio {fr/fl:.2f}  (goal >= 0.9)")
PY
