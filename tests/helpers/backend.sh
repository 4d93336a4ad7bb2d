# Sourced by scripts that drive the real host: starts a back end of this run's
# own on free ports, in a temporary folder ($work) that goes when the script
# exits, and exports its settings (KIOSK_BACKEND_URL among them, which a host
# under --automation hands to its page instead of the address its build has),
# so that any number of such runs go side by side. Needs KIOSK_ROOT.
unset KIOSK_PG_PORT KIOSK_GATEWAY_PORT KIOSK_BACKEND_DIR
work="$(mktemp -d)"
# The cluster runs as the postgres user, which must reach its folder.
chmod 0755 "$work"
export KIOSK_BACKEND_DIR="$work/backend"
cleanup() {
  "$KIOSK_ROOT/backend/cluster.sh" stop "$KIOSK_BACKEND_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$KIOSK_ROOT/backend/cluster.sh" start >"$work/backend.env"
# shellcheck disable=SC1091
. "$work/backend.env"
