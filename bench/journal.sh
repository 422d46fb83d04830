#!/usr/bin/env bash
# Saving through the journal: order.add on the large shop of the database benchmark beside the
# sample shop (interleaved, medians of 200), and the bytes the server writes per order.add over
# 1,000 of them on the large shop, rewrites included, beside one plain 4 KiB write and fsync.
set -euo pipefail
BUILD=${1:-build/bench}
DATA=${BENCH_DIR:-$BUILD/benchdata}
[ -f "$DATA/original.json" ] || { echo "run bench/db.sh first (it generates the large shop)"; exit 1; }
WORK=$(mktemp -d -p "$DATA")
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$WORK"; }
trap cleanup EXIT
mkdir -p "$WORK/large" "$WORK/sample"
cp "$DATA/original.json" "$WORK/large/dulieu.json"
items=$("$BUILD/bench/brovi_bench_action" prepare "$WORK/large")
# The sample shop from the same seed as the large one (its floor and menu), without its history.
sample_items=$("$BUILD/bench/brovi_bench_action" prepare "$WORK/sample")
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
start() {
  local dir=$1 p=$2
  "$BUILD/brovi" -nowindow -server -data "$dir" -port "$p" >/dev/null 2>&1 & PIDS+=($!)
  for _ in $(seq 600); do curl -sf "http://127.0.0.1:$p/api/whoami" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
pl=$(port); start "$WORK/large" "$pl"; large_pid=${PIDS[-1]}
ps=$(port); start "$WORK/sample" "$ps"
python3 - "$pl" "$ps" "$large_pid" "$WORK" "${items%% *}" "${sample_items%% *}" <<'PY'
import http.client, json, os, statistics, sys, time
pl, ps, pid, work, item, sample_item = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
def conn(port):
    c = http.client.HTTPConnection("127.0.0.1", port)
    c.request("POST", "/api/login", json.dumps({"username": "admin", "password": "pelto"}))
    tok = json.loads(c.getresponse().read())["token"]
    return c, tok
def act(c, tok, body):
    t = time.perf_counter()
    c.request("POST", "/api/action", json.dumps(body), {"X-Token": tok, "Content-Type": "application/json"})
    r = c.getresponse(); answer = r.read()
    if r.status != 200: raise SystemExit("action failed: %d %s" % (r.status, answer[:200].decode()))
    return (time.perf_counter() - t) * 1000
cl, tl = conn(pl); cs, ts = conn(ps)
large, sample = [], []
for i in range(200):
    table = 3 + i % 12
    large.append(act(cl, tl, {"type": "order.add", "tableId": table, "itemId": int(item), "qty": 1}))
    sample.append(act(cs, ts, {"type": "order.add", "tableId": table, "itemId": sample_item, "qty": 1}))
ml, ms = statistics.median(large), statistics.median(sample)
print(f"order.add large shop median {ml:.2f} ms, sample shop {ms:.2f} ms: {ml/ms:.2f} x  (goal <= 2)")
def written():
    for line in open(f"/proc/{pid}/io"):
        if line.startswith("write_bytes:"): return int(line.split()[1])
size = os.path.getsize(os.path.join(work, "large", "dulieu.json"))
w0 = written()
for i in range(1000):
    act(cl, tl, {"type": "order.add", "tableId": 3 + i % 12, "itemId": int(item), "qty": 1})
time.sleep(7)  # the rewrite after the quiet time is counted too
per = (written() - w0) / 1000
print(f"bytes written per order.add {per/1024:.1f} KiB, file {size/1e6:.1f} MB: 1/{size/max(per,1):.0f} of the file  (goal <= 1/20)")
f = os.path.join(work, "plain")
fd = os.open(f, os.O_WRONLY | os.O_CREAT)
ts_ = []
for i in range(50):
    t = time.perf_counter(); os.pwrite(fd, b"x" * 4096, 0); os.fsync(fd); ts_.append((time.perf_counter() - t) * 1000)
print(f"plain 4 KiB write and fsync median {statistics.median(ts_):.2f} ms (the limit of one durable action)")
PY
