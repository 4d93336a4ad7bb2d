#include "platform/euc_kr.h"

#include <gtest/gtest.h>

namespace kiosk::platform {
namespace {

TEST(EucKr, RoundTripsKoreanIncludingSyllablesOutsideKsX1001) {
  for (std::string s : {"아메리카노 1잔 4,500원", "똠양꿍 뷁", "ASCII only", ""}) {
    Encoded e = encode_euc_kr(s);
    ASSERT_TRUE(e.ok()) << s;
    Decoded d = decode_euc_kr(e.bytes);
    EXPECT_TRUE(d.ok) << s;
    EXPECT_EQ(d.text, s);
  }
  EXPECT_EQ(encode_euc_kr("아").bytes, "\xBE\xC6");
}

TEST(EucKr, WonSignUsesTheFullWidthForm) {
  EXPECT_EQ(encode_euc_kr("\xE2\x82\xA9"
                          "1")
                .bytes,
            "\xA3\xDC"
            "1");
  EXPECT_EQ(encode_euc_kr("\xEF\xBF\xA6").bytes, "\xA3\xDC");
}

TEST(EucKr, UnencodableCharactersAreMarkedAndCounted) {
  Encoded e = encode_euc_kr(
      "A\xF0\x9F\x8E\x89"
      "B\xE2\x98\x95");  // party popper, hot beverage
  EXPECT_EQ(e.bytes, "A?B?");
  EXPECT_EQ(e.substituted, 2u);
  Encoded bad = encode_euc_kr("x\xFFy");  // not UTF-8
  EXPECT_EQ(bad.bytes, "x?y");
}

TEST(EucKr, ReferenceModeWritesUnencodableCharactersAsDecimalReferences) {
  Encoded e = encode_euc_kr_with_references(
      "\xF0\x9F\x98\x80"
      "\xEA\xB0\x80x\xFFy");  // grinning face, 가, then a stray byte
  EXPECT_EQ(e.bytes,
            "&#128512;\xB0\xA1"
            "x?y");
  EXPECT_EQ(e.substituted, 2u);
}

TEST(EucKr, DecodingStopsAtTheFirstBadByteAndSaysWhere) {
  Decoded d = decode_euc_kr(
      "\xB0\xA1"
      "ok\xFF\xFF"
      "rest");
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.text, "가ok");
  EXPECT_EQ(d.bad_offset, 4u);
  Decoded truncated = decode_euc_kr("ab\xB0");
  EXPECT_FALSE(truncated.ok);
  EXPECT_EQ(truncated.bad_offset, 2u);
}

}  // namespace
}  // namespace kiosk::platform
