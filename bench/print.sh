#!/usr/bin/env bash
# Direct printing: the page's ESC/POS encoding and the network print route (bench/print.mjs).
set -euo pipefail
BUILD=${1:-build/bench}
BROVI_BIN="$BUILD/brovi" node bench/print.mjs
