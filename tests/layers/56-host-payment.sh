# The money roads inside the real host: a card charge with its evidence, the
# checkout walked from the cart to the completion screen, refunds with their
# recovery journal (the host killed once in the middle of a terminal reversal
# and started again on the same data folder), and the order ticket and receipt
# of orders paid there, on a virtual printer. The kiosk binary runs under its
# own Xvfb, driven by WebKitWebDriver; each file against an agent simulator and
# a back end (with test hooks) of its own, side by side. The checkout road
# waits out the idle countdown and the agent's read limit at 40 % of
# their length (KIOSK_TIMER_SCALE, read only under automation); the voucher
# road (57-host-vouchers) waits out the real ones.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
export KIOSK_GATEWAY_TEST_HOOKS=1
exec tests/helpers/host-tests.sh --agent tests/e2e/host/test_payment_road.py \
  "KIOSK_TIMER_SCALE=0.4 tests/e2e/host/test_checkout_road.py" tests/e2e/host/test_refund_road.py \
  tests/e2e/host/test_checkout_printouts.py
