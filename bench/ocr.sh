#!/usr/bin/env bash
# A menu photo of about one megapixel through "/api/menu/ocr" beside tesseract run by hand on the
# same file, interleaved medians of 5 (goal: the route within 1.2 times the engine alone).
set -euo pipefail
BUILD=${1:-build/bench}
BROVI_BIN="$BUILD/brovi" node bench/ocr.mjs
