# Card charges inside the real host: the payment road's building blocks, then
# the checkout walked from the cart to the completion screen. The kiosk binary
# runs under its own Xvfb, driven by WebKitWebDriver, against the agent
# simulator on a free port and the local back end (with test hooks) at the
# address the binary's page was built for.
set -euo pipefail
cd "$KIOSK_ROOT"
export KIOSK_GATEWAY_TEST_HOOKS=1
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
# shellcheck source=tests/helpers/agent-simulator.sh
. "$KIOSK_ROOT/tests/helpers/agent-simulator.sh"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
for test in test_payment_road test_checkout_road; do
  xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 "tests/e2e/host/$test.py" 9>&-
done
