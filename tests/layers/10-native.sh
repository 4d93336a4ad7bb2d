# Native units: GoogleTest through ctest.
set -euo pipefail
cd "$KIOSK_BUILD_DIR"
ctest --output-on-failure -j"${KIOSK_JOBS:-$(nproc)}" --timeout 300
