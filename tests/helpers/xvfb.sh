#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb at the kiosk's portrait size,
# on a display number the server picks itself (-displayfd), so that runs side
# by side never race for one as `xvfb-run -a` can. The server ends with the
# command; the command's exit status is this script's.
#   tests/helpers/xvfb.sh [-wr] COMMAND...
set -euo pipefail
extra=()
[ "${1:-}" = -wr ] && { extra+=(-wr); shift; }
ready="$(mktemp)"
log="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1080x1920x24 -nolisten tcp "${extra[@]}" 3>"$ready" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$ready" "$log"' EXIT
for _ in $(seq 200); do
  [ -s "$ready" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$ready" ] || { cat "$log" >&2; echo "Xvfb did not get ready" >&2; exit 1; }
status=0
DISPLAY=":$(head -1 "$ready")" "$@" || status=$?
exit "$status"
