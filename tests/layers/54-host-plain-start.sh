# The kiosk started plainly, as a user starts it, on an empty data folder: a
# card payment from the connection code typed on the keypad to the completion
# screen, online and with the back end away until the kept order is delivered,
# against the agent simulator on a free port (see
# tests/e2e/host/test_plain_card.py); and a data folder that an earlier run
# connected to a store opens on the idle screen, found by its pixels, with the
# local back end and without it (see tests/e2e/host/test_plain_start.py, which
# stops its back end). Each against a back end of its own, side by side.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
# The card sale while the back end is away is made by its test hook.
export KIOSK_GATEWAY_TEST_HOOKS=1
# The two card roads each against peers of their own, so neither finds the
# other's order or approval.
card=tests/e2e/host/test_plain_card.py:PlainCardRoad
exec tests/helpers/host-tests.sh --agent "$card.test_a_kiosk_connected_on_its_keypad_takes_a_card_payment" \
  "$card.test_a_card_sale_while_the_back_end_is_away_is_kept_and_delivered_when_it_returns" \
  tests/e2e/host/test_plain_start.py
