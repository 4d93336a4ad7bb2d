# Front-end units: Vitest with jsdom.
set -euo pipefail
cd "$KIOSK_ROOT/frontend"
npx vitest run --passWithNoTests
