# The command bridge in the real host: the kiosk binary under its own Xvfb,
# driven by WebKitWebDriver (see tests/e2e/host/test_bridge.py).
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
exec tests/helpers/xvfb.sh \
  /usr/bin/python3 tests/e2e/host/test_bridge.py
