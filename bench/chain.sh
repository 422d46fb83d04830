#!/usr/bin/env bash
# The chain-manager app's summary on the 100,000-invoice shop beside the same shop holding only
# the invoices its spans read, and the unchanged state poll asked with a pair key among 50
# beside a session token (wrk, 32 connections).
set -euo pipefail
BUILD=${1:-build/bench}
DIR=${BENCH_DIR:-$BUILD/benchdata}
source "$(dirname "$0")/wrk_lib.sh"
mkdir -p "$DIR" "$WORK/whole" "$WORK/recent"
[ -f "$DIR/original.json" ] || { "$BUILD/bench/brovi_bench_db" gen "$DIR"; cp "$DIR/dulieu.json" "$DIR/original.json"; }
python3 "$(dirname "$0")/chain_shop.py" "$DIR/original.json" "$WORK/whole/dulieu.json" "$WORK/recent/dulieu.json"

start() {  # folder -> port
  local p; p=$(port)
  "$BUILD/brovi" -nowindow -server -data "$1" -port "$p" >/dev/null 2>&1 & PIDS+=($!)
  wait_up "$p"
  echo "$p"
}
session() {  # port user password -> token
  curl -s -X POST -d "{\"username\":\"$2\",\"password\":\"$3\"}" "http://127.0.0.1:$1/api/login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])'
}
# Median seconds of 15 summaries of span $3, after as many that let the start's work settle.
summary_time() {
  for _ in $(seq 15); do curl -s -o /dev/null -H "X-Token: $2" "http://127.0.0.1:$1/api/chain/summary?r=$3"; done
  for _ in $(seq 15); do
    curl -s -o /dev/null -w '%{time_total}\n' -H "X-Token: $2" "http://127.0.0.1:$1/api/chain/summary?r=$3"
  done | sort -n | sed -n 8p
}

declare -A T
for shop in whole recent; do
  p=$(start "$WORK/$shop")
  tok=$(session "$p" admin pelto)
  for r in today month; do T[$shop.$r]=$(summary_time "$p" "$tok" "$r"); done
  if [ "$shop" = whole ]; then
    # A pairing needs a password of six characters or more.
    curl -s -o /dev/null -H "X-Token: $tok" -X POST \
      -d '{"type":"user.password","data":{"Old":"pelto","New":"matkhau1"}}' "http://127.0.0.1:$p/api/action"
    key=""
    for i in $(seq 50); do
      k=$(curl -s -X POST -d "{\"username\":\"admin\",\"password\":\"matkhau1\",\"pair\":\"Máy $i\",\"dev\":\"d$i\"}" \
        "http://127.0.0.1:$p/api/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
      [ "$i" = 25 ] && key=$k
    done
    tok=$(session "$p" admin matkhau1)
    v=$(curl -s -H "X-Token: $tok" "http://127.0.0.1:$p/api/state" | python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])')
    poll_session=$(rate -H "X-Token: $tok" "http://127.0.0.1:$p/api/state?v=$v")
    poll_key=$(rate -H "X-Token: $key" "http://127.0.0.1:$p/api/state?v=$v")
  fi
done
python3 - "${T[whole.today]}" "${T[recent.today]}" "${T[whole.month]}" "${T[recent.month]}" "$poll_session" "$poll_key" <<'PY'
import sys
wt, rt, wm, rm, ps, pk = map(float, sys.argv[1:])
print(f"chain summary, today: {wt*1000:7.1f} ms on 100,000 invoices, {rt*1000:7.1f} ms on the span's own, ratio {wt/rt:.2f}  (goal <= 1.5)")
print(f"chain summary, month: {wm*1000:7.1f} ms on 100,000 invoices, {rm*1000:7.1f} ms on the span's own, ratio {wm/rm:.2f}  (goal <= 1.5)")
print(f"unchanged state poll: pair key among 50 {pk:9.0f} req/s, session {ps:9.0f} req/s, ratio {pk/ps:.2f}  (goal >= 0.9)")
PY
