# The ordering road once inside the real host, and the completion screen's
# printouts on a virtual printer: the kiosk binary under its own Xvfb, driven by
# WebKitWebDriver, against the local back end at the address the binary's page
# was built for (the stand-in's default gateway port). The port is
# fixed by that build, so one user's runs on a machine take turns through a lock.
set -euo pipefail
cd "$KIOSK_ROOT"
exec 9>"${TMPDIR:-/tmp}/kiosk-default-gateway-$(id -u).lock"
flock 9
unset KIOSK_PG_PORT
export KIOSK_GATEWAY_PORT=54321
work="$(mktemp -d)"
# The cluster runs as the postgres user, which must reach its folder.
chmod 0755 "$work"
export KIOSK_BACKEND_DIR="$work/backend"
cleanup() {
  "$KIOSK_ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR" 9>&- >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# The servers must not inherit the lock, or it would outlive this run.
"$KIOSK_ROOT/backend/cluster.sh" start 9>&- >"$work/backend.env"
# shellcheck disable=SC1091
. "$work/backend.env"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
for test in test_ordering_walk test_complete_printing; do
  xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 "tests/e2e/host/$test.py" 9>&-
done
