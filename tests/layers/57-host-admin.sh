# The staff's roads once inside the real host: the administration screen with a
# staff PIN, a sold-out mark the menu follows, the store-closed screen and its
# release, a closing during a card charge that waits for the charge, and no trace
# of the PIN anywhere. The kiosk binary under its own Xvfb, driven by
# WebKitWebDriver, against a back end and an agent simulator of its own.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
exec tests/helpers/host-tests.sh --agent tests/e2e/host/test_admin_road.py
