#!/usr/bin/env bash
# Benchmark (not a test): time from opening "/menu" to the first rendered menu
# card, served from the per-store cache and from the back end, for the demo menu
# and for a menu of 300 items. Prints the median of several runs of each.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export KIOSK_ROOT="$ROOT"
unset KIOSK_BACKEND_DIR KIOSK_PG_PORT KIOSK_GATEWAY_PORT
work="$(mktemp -d)"
trap '"$ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$ROOT/backend/cluster.sh" start >"$work/backend.env"
# shellcheck disable=SC1091
. "$work/backend.env"
cd "$ROOT/frontend"
npx vite build --outDir "$work/dist" --emptyOutDir --logLevel error
KIOSK_E2E_DIST="$work/dist" node "$ROOT/frontend/bench/menu-first-card.mjs"
