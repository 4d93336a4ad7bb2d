#!/usr/bin/env bash
# Benchmark (not a test): the kiosk's get_store_menu_version from one address
# while another address keeps 20 expensive reads in flight, on a private
# cluster and gateway (backend/gateway/bench/fairShare.ts). Runs the
# back-tracking reads, then 20 sleeping procedure calls; prints each probe,
# the median and the longest.
#
#   tests/bench/backend-fair-share.sh      (BENCH_PROBES, default 10)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
unset KIOSK_BACKEND_DIR KIOSK_PG_PORT KIOSK_GATEWAY_PORT
env_file="$(mktemp)"
cleanup() {
  [ -n "${KIOSK_BACKEND_DIR:-}" ] && "$ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR"
  rm -f "$env_file"
}
trap cleanup EXIT
"$ROOT/backend/cluster.sh" start >"$env_file"
# shellcheck disable=SC1090
. "$env_file"
cd backend/gateway
for load in regex sleep; do
  BENCH_LOAD="$load" node --import tsx bench/fairShare.ts
done
