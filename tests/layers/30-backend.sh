# Back end: schema, procedures and the gateway, through the real client, on a
# private cluster and gateway of this layer's own (free ports, temp folder),
# with the voucher-broker simulator behind the gateway's "inumber-coupon".
set -euo pipefail
cd "$KIOSK_ROOT"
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
python3 sims/voucher-broker/broker.py --port 0 >"$broker_log" 2>&1 &
broker_pid=$!
for _ in $(seq 50); do grep -q listening "$broker_log" && break; sleep 0.1; done
export KIOSK_VOUCHER_BROKER_URL="http://$(sed -n 's/.*listening on //p' "$broker_log" | head -1)"
"$KIOSK_ROOT/backend/cluster.sh" start >"$env_file"
# shellcheck disable=SC1090
. "$env_file"
cd backend/gateway
npx tsc --noEmit -p tsconfig.json
node --import tsx --test --test-concurrency=1 test/*.test.ts
