# The agent reply reader under libFuzzer (clang, ASan) for a bounded time.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
out="$KIOSK_BUILD_DIR/payment-fuzz"
cmake -S "$KIOSK_ROOT/cmake/fuzz/payment" -B "$out" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"${KIOSK_JOBS:-4}" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir -p "$corpus"
# Seeds: an approval in EUC-KR, one in UTF-8 with a BOM, a damaged byte, odd shapes.
printf "kiosk_cb({'SUC':'00','RS04':'0000','RS09':'12345678','MSG':'\xc1\xa4\xbb\xf3'});" >"$corpus/euc-kr"
printf "\xef\xbb\xbfkiosk_cb({'SUC':'00','RS21':'KC','RDATA':'0101'})" >"$corpus/utf8"
printf "kiosk_cb({'SUC':'00','MSG':'\xc1\xff'})" >"$corpus/damaged"
printf "\xff\xfek\x00(\x00{\x00}\x00)\x00" >"$corpus/utf16"
printf "text/html; charset=euc-kr\nKicc Card Approval Service" >"$corpus/page"
printf "kiosk_cb({'SUC':0,'A':'1','A':'2'})" >"$corpus/types"

ASAN_OPTIONS=detect_leaks=1 "$out/payment_reply_fuzz" -max_total_time="${PAYMENT_FUZZ_SECONDS:-20}" \
  -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 "$corpus" 2>"$work/log" || {
  tail -50 "$work/log" >&2
  ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* 2>/dev/null | while read -r f; do
    echo "input: $f" >&2
    od -c "$f" | head -20 >&2
  done
  exit 1
}
grep -E "stat::number_of_executed_units|Done" "$work/log" | tail -2
