# `./kiosk run` itself, on private ports and displays: whichever way a run ends,
# nothing it started is left, and a second run on one state folder opens where
# the first left off (see tests/e2e/host/test_kiosk_run.py). The runs without a
# display, those on one and those on a kept back end go side by side, each on
# its own ports.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
# Every run builds what is out of date first; that is done here once, so that
# the runs side by side find nothing to build in the same folder.
./kiosk build >/dev/null
# Its kiosks start the card agent's programs, which the kicc layer looks for by name.
# shellcheck source=tests/helpers/take-turns.sh
. tests/helpers/take-turns.sh
take_turns kicc-launchers 9
test=tests/e2e/host/test_kiosk_run.py
/usr/bin/python3 "$test" KioskRunTest.test_without_a_display_it_brings_its_own &
without=$!
/usr/bin/python3 "$test" KioskRunTest.test_on_a_display_it_uses_that_display &
on=$!
/usr/bin/python3 "$test" KeptBackEndTest &
kept=$!
status=0
wait "$without" || status=1
wait "$on" || status=1
wait "$kept" || status=1
exit "$status"
