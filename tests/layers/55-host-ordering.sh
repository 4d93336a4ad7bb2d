# The ordering road once inside the real host, and the completion screen's
# printouts on a virtual printer: the kiosk binary under its own Xvfb, driven by
# WebKitWebDriver, against the local back end at the address the binary's page
# was built for (the stand-in's default gateway port). The port is
# fixed by that build, so one user's runs on a machine take turns through a lock.
set -euo pipefail
cd "$KIOSK_ROOT"
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
for test in test_ordering_walk test_complete_printing; do
  xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 "tests/e2e/host/$test.py" 9>&-
done
