# The card-payment agent's programs for real: the service installs the
# launchers, the window-less command runner starts and checks them, and the
# service's stop ends what the kiosk started.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
work="$(mktemp -d)"
export KIOSK_KICC_DIR="$work/kicc"
trap 'services/35-kicc stop || true; rm -rf "$work"' EXIT

# Image names are global to the machine: this layer takes turns with its own
# runs and with `./kiosk run`'s (57-kiosk-run), whose kiosks start EzComm.exe.
# shellcheck source=tests/helpers/take-turns.sh
. tests/helpers/take-turns.sh
take_turns kicc-launchers 9

fail() { echo "35-kicc: $*" >&2; exit 1; }
running() { pgrep -x -f 'EzComm.exe infinity' >/dev/null; }
commands() { printf '%s\n' "$@" | "$KIOSK_BUILD_DIR/kiosk-commands" --data-dir "$work/data"; }
# ezcomm_is RUNNING OUT: the check's answer in OUT says EzComm is installed and (not) running.
ezcomm_is() {
  python3 -c 'import json, sys
v = json.loads(sys.argv[2])["value"]["ezcomm"]
sys.exit(0 if v == {"running": sys.argv[1] == "true", "installed": True} else 1)' "$1" "$2"
}

services/35-kicc start
[ -x "$KIOSK_KICC_DIR/EzComm3/EzComm.exe" ] || fail "launchers not installed"
services/35-kicc stop  # ends EzComm.exe left behind by an earlier cut-short run

if running; then
  # A kiosk on this machine started its own (its page starts every installed
  # program); the commands would rightly report it as running.
  echo "35-kicc: an EzComm.exe of another kiosk runs; the command steps are left out"
else
  out="$(commands '{"cmd":"kicc_start_ezcomm","args":{}}')"
  echo "$out" | grep -q '"started":true' || fail "start: $out"
  for _ in $(seq 100); do running && break; sleep 0.05; done
  running || fail "EzComm.exe did not come up"
  out="$(commands '{"cmd":"kicc_check_processes","args":{}}')"
  ezcomm_is true "$out" || fail "check: $out"

  services/35-kicc stop
  for _ in $(seq 100); do running || break; sleep 0.05; done
  running && fail "stop left EzComm.exe running"
  out="$(commands '{"cmd":"kicc_check_processes","args":{}}')"
  ezcomm_is false "$out" || fail "check after stop: $out"
fi
# The agent's launcher runs the card-agent simulator under the agent's image
# name on the payment client's port. Started here by hand and ended by its pid:
# other layers may run an EasyCard.exe of their own at the same time.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
(cd "$KIOSK_KICC_DIR/EasyCardK" && KIOSK_EASYCARD_PORT="$port" exec ./EasyCard.exe) >/dev/null 2>&1 &
agent=$!
up=""
for _ in $(seq 100); do
  if curl -s "http://127.0.0.1:$port/" | grep -q EasyCardK; then up=1; break; fi
  sleep 0.05
done
name="$(tr '\0' '\n' <"/proc/$agent/cmdline" | head -1)"
kill "$agent"
[ -n "$up" ] || fail "the agent simulator did not answer on port $port"
[ "$name" = "EasyCard.exe" ] || fail "the agent runs as '$name'"
echo "35-kicc: ok"
