#!/usr/bin/env bash
# Four hours of offline orders in the real host, compressed: orders queued,
# durable queue writes, orders refused before their charge, and orders charged
# but not queued (see order_outage.py). Needs `./kiosk build`; starts its own
# back end (with test hooks), card agent and point-of-sale bus simulators.
# BENCH_OUTAGE_HOURS (4), BENCH_ORDERS_PER_HOUR (75) and KIOSK_PAGE_CLOCK_RATE
# (24, how many times faster the page's clock runs) set the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
export KIOSK_ROOT="$ROOT" KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}"
export KIOSK_RUN_DIR="${KIOSK_RUN_DIR:-$ROOT/.run}"
exec bash tests/faults/with-peers.sh tests/bench/order_outage.py
