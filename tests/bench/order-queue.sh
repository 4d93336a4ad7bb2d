#!/usr/bin/env bash
# The offline order queue in the real host: time per change against a bare
# native write of the same bytes, at depths 1, 50 and 150 (see order_queue.py).
# Needs `./kiosk build`. BENCH_DEPTHS (default "1 50 150") and BENCH_CHANGES
# (default 100 timed changes per depth) set the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
export KIOSK_ROOT="$ROOT" KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}"
exec tests/helpers/xvfb.sh /usr/bin/python3 tests/bench/order_queue.py
