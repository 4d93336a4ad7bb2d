# The command bridge in the real host: the kiosk binary under its own Xvfb,
# driven by WebKitWebDriver (see tests/e2e/host/test_bridge.py).
set -euo pipefail
cd "$KIOSK_ROOT"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
exec xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" \
  /usr/bin/python3 tests/e2e/host/test_bridge.py
