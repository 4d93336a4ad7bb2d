# Card charges inside the real host: the payment road's building blocks, then
# the checkout walked from the cart to the completion screen. The kiosk binary
# runs under its own Xvfb, driven by WebKitWebDriver, against the agent
# simulator on a free port and the local back end (with test hooks) at the
# address the binary's page was built for. That port is fixed by the build, so
# one user's runs take turns through a lock.
set -euo pipefail
cd "$KIOSK_ROOT"
exec 9>"${TMPDIR:-/tmp}/kiosk-default-gateway-$(id -u).lock"
flock 9
unset KIOSK_PG_PORT
export KIOSK_GATEWAY_PORT=54321 KIOSK_GATEWAY_TEST_HOOKS=1
work="$(mktemp -d)"
# The cluster runs as the postgres user, which must reach its folder.
chmod 0755 "$work"
export KIOSK_BACKEND_DIR="$work/backend"
agent=""
cleanup() {
  [ -n "$agent" ] && kill "$agent" 2>/dev/null || true
  "$KIOSK_ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR" 9>&- >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# The servers must not inherit the lock, or it would outlive this run.
"$KIOSK_ROOT/backend/cluster.sh" start 9>&- >"$work/backend.env"
# shellcheck disable=SC1091
. "$work/backend.env"

sims/card-agent/run.sh --port 0 >"$work/agent.log" 2>&1 9>&- &
agent=$!
for _ in $(seq 100); do
  grep -q "listening" "$work/agent.log" 2>/dev/null && break
  sleep 0.05
done
KIOSK_EASYCARD_PORT="$(sed -n 's/^card-agent listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/agent.log")"
[ -n "$KIOSK_EASYCARD_PORT" ] || { cat "$work/agent.log" >&2; echo "56-host-payment: the agent simulator did not start" >&2; exit 1; }
export KIOSK_EASYCARD_PORT KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 tests/e2e/host/test_payment_road.py 9>&-
xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 tests/e2e/host/test_checkout_road.py 9>&-
