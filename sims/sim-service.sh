#!/usr/bin/env bash
# start/stop of a simulator for `./kiosk run`, shared by the services that run
# one. Usage: sim-service.sh start|stop NAME -- COMMAND...
# The command must print "listening" on its first line once it serves. `stop`
# ends only the process that `start` started (its pid file).
set -euo pipefail

ROOT="${KIOSK_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
RUN="${KIOSK_RUN_DIR:-$ROOT/.run}"
action="${1:-}"
name="${2:-}"
[ -n "$name" ] || { echo "usage: $0 start|stop NAME -- COMMAND..." >&2; exit 2; }
shift 2
[ "${1:-}" = "--" ] && shift
PID_FILE="$RUN/$name.pid"
LOG="$RUN/$name.log"

case "$action" in
  start)
    mkdir -p "$RUN"
    if [ -f "$PID_FILE" ] && kill -0 "$(cat "$PID_FILE")" 2>/dev/null; then
      echo "[$name] already running (pid $(cat "$PID_FILE"))" >&2
      exit 0
    fi
    # shellcheck source=sims/sim-lib.sh
    . "$ROOT/sims/sim-lib.sh"
    if sim_start "$LOG" setsid "$@"; then
      echo "$SIM_PID" >"$PID_FILE"
      echo "[$name] $(grep -m1 listening "$LOG") (log $LOG)" >&2
    else
      echo "[$name] did not start (port taken?); see $LOG" >&2
      exit 1
    fi
    ;;
  stop)
    if [ -f "$PID_FILE" ]; then
      kill -TERM "$(cat "$PID_FILE")" 2>/dev/null || true
      rm -f "$PID_FILE"
    fi
    ;;
  *)
    echo "usage: $0 start|stop NAME -- COMMAND..." >&2
    exit 2
    ;;
esac
