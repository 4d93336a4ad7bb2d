#!/usr/bin/env bash
# Benchmark (not a test): the proportional set size of the kiosk host and its
# WebKit web and network processes every 100 sales over 1,000 sales without
# faults, beside a bare WebKitGTK window with an empty page in the same run.
# Writes memory.txt, memory.json and memory.png to build/bench-memory/.
#   tests/bench/memory.sh [ORDERS] [STEP]     (after ./kiosk build)
set -euo pipefail
KIOSK_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
export KIOSK_ROOT
export KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$KIOSK_ROOT/build}"
export KIOSK_RUN_DIR="${KIOSK_RUN_DIR:-$KIOSK_BUILD_DIR/bench-memory}"
[ -x "$KIOSK_BUILD_DIR/bare-window-empty-page" ] || { echo "build the kiosk first (./kiosk build)" >&2; exit 1; }
exec bash "$KIOSK_ROOT/tests/faults/with-peers.sh" tests/bench/memory_orders.py \
  --orders "${1:-1000}" --step "${2:-100}"
