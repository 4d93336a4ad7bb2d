#!/usr/bin/env bash
# Runs host test files side by side, each against peers of its own: a back end
# on free ports (tests/helpers/backend.sh), with --agent the card-agent
# simulator, with --broker the voucher-broker simulator behind the gateway's
# "inumber-coupon", and an X server of its own. Nothing is shared between the
# files, so no file waits for another or depends on what another left behind.
# Each file's output is shown whole when it ends (when the run is stopped, what
# it printed so far); the exit status fails when any file failed.
#   tests/helpers/host-tests.sh [--agent] [--broker] FILE [FILE...]
# A FILE may carry arguments for unittest after a colon (test_x.py:Class.test_y)
# and settings of its own before it, in one word: "NAME=VALUE test_x.py".
set -euo pipefail
KIOSK_ROOT="${KIOSK_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
export KIOSK_ROOT
cd "$KIOSK_ROOT"

agent=0 broker=0
while [ $# -gt 0 ]; do
  case "$1" in
    --agent) agent=1 ;;
    --broker) broker=1 ;;
    *) break ;;
  esac
  shift
done

if [ "${1:-}" = --one ]; then
  # One file with its peers; run in a process of its own, whose exit stops them.
  shift
  read -r -a words <<<"$1"
  while [[ "${words[0]}" == *=* ]]; do
    export "${words[0]?}"
    words=("${words[@]:1}")
  done
  file="${words[0]%%:*}" args=()
  [ "$file" = "${words[0]}" ] || read -r -a args <<<"${words[0]#*:}"
  # shellcheck source=sims/sim-lib.sh
  . "$KIOSK_ROOT/sims/sim-lib.sh"
  broker_pid="" broker_log=""
  if [ "$broker" = 1 ]; then
    broker_log="$(mktemp)"
    sim_start "$broker_log" python3 sims/voucher-broker/broker.py --port 0
    broker_pid=$SIM_PID
    # The gateway started below reads the broker's address from here.
    export KIOSK_VOUCHER_BROKER_URL="http://$SIM_ADDRESS"
  fi
  # shellcheck source=tests/helpers/backend.sh
  . "$KIOSK_ROOT/tests/helpers/backend.sh"
  stop_all() {
    [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null
    [ -n "$broker_log" ] && rm -f "$broker_log"
    [ -n "${card_agent:-}" ] && kill "$card_agent" 2>/dev/null
    cleanup
  }
  trap stop_all EXIT
  if [ "$agent" = 1 ]; then
    # shellcheck source=tests/helpers/card-agent.sh
    . "$KIOSK_ROOT/tests/helpers/card-agent.sh"
    trap stop_all EXIT
  fi
  # Its status is the script's; the trap stops the peers either way.
  tests/helpers/xvfb.sh /usr/bin/python3 "$file" "${args[@]}"
  exit 0
fi

[ $# -gt 0 ] || { echo "usage: $0 [--agent] [--broker] FILE..." >&2; exit 2; }
flags=()
[ "$agent" = 1 ] && flags+=(--agent)
[ "$broker" = 1 ] && flags+=(--broker)
specs=("$@")
out="$(mktemp -d)"
pids=() shown=()
show() {
  echo "=== ${specs[$1]}: $2"
  cat "$out/$1.log"
  shown[$1]=1
}
# Stopped from outside (the layer over its time limit): the files still running
# had the same signal from the process group and print their threads' stacks as
# they end; each is shown with what it printed so far.
stopped() {
  trap '' TERM INT
  for i in "${!pids[@]}"; do
    [ -n "${shown[$i]:-}" ] && continue
    status=0
    wait "${pids[$i]}" 2>/dev/null || status=$?
    case $status in
      0) show "$i" ok ;;
      143) show "$i" "STOPPED while running" ;;
      *) show "$i" FAILED ;;
    esac
  done
  exit 143
}
trap 'rm -rf "$out"' EXIT
trap stopped TERM INT
for i in "${!specs[@]}"; do
  bash "$0" "${flags[@]}" --one "${specs[$i]}" >"$out/$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then result=ok; else result=FAILED failed=1; fi
  show "$i" "$result"
done
exit "$failed"
