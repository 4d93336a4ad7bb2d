# The kiosk started plainly, as a user starts it, on a data folder that an
# earlier run connected to a store: the idle screen, found by its pixels, with
# the local back end and without it (see tests/e2e/host/test_plain_start.py).
set -euo pipefail
cd "$KIOSK_ROOT"
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 tests/e2e/host/test_plain_start.py 9>&-
