#!/usr/bin/env bash
# Benchmark (not a test): from the completion screen's mount to the last byte of
# the order ticket on the virtual printer at 9600 baud, against the time the
# line itself needs for those bytes. The real host under its own Xvfb, with a
# back end of its own on free ports (tests/helpers/backend.sh). Build first
# (./kiosk build). Prints every round and the median.
#
#   tests/bench/ticket-print.sh [rounds]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export KIOSK_ROOT="$ROOT"
export KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}"
cd "$ROOT"
# shellcheck source=tests/helpers/backend.sh
. "$KIOSK_ROOT/tests/helpers/backend.sh"
# No pager step: the screen is ready as soon as it has read the store's setting.
"$ROOT/backend/cluster.sh" psql "$KIOSK_BACKEND_DIR" -c "update public.stores set kiosk_pager_enabled = false"
tests/helpers/xvfb.sh /usr/bin/python3 tests/bench/ticket_print.py "${1:-7}"
