#!/usr/bin/env bash
# A menu photo of about one megapixel through "/api/menu/ocr" beside tesseract run by hand on the
# same file, interleaved medians of 5 (goal: the route within 1.2 times the engine alone).
set -euo pipefail
BUILD=${1:-build/bench}
out=$(BROVI_BIN="$BUILD/brovi" node bench/ocr.mjs)
echo "$out"
python3 - "$out" <<'PY'
import sys
p = " ".join(sys.argv[1].split("\n")).split(); m = {p[i]: float(p[i + 1]) for i in range(0, len(p) - 1, 2)}
r, same, plain = m["route_ms"], m["same_ms"], m["plain_ms"]
print(f"menu photo: route {r:.0f} ms, tesseract with the route's arguments {same:.0f} ms: {r/same:.2f} x (goal <= 1.2)")
print(f"menu photo: tesseract FILE stdout -l vie tsv {plain:.0f} ms: route {r/plain:.2f} x")
PY
