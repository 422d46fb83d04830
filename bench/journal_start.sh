#!/usr/bin/env bash
# The journal at a start and during a rewrite, on the large shop of the database benchmark:
# the start (until the server answers) with a journal of 10,000 records beside the same shop
# with an empty journal (medians of five, interleaved, each in a fresh process; beside the time
# until it answers, the processor time it used until then), and the peak
# resident memory while a rewrite runs beside the resident memory before it.
# The long journal comes from 10,000 actions over HTTP against a server whose rewrites are
# held off, killed with SIGKILL once they are answered, so nothing rewrote the file.
set -euo pipefail
BUILD=${1:-build/bench}
DATA=${BENCH_DIR:-$BUILD/benchdata}
ROUNDS=${BENCH_START_ROUNDS:-5}
[ -f "$DATA/original.json" ] || { echo "run bench/db.sh first (it generates the large shop)"; exit 1; }
WORK=$(mktemp -d -p "$DATA")
PID=""
cleanup() { if [ -n "$PID" ]; then kill -9 "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi; rm -rf "$WORK"; }
trap cleanup EXIT
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
up() { for _ in $(seq 1200); do curl -sf "http://127.0.0.1:$1/api/whoami" >/dev/null 2>&1 && return 0; sleep 0.05; done; return 1; }
HELD=100000000  # a quiet time no benchmark reaches: no rewrite starts on its own

mkdir -p "$WORK/long"
cp "$DATA/original.json" "$WORK/long/dulieu.json"
read -r itemA itemB < <("$BUILD/bench/brovi_bench_action" prepare "$WORK/long")
p=$(port)
BROVI_REWRITE_MS=$HELD "$BUILD/brovi" -nowindow -server -data "$WORK/long" -port "$p" >/dev/null 2>&1 & PID=$!
up "$p"
# 3,334 order.add, then 3,334 pairs of order.add and order.pay: 10,002 actions, each answered
# only once its record is on the disk.
"$BUILD/bench/brovi_bench_action" http "$p" 3334 "$itemA" "$itemB" >/dev/null
kill -9 "$PID"; wait "$PID" 2>/dev/null || true; PID=""

# The same shop with every record in its file: a clean stop rewrites it.
cp -r "$WORK/long" "$WORK/empty"
p=$(port)
BROVI_REWRITE_MS=$HELD "$BUILD/brovi" -nowindow -server -data "$WORK/empty" -port "$p" >/dev/null 2>&1 & PID=$!
up "$p"
kill -TERM "$PID"; wait "$PID" 2>/dev/null || true; PID=""

python3 - "$BUILD/brovi" "$WORK" "$ROUNDS" "$HELD" <<'PY'
import os, signal, socket, statistics, struct, subprocess, sys, threading, time, http.client, json
brovi, work, rounds, held = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def records(path):
    b = open(path, "rb").read() if os.path.exists(path) else b""
    n, at = 0, 0
    while at + 24 <= len(b) and b[at:at + 4] == b"BRJ1":
        (size,) = struct.unpack_from("<I", b, at + 4)
        if b[at + 24:at + 25] == b"R": n += 1
        at += 24 + size
    return n, len(b)

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def answers(port):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
        c.request("GET", "/api/whoami"); c.getresponse().read(); return True
    except OSError:
        return False

def start(folder, pace):
    port = free_port()
    env = dict(os.environ, BROVI_REWRITE_MS=str(pace))
    t = time.perf_counter()
    proc = subprocess.Popen([brovi, "-nowindow", "-server", "-data", folder, "-port", str(port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    while not answers(port):
        if proc.poll() is not None: raise SystemExit("the server stopped while starting on " + folder)
        time.sleep(0.005)
    wall = time.perf_counter() - t
    f = open(f"/proc/{proc.pid}/stat").read().rsplit(")", 1)[1].split()
    cpu = (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")  # user and system time so far
    return proc, port, (wall, cpu)

long_dir, empty_dir = os.path.join(work, "long"), os.path.join(work, "empty")
nl, bl = records(os.path.join(long_dir, "dulieu.journal"))
ne, be = records(os.path.join(empty_dir, "dulieu.journal"))
tl, te = [], []
for _ in range(rounds):
    for folder, out in ((long_dir, tl), (empty_dir, te)):
        proc, _, s = start(folder, held)
        out.append(s)
        proc.send_signal(signal.SIGKILL); proc.wait()  # before any rewrite
ml, me = statistics.median(w for w, _ in tl), statistics.median(w for w, _ in te)
cl, ce = statistics.median(c for _, c in tl), statistics.median(c for _, c in te)
print(f"start with a journal of {nl} records ({bl/1e6:.1f} MB) {ml:.2f} s, with an empty one ({ne} records) {me:.2f} s: {ml/me:.2f} x  (goal <= 1.5; "
      f"processor time {cl:.2f} s / {ce:.2f} s: {cl/ce:.2f} x)")

# Memory during a rewrite: a quiet time of one second, so an action brings one on soon.
def status(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key): return int(line.split()[1])
    return 0

proc, port, _ = start(empty_dir, 1000)
c = http.client.HTTPConnection("127.0.0.1", port)
c.request("POST", "/api/login", json.dumps({"username": "admin", "password": "pelto"}))
tok = json.loads(c.getresponse().read())["token"]
c.request("GET", "/api/state", headers={"X-Token": tok})
item = json.loads(c.getresponse().read())["items"][0]["id"]
file = os.path.join(empty_dir, "dulieu.json")
def rewritten_after(action):
    ino = os.stat(file).st_ino
    c.request("POST", "/api/action", json.dumps(action), {"X-Token": tok, "Content-Type": "application/json"})
    r = c.getresponse(); r.read()
    if r.status != 200: raise SystemExit("action failed: %d" % r.status)
    for _ in range(3000):
        if os.stat(file).st_ino != ino: return
        time.sleep(0.01)
    raise SystemExit("no rewrite came")
add = {"type": "order.add", "tableId": 3, "itemId": item, "qty": 1}
rewritten_after(add)  # what the login and the first poll saved goes into the file first
time.sleep(1.5)
before = status(proc.pid, "VmRSS:")
with open(f"/proc/{proc.pid}/clear_refs", "w") as f: f.write("5")  # the peak starts again from here
peak, done = [before], False
def sample():
    while not done:
        peak[0] = max(peak[0], status(proc.pid, "VmRSS:")); time.sleep(0.001)
th = threading.Thread(target=sample); th.start()
rewritten_after(add)
time.sleep(0.3)
done = True; th.join()
hwm = max(status(proc.pid, "VmHWM:"), peak[0])
proc.send_signal(signal.SIGKILL); proc.wait()
print(f"peak memory during a rewrite {hwm/1024:.0f} MB, resident before it {before/1024:.0f} MB: {hwm/before:.2f} x  (goal <= 1.2)")
PY
