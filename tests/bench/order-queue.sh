#!/usr/bin/env bash
# The offline order queue in the real host: time per change and the journal's
# size against a bare native write of the same bytes (see order_queue.py).
# Needs `./kiosk build`. BENCH_ORDERS (default 1000) and BENCH_DEPTHS (default
# "1 20"; a depth of 200 takes about half an hour) set the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
export KIOSK_ROOT="$ROOT" KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}"
exec tests/helpers/xvfb.sh /usr/bin/python3 tests/bench/order_queue.py
