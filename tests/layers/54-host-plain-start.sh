# The kiosk started plainly, as a user starts it, on an empty data folder: a
# card payment from the connection code typed on the keypad to the completion
# screen, against the agent simulator on a free port (see
# tests/e2e/host/test_plain_card.py); then a data folder that an earlier run
# connected to a store opens on the idle screen, found by its pixels, with the
# local back end and without it (see tests/e2e/host/test_plain_start.py, which
# stops the back end, so it comes last).
set -euo pipefail
cd "$KIOSK_ROOT"
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
# shellcheck source=tests/helpers/card-agent.sh
. "$KIOSK_ROOT/tests/helpers/card-agent.sh"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
for test in test_plain_card test_plain_start; do
  xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 "tests/e2e/host/$test.py" 9>&-
done
