# Back end: schema, procedures and the gateway, through the real client, on a
# private cluster and gateway of this layer's own (free ports, temp folder),
# with the voucher-broker simulator behind the gateway's "inumber-coupon".
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
unset KIOSK_BACKEND_DIR KIOSK_PG_PORT KIOSK_GATEWAY_PORT
export KIOSK_GATEWAY_TEST_HOOKS=1
# Broker calls that hang end quickly here.
export KIOSK_VOUCHER_BROKER_TIMEOUT_MS=1500
env_file="$(mktemp)"
broker_log="$(mktemp)"
broker_pid=""
cleanup() {
  [ -n "${KIOSK_BACKEND_DIR:-}" ] && "$KIOSK_ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR"
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null
  rm -f "$env_file" "$broker_log"
}
trap cleanup EXIT
# shellcheck source=sims/sim-lib.sh
. sims/sim-lib.sh
sim_start "$broker_log" python3 sims/voucher-broker/broker.py --port 0
broker_pid=$SIM_PID
export KIOSK_VOUCHER_BROKER_URL="http://$SIM_ADDRESS"
"$KIOSK_ROOT/backend/cluster.sh" start >"$env_file"
# shellcheck disable=SC1090
. "$env_file"
cd backend/gateway
npx tsc --noEmit -p tsconfig.json
node --import tsx --test --test-concurrency=1 test/*.test.ts
