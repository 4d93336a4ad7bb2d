# Page end-to-end: the front end built for a private gateway, served on a free
# port and driven in Chromium (playwright-core) with a fake native bridge.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
unset KIOSK_BACKEND_DIR KIOSK_PG_PORT KIOSK_GATEWAY_PORT
export KIOSK_GATEWAY_TEST_HOOKS=1
work="$(mktemp -d)"
backend_started=0
cleanup() {
  if [ "$backend_started" = 1 ]; then "$KIOSK_ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$KIOSK_ROOT/backend/cluster.sh" start >"$work/backend.env"
backend_started=1
# shellcheck disable=SC1091
. "$work/backend.env"
cd frontend
# The build reads VITE_KIOSK_BACKEND_URL and VITE_KIOSK_PUBLISHABLE_KEY from the exports above.
npx vite build --outDir "$work/dist" --emptyOutDir --logLevel warn
KIOSK_E2E_DIST="$work/dist" node --test --test-concurrency=1 --test-timeout=240000 e2e/*.e2e.mjs
