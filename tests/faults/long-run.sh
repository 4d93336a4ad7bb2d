#!/usr/bin/env bash
# The money road under faults, long: a few hundred sales with every fault,
# the hangs past the agent's time-out too. By hand, after ./kiosk build:
#   tests/faults/long-run.sh [ORDERS] [SEED]
# Each hang past the time-out costs over a minute; FAULT_HANG_WEIGHT (default 2,
# against 30 for a plain sale) makes them rarer or more frequent.
# The seed is printed at the start; give it again to replay a run.
set -euo pipefail
KIOSK_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
export KIOSK_ROOT
export KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$KIOSK_ROOT/build}"
export KIOSK_RUN_DIR="${KIOSK_RUN_DIR:-$KIOSK_ROOT/build/faults-long}"
args=(--long --orders "${1:-300}" --hang-weight "${FAULT_HANG_WEIGHT:-2}")
[ -n "${2:-}" ] && args+=(--seed "$2")
exec bash "$KIOSK_ROOT/tests/faults/with-peers.sh" tests/faults/harness.py "${args[@]}"
