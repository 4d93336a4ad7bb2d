#!/usr/bin/env bash
# The front end's own time around one card approval in the real host against
# the native approval's time (see payment_frontend.py). Needs `./kiosk build`.
# BENCH_RUNS sets the number of approvals (default 100).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
export KIOSK_ROOT="$ROOT" KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}"
log="$(mktemp)"
sims/card-agent/run.sh --port 0 >"$log" 2>&1 &
agent=$!
trap 'kill "$agent" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 100); do
  grep -q "listening" "$log" && break
  sleep 0.05
done
KIOSK_EASYCARD_PORT="$(sed -n 's/^card-agent listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")"
[ -n "$KIOSK_EASYCARD_PORT" ] || { cat "$log" >&2; exit 1; }
export KIOSK_EASYCARD_PORT
tests/helpers/xvfb.sh /usr/bin/python3 tests/bench/payment_frontend.py
