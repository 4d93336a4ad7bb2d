#!/usr/bin/env bash
# From the tap on the pay button to the completion screen in the real host,
# with an agent that approves at once (see checkout_pay.py). Needs
# `./kiosk build`. BENCH_RUNS sets the number of payments (default 20).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
export KIOSK_ROOT="$ROOT" KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}"
# shellcheck source=tests/helpers/backend.sh
. "$KIOSK_ROOT/tests/helpers/backend.sh"
# shellcheck source=tests/helpers/card-agent.sh
. "$KIOSK_ROOT/tests/helpers/card-agent.sh"
tests/helpers/xvfb.sh /usr/bin/python3 tests/bench/checkout_pay.py
