# Sourced after backend.sh by scripts that drive the real host with card
# payments: starts the card-agent simulator on a free port, exports
# KIOSK_EASYCARD_PORT for the kiosk, and stops the simulator with the back end.
# shellcheck source=sims/sim-lib.sh
. "$KIOSK_ROOT/sims/sim-lib.sh"
sim_start "$work/agent.log" "$KIOSK_ROOT/sims/card-agent/run.sh" --port 0
card_agent=$SIM_PID
trap 'kill "$card_agent" 2>/dev/null || true; cleanup' EXIT
KIOSK_EASYCARD_PORT="$(sim_port)"
export KIOSK_EASYCARD_PORT
