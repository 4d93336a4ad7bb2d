# Sourced by whatever starts a simulator (the services of `./kiosk run`, the test
# layers): one way to start one and wait until it serves.
#
#   sim_start LOG COMMAND...
#
# starts COMMAND in the background with its output in LOG and returns once it
# has printed its "listening" line, with SIM_PID its process and SIM_ADDRESS
# the "HOST:PORT" of that line. When the command ends first, or is not
# listening after 10 s, it is stopped, its log shown, and sim_start fails.
sim_start() {
  local log="$1" _
  shift
  SIM_PID="" SIM_ADDRESS=""
  "$@" >"$log" 2>&1 </dev/null &
  SIM_PID=$!
  for _ in $(seq 200); do
    if grep -q "listening" "$log" 2>/dev/null; then
      SIM_ADDRESS="$(sed -n 's/.*listening on \([^ ]*\).*/\1/p' "$log" | head -1)"
      return 0
    fi
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill "$SIM_PID" 2>/dev/null || true
  SIM_PID=""
  echo "$* did not start listening; its output:" >&2
  cat "$log" >&2
  return 1
}

# The port of SIM_ADDRESS.
sim_port() { printf '%s\n' "${SIM_ADDRESS##*:}"; }
