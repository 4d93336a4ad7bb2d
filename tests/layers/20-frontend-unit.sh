# Front-end units: Vitest with jsdom.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
cd "$KIOSK_ROOT/frontend"
npx vitest run --passWithNoTests
