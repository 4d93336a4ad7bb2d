# Native units again under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build of their own (the "sanitize" preset of CMakePresets.json, build-sanitize/).
# That build takes minutes, so the layer runs only when asked:
#   KIOSK_SANITIZE=1 ./kiosk test
# Any sanitizer report ends the test's process with an error, so it fails there.
# (GCC's -Wmaybe-uninitialized is off in that build: under the sanitizers it
# warns about the standard library's own std::function and std::regex.)
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
if [ "${KIOSK_SANITIZE:-0}" != 1 ]; then
  echo "skipped: KIOSK_SANITIZE=1 runs the native units under the sanitizers"
  exit 77
fi
cd "$KIOSK_ROOT"
jobs="${KIOSK_JOBS:-$(nproc)}"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs" >/dev/null
ctest --preset sanitize -j"$jobs"
