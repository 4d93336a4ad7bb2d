# Simple payments and gift vouchers inside the real host, walked from the cart:
# the kiosk binary under its own Xvfb, driven by WebKitWebDriver, against the
# agent simulator, the voucher-broker simulator behind the back end's
# "inumber-coupon" (both on free ports) and a serial scanner on a virtual port.
set -euo pipefail
cd "$KIOSK_ROOT"
broker_log="$(mktemp)"
python3 sims/voucher-broker/broker.py --port 0 >"$broker_log" 2>&1 &
broker=$!
for _ in $(seq 100); do grep -q listening "$broker_log" && break; sleep 0.05; done
address="$(sed -n 's/.*listening on //p' "$broker_log" | head -1)"
[ -n "$address" ] || { cat "$broker_log" >&2; echo "the voucher broker did not start" >&2; kill "$broker"; exit 1; }
# The gateway started below reads the broker's address from here.
export KIOSK_VOUCHER_BROKER_URL="http://$address"
export KIOSK_GATEWAY_TEST_HOOKS=1
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
# shellcheck source=tests/helpers/card-agent.sh
. "$KIOSK_ROOT/tests/helpers/card-agent.sh"
trap 'kill "$card_agent" "$broker" 2>/dev/null || true; rm -f "$broker_log"; cleanup' EXIT
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 tests/e2e/host/test_voucher_road.py ${KIOSK_E2E_ONLY:-} 9>&-
