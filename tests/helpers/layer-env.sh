# Sourced first by every layer: the settings `./kiosk test` gives a layer, with
# the same defaults when the layer runs by itself (after `./kiosk build`):
#   bash tests/layers/NN-name.sh
KIOSK_ROOT="${KIOSK_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
export KIOSK_ROOT
export KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$KIOSK_ROOT/build}"
# Screenshots and logs of this layer, apart from every other layer's.
export KIOSK_RUN_DIR="${KIOSK_RUN_DIR:-$KIOSK_ROOT/.run/test/$(basename "$0" .sh)}"
mkdir -p "$KIOSK_RUN_DIR"
cd "$KIOSK_ROOT"
