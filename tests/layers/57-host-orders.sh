# Paid orders once inside the real host: the kiosk binary under its own Xvfb,
# driven by WebKitWebDriver, placing orders through the order provider against
# the local back end (with test hooks) and the point-of-sale bus simulator on a
# loopback address of this run's own, which the test stores as the demo store's
# terminal address.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
exec bash tests/faults/with-peers.sh tests/e2e/host/test_order_road.py
