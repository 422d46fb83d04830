# Shared by the HTTP load benchmarks: a work folder and the started processes, removed and
# stopped at the end; a free loopback port; waiting for a server; wrk's rate with 32 connections.
WORK=$(mktemp -d)
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"; }
trap cleanup EXIT

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_up() { for _ in $(seq 100); do curl -sf "http://127.0.0.1:$1/api/whoami" >/dev/null 2>&1 && return 0; curl -sf "http://127.0.0.1:$1/" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
rate() { wrk -t2 -c32 -d"${BENCH_SECONDS:-5}"s "$@" | awk '/Requests\/sec/ {print $2}'; }
