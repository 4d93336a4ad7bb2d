#!/usr/bin/env bash
# The front end's own time around one card approval in the real host against
# the native approval's time (see payment_frontend.py). Needs `./kiosk build`.
# BENCH_RUNS sets the number of approvals (default 100).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
export KIOSK_ROOT="$ROOT" KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}"
. sims/sim-lib.sh
log="$(mktemp)"
trap 'kill "${SIM_PID:-}" 2>/dev/null || true; rm -f "$log"' EXIT
sim_start "$log" sims/card-agent/run.sh --port 0
KIOSK_EASYCARD_PORT="$(sim_port)"
export KIOSK_EASYCARD_PORT
tests/helpers/xvfb.sh /usr/bin/python3 tests/bench/payment_frontend.py
