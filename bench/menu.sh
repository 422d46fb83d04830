#!/usr/bin/env bash
# The menu screen's draw and one search keystroke for 2,000 items beside 20, in headless
# Chromium on the real server, in Vietnamese and English (goal: 2,000 items within 100 times 20).
set -euo pipefail
BUILD=${1:-build/bench}
out=$(BROVI_BIN="$BUILD/brovi" node bench/menu.mjs)
echo "$out"
python3 - "$out" <<'PY'
import sys
p = " ".join(sys.argv[1].split("\n")).split(); m = {p[i]: float(p[i + 1]) for i in range(0, len(p) - 1, 2)}
for lang in ("vi", "en"):
    for what in ("draw", "key"):
        b, s = m[f"{lang}_big_{what}_ms"], m[f"{lang}_small_{what}_ms"]
        print(f"menu {what:4} {lang}: 2,000 items {b:.1f} ms, 20 items {s:.1f} ms; {b/s:.1f} x (goal <= 100)")
PY
