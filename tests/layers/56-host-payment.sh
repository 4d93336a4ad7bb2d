# The money roads inside the real host: a card charge with its evidence, the
# checkout walked from the cart to the completion screen, refunds with their
# recovery journal (the host killed once in the middle of a terminal reversal
# and started again on the same data folder), and the order ticket and receipt
# of orders paid there, on a virtual printer. The printouts come last: they set
# the demo member's stamps, which the checkout road counts on. The kiosk binary
# runs under its own Xvfb, driven by WebKitWebDriver, against the agent
# simulator on a free port and the local back end (with test hooks) at the
# address the binary's page was built for. That port is fixed by the build, so
# one user's runs take turns through a lock.
set -euo pipefail
cd "$KIOSK_ROOT"
export KIOSK_GATEWAY_TEST_HOOKS=1
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
# shellcheck source=tests/helpers/card-agent.sh
. "$KIOSK_ROOT/tests/helpers/card-agent.sh"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
for test in test_payment_road test_checkout_road test_refund_road test_checkout_printouts; do
  xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 "tests/e2e/host/$test.py" 9>&-
done
