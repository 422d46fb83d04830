#!/usr/bin/env bash
# The sales screens in headless Chromium on a busy shop: the first interactive table map beside a
# static file, and the ordering screen's redraw beside its fetch of the state (bench/sales_screens.mjs).
set -euo pipefail
BUILD=${1:-build/bench}
BROVI_BIN="$BUILD/brovi" node bench/sales_screens.mjs
