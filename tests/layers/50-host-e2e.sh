# Host end-to-end: the real kiosk binary under its own Xvfb, driven by
# WebKitWebDriver through Debian's python3-selenium (system python3, not a
# python that may come first on PATH).
set -euo pipefail
cd "$KIOSK_ROOT"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
# xvfb-run -a picks a free display and stops the server when the test ends.
exec xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" \
  /usr/bin/python3 tests/e2e/host/test_host.py
