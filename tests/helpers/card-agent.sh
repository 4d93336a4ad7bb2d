# Sourced after default-gateway-backend.sh by scripts that drive the real host
# with card payments: starts the card-agent simulator on a free port, exports
# KIOSK_EASYCARD_PORT for the kiosk, and stops the simulator with the back end.
"$KIOSK_ROOT/sims/card-agent/run.sh" --port 0 >"$work/agent.log" 2>&1 9>&- &
card_agent=$!
trap 'kill "$card_agent" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do
  grep -q "listening" "$work/agent.log" 2>/dev/null && break
  sleep 0.05
done
KIOSK_EASYCARD_PORT="$(sed -n 's/^card-agent listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/agent.log")"
[ -n "$KIOSK_EASYCARD_PORT" ] || {
  cat "$work/agent.log" >&2
  echo "the card-agent simulator did not start" >&2
  exit 1
}
export KIOSK_EASYCARD_PORT
