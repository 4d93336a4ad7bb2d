# The kiosk started plainly, as a user starts it, on an empty data folder: a
# card payment from the connection code typed on the keypad to the completion
# screen, against the agent simulator on a free port (see
# tests/e2e/host/test_plain_card.py); and a data folder that an earlier run
# connected to a store opens on the idle screen, found by its pixels, with the
# local back end and without it (see tests/e2e/host/test_plain_start.py, which
# stops its back end). Each against a back end of its own, side by side.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
exec tests/helpers/host-tests.sh --agent tests/e2e/host/test_plain_card.py tests/e2e/host/test_plain_start.py
