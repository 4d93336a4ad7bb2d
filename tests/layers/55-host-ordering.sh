# The ordering road once inside the real host, and the completion screen's
# printouts on a virtual printer: the kiosk binary under its own Xvfb, driven by
# WebKitWebDriver, each file against a back end of its own, side by side.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
exec tests/helpers/host-tests.sh tests/e2e/host/test_ordering_walk.py tests/e2e/host/test_complete_printing.py
