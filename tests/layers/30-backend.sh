# Back end: schema, procedures and the gateway, through the real client, on a
# private cluster and gateway of this layer's own (free ports, temp folder).
set -euo pipefail
cd "$KIOSK_ROOT"
unset KIOSK_BACKEND_DIR KIOSK_PG_PORT KIOSK_GATEWAY_PORT
export KIOSK_GATEWAY_TEST_HOOKS=1
env_file="$(mktemp)"
trap 'rm -f "$env_file"' EXIT
"$KIOSK_ROOT/backend/cluster.sh" start >"$env_file"
# shellcheck disable=SC1090
. "$env_file"
trap '"$KIOSK_ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR"; rm -f "$env_file"' EXIT
cd backend/gateway
npx tsc --noEmit -p tsconfig.json
node --import tsx --test --test-concurrency=1 test/*.test.ts
