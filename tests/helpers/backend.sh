# Sourced by scripts that drive the real host: the host's page is built for the
# local back end's default gateway port, so one user's runs on a machine take
# turns through a lock (file descriptor 9) and start the back end on that port,
# in a temporary folder ($work) that goes when the script exits. Needs KIOSK_ROOT.
# A build whose page was made for another port (VITE_KIOSK_BACKEND_URL at build
# time) names it in KIOSK_TEST_GATEWAY_PORT, and takes turns with that port's users.
gateway_port="${KIOSK_TEST_GATEWAY_PORT:-54321}"
exec 9>"${TMPDIR:-/tmp}/kiosk-default-gateway-$(id -u)$([ "$gateway_port" = 54321 ] || echo "-$gateway_port").lock"
flock 9
unset KIOSK_PG_PORT
export KIOSK_GATEWAY_PORT="$gateway_port"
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
