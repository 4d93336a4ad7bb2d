# The staff's roads once inside the real host: the administration screen with a
# staff PIN, a sold-out mark the menu follows, the store-closed screen and its
# release, a closing during a card charge that waits for the charge, and no trace
# of the PIN anywhere. The kiosk binary under its own Xvfb,
# driven by WebKitWebDriver, against the local back end at the address the
# binary's page was built for, taken in turns.
set -euo pipefail
cd "$KIOSK_ROOT"
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
# shellcheck source=tests/helpers/card-agent.sh
. "$KIOSK_ROOT/tests/helpers/card-agent.sh"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 tests/e2e/host/test_admin_road.py 9>&-
