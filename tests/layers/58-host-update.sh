# The update screen once inside the real host: a host built with a test manifest
# address and a test public key (its own build folder, kept between runs), a
# local HTTPS update server with a certificate authority of its own, a package
# signed by another key refused and one signed by the test key started. The
# manifest's address is part of that build, so its port is fixed and one user's
# runs take turns through a lock, and a run that has to wait says so.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
# shellcheck source=tests/helpers/take-turns.sh
. tests/helpers/take-turns.sh
take_turns update-test-port-54331 8
port=54331
dir="$KIOSK_BUILD_DIR/update-test"
mkdir -p "$dir"
for key in good other; do
  [ -f "$dir/$key.key" ] || minisign -G -W -p "$dir/$key.pub" -s "$dir/$key.key" >/dev/null
done
cmake -S . -B "$dir/build" -DCMAKE_BUILD_TYPE="${KIOSK_BUILD_TYPE:-RelWithDebInfo}" \
  -DKIOSK_UPDATE_ENDPOINT="https://127.0.0.1:$port/latest.json" \
  -DKIOSK_UPDATE_PUBKEY="$(base64 -w0 "$dir/good.pub")" >/dev/null
cmake --build "$dir/build" --target kiosk -j"$(nproc)" >"$dir/build.log" 2>&1 || {
  tail -40 "$dir/build.log" >&2
  exit 1
}
export KIOSK_BUILD_DIR="$dir/build" KIOSK_UPDATE_TEST_DIR="$dir" KIOSK_UPDATE_PORT="$port" KIOSK_RUN_DIR
mkdir -p "$KIOSK_RUN_DIR"
tests/helpers/xvfb.sh /usr/bin/python3 tests/e2e/host/test_update_screen.py 8>&-
