# Simple payments and gift vouchers inside the real host, walked from the cart:
# the kiosk binary under its own Xvfb, driven by WebKitWebDriver, against the
# agent simulator, the voucher-broker simulator behind the back end's
# "inumber-coupon" (both on free ports) and a serial scanner on a virtual port.
# This road waits out the real idle countdown and the agent's real 75 s read
# limit. KIOSK_E2E_ONLY names the tests to run (unittest's names).
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
export KIOSK_GATEWAY_TEST_HOOKS=1
spec=tests/e2e/host/test_voucher_road.py
[ -z "${KIOSK_E2E_ONLY:-}" ] || spec="$spec:$KIOSK_E2E_ONLY"
exec tests/helpers/host-tests.sh --agent --broker "$spec"
