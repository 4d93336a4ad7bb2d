# Runs a command (the money-faults harness, the order road) with its peers: the
# back end with test hooks on the gateway port the host's page was built for
# (taken in turns through a lock), the agent simulator on a free port, and the
# point-of-sale bus on a loopback address of its own (the kiosk always dials
# port 8787); the back end's staff have PINs of this run's own. All are stopped
# when the command ends. Needs KIOSK_ROOT.
set -euo pipefail
cd "$KIOSK_ROOT"
export KIOSK_GATEWAY_TEST_HOOKS=1
# The staff PINs of this run, seeded into its back end and searched for by the scan.
eval "$(python3 tests/faults/staff_pins.py)"
# shellcheck source=tests/helpers/default-gateway-backend.sh
. "$KIOSK_ROOT/tests/helpers/default-gateway-backend.sh"
agent="" bus=""
stop_peers() {
  [ -n "$agent" ] && kill "$agent" 2>/dev/null || true
  [ -n "$bus" ] && kill "$bus" 2>/dev/null || true
  cleanup
}
trap stop_peers EXIT

wait_line() { # file pattern
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  cat "$1" >&2
  return 1
}

sims/card-agent/run.sh --port 0 >"$work/agent.log" 2>&1 9>&- &
agent=$!
wait_line "$work/agent.log" listening
KIOSK_EASYCARD_PORT="$(sed -n 's/^card-agent listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/agent.log")"

# A loopback address of this run's own: 127.<uid % 250>.<pid % 250>.<random>.
for _ in 1 2 3 4 5; do
  FAULT_POS_HOST="127.$(($(id -u) % 250 + 1)).$(($$ % 250 + 1)).$((RANDOM % 250 + 2))"
  node sims/pos-bus/pos-bus.mjs --host "$FAULT_POS_HOST" --port 8787 --log "$work/pos-bus.log" \
    >"$work/pos.out" 2>&1 9>&- &
  bus=$!
  if wait_line "$work/pos.out" "listening"; then break; fi
  bus=""
done
[ -n "$bus" ] || { echo "the point-of-sale bus did not start" >&2; exit 1; }
export KIOSK_EASYCARD_PORT FAULT_POS_HOST FAULT_POS_CONTROL="http://$FAULT_POS_HOST:8787"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" /usr/bin/python3 "$@" 9>&-
