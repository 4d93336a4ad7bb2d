# Sourced by a layer that must not run beside another run of itself or of a
# layer that shares a machine-wide thing with it (a fixed port, an image name
# the operating system knows): take_turns NAME FD takes the lock NAME on file
# descriptor FD, saying so when it has to wait.
take_turns() {
  local lock="${TMPDIR:-/tmp}/kiosk-$1-$(id -u).lock"
  eval "exec $2>\"\$lock\""
  if ! flock -n "$2"; then
    echo "$(basename "$0" .sh): waiting for $1 (another run holds $lock)"
    flock "$2"
  fi
}
