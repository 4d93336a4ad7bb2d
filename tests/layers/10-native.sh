# Native units: GoogleTest through ctest.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
cd "$KIOSK_BUILD_DIR"
ctest --output-on-failure -j"${KIOSK_JOBS:-$(nproc)}" --timeout 300
