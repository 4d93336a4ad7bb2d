#!/usr/bin/env bash
# Builds and runs the write-ahead-log benchmark; prints its figures.
#   tests/bench/wal.sh [FOLDER]     FOLDER: where the journals are written (default: $TMPDIR or /tmp)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KIOSK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j4 --target wal_bench >/dev/null
exec "$build/wal_bench" "$@"
