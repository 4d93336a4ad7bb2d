# The money road under faults, short: some dozens of sales through the real
# host with faults at random points, then the checker over the peers' history
# and the scan of everything the kiosk wrote. The seed is printed; replay with
#   FAULT_SEED=<seed> bash tests/layers/60-money-faults.sh
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
seed=()
[ -n "${FAULT_SEED:-}" ] && seed=(--seed "$FAULT_SEED")
exec bash tests/faults/with-peers.sh tests/faults/harness.py --orders "${FAULT_ORDERS:-40}" "${seed[@]}"
