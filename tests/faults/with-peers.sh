# Runs a command (the money-faults harness, the order road) with its peers: a
# back end of its own with test hooks on free ports, the agent simulator on a
# free port, and the point-of-sale bus on a loopback address of its own (the
# kiosk always dials port 8787); the back end's staff have PINs of this run's
# own. All are stopped when the command ends. Needs KIOSK_ROOT.
set -euo pipefail
cd "$KIOSK_ROOT"
export KIOSK_GATEWAY_TEST_HOOKS=1
# The staff PINs of this run, seeded into its back end and searched for by the scan.
eval "$(python3 tests/faults/staff_pins.py)"
# shellcheck source=tests/helpers/backend.sh
. "$KIOSK_ROOT/tests/helpers/backend.sh"
agent="" bus=""
stop_peers() {
  [ -n "$agent" ] && kill "$agent" 2>/dev/null || true
  [ -n "$bus" ] && kill "$bus" 2>/dev/null || true
  cleanup
}
trap stop_peers EXIT

# shellcheck source=sims/sim-lib.sh
. sims/sim-lib.sh
sim_start "$work/agent.log" sims/card-agent/run.sh --port 0
agent=$SIM_PID
KIOSK_EASYCARD_PORT="$(sim_port)"

# A loopback address of this run's own: 127.<uid % 250>.<pid % 250>.<random>.
for _ in 1 2 3 4 5; do
  FAULT_POS_HOST="127.$(($(id -u) % 250 + 1)).$(($$ % 250 + 1)).$((RANDOM % 250 + 2))"
  if sim_start "$work/pos.out" node sims/pos-bus/pos-bus.mjs --host "$FAULT_POS_HOST" --port 8787 \
    --log "$work/pos-bus.log" 2>/dev/null; then
    bus=$SIM_PID
    break
  fi
done
[ -n "$bus" ] || { echo "the point-of-sale bus did not start" >&2; exit 1; }
export KIOSK_EASYCARD_PORT FAULT_POS_HOST FAULT_POS_CONTROL="http://$FAULT_POS_HOST:8787"
export KIOSK_BUILD_DIR KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
tests/helpers/xvfb.sh /usr/bin/python3 "$@"
