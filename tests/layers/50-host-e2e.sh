# Host end-to-end: the real kiosk binary under its own Xvfb, driven by
# WebKitWebDriver through Debian's python3-selenium (system python3, not a
# python that may come first on PATH).
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
# The X server picks a free display and stops when the test ends.
exec tests/helpers/xvfb.sh \
  /usr/bin/python3 tests/e2e/host/test_host.py
