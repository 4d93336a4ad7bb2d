/*
 * Checks the EUC-KR converter in both directions: fixed samples, a full pass over the index,
 * tables of bad input, and a comparison of every lead and trail combination with iconv's CP949
 * table. The samples pin exact bytes and text, while the two exhaustive tests derive their
 * expectations from the index, so a change to the index alters what they expect.
 */
#include "platform/euc_kr.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "platform/euc_kr_index.h"
#include "platform/euc_kr_testing.h"
#include "platform/utf8.h"

namespace kiosk::platform {
namespace {

std::string utf8_of(char32_t cp) {
  std::string s;
  utf8::append(s, cp);
  return s;
}

TEST(EucKr, RoundTripsKoreanIncludingSyllablesOutsideKsX1001) {
  for (std::string s : {"아메리카노 1잔 4,500원", "똠양꿍 뷁", "ASCII only", ""}) {
    Encoded e = encode_euc_kr(s);
    ASSERT_TRUE(e.ok()) << s;
    utf8::DecodedText d = decode_euc_kr(e.bytes);
    EXPECT_FALSE(d.replaced) << s;
    EXPECT_EQ(d.text, s);
  }
  // Pins real bytes, because a round trip alone would also pass if both directions shared the same
  // mistake.
  EXPECT_EQ(encode_euc_kr("아").bytes, "\xBE\xC6");
}

TEST(EucKr, EveryPointerOfTheIndexDecodesAndEncodesBack) {
  size_t mapped = 0;
  for (size_t p = 0; p < kEucKrPointers; ++p) {
    // Zero marks a pointer without a character; there is nothing to round-trip.
    if (kEucKrIndex[p] == 0) continue;
    ++mapped;
    // The pair is computed with literal numbers here, so a wrong constant in the converter shows
    // up as a mismatch.
    const std::string pair = {static_cast<char>(p / 190 + 0x81), static_cast<char>(p % 190 + 0x41)};
    utf8::DecodedText d = decode_euc_kr(pair);
    ASSERT_FALSE(d.replaced) << p;
    ASSERT_EQ(d.text, utf8_of(kEucKrIndex[p])) << p;
    // Getting the same pair back requires that no code point stands at two pointers.
    ASSERT_EQ(encode_euc_kr(d.text).bytes, pair) << p;
  }
  // Shows that the loop did not pass by skipping entries, and catches an index that gained or lost
  // some.
  EXPECT_EQ(mapped, 17048u);
}

TEST(EucKr, CharactersOutsideTheIndexBecomeReferences) {
  struct Case {
    const char* what;
    std::string text;
    std::string bytes;
    size_t substituted;
  };
  // Some literals are split because a hex escape takes every hex digit after it: "\xA9" directly
  // followed by "1" would be read as one escape. The count is of characters, not bytes, so two tag
  // characters give 2.
  const Case cases[] = {
      {"emoji", "\xF0\x9F\x98\x80", "&#128512;", 1},
      {"won sign",
       "\xE2\x82\xA9"
       "1,000",
       "&#8361;1,000", 1},
      {"full-width won sign", "\xEF\xBF\xA6", "\xA3\xDC", 0},
      {"euro and registered signs", "\xE2\x82\xAC\xC2\xAE", "\xA2\xE6\xA2\xE7", 0},
      {"tag characters", "A\xF3\xA0\x80\x81\xF3\xA0\x81\xBF", "A&#917505;&#917631;", 2},
      {"first non-ASCII code point", "\xC2\x80", "&#128;", 1},
      {"emoji between syllables", "가\xE2\x98\x95나", "\xB0\xA1&#9749;\xB3\xAA", 1},
      {"malformed UTF-8", "x\xFFy", "x?y", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Encoded e = encode_euc_kr(c.text);
    EXPECT_EQ(e.bytes, c.bytes);
    EXPECT_EQ(e.substituted, c.substituted);
  }
}

TEST(EucKr, MalformedBytesBecomeReplacementsAndAsciiTrailsAreKept) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // An ASCII trail survives a bad pair, but a non-ASCII one is consumed with its lead: in C9 C9 C1
  // A4 the second C9 does not start a new pair, so C1 A4 still decodes as one syllable.
  const Case cases[] = {
      {"byte that is never a lead",
       "a\x80"
       "b\xFF"
       "c",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c"},
      {"pair the index lacks, ASCII trail", "\xA2\xE8'", "\xEF\xBF\xBD'"},
      {"lead then quote", "\xC1\"x", "\xEF\xBF\xBD\"x"},
      {"pair the index lacks, lead as trail", "\xC9\xC9\xC1\xA4", "\xEF\xBF\xBD정"},
      {"lead at the end", "ok\xB0", "ok\xEF\xBF\xBD"},
      {"pair the index lacks, non-ASCII trail",
       "\xC9\xA1"
       "a",
       "\xEF\xBF\xBD"
       "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    utf8::DecodedText d = decode_euc_kr(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_TRUE(d.replaced);
  }
}

// The system's code page 949 table is the second source: where both map a pair
// they agree, and a pair that either lacks decodes as the standard says.
TEST(EucKr, AgreesWithTheSystemTableAndFollowsTheIndexWhereEitherLacksAPair) {
  // The little-endian form is named explicitly so that iconv writes no byte-order mark; the helper
  // accepts exactly one four-byte unit.
  iconv_t cd = iconv_open("UTF-32LE", "CP949");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  size_t lacking = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      std::optional<char32_t> system = testing::system_cp949(cd, pair);
      std::optional<char32_t> standard = testing::index_code_point(lead, trail);
      if (system && standard) {
        ASSERT_EQ(*system, *standard) << std::hex << lead << " " << trail;
        continue;
      }
      ++lacking;
      const std::string expected =
          standard ? utf8_of(*standard)
                   : "\xEF\xBF\xBD" + (trail < 0x80 ? std::string(1, char(trail)) : "");
      // The added Z proves that the decoder has no lead byte pending after the pair and consumes
      // nothing beyond it.
      utf8::DecodedText d = decode_euc_kr(pair + "Z");
      ASSERT_EQ(d.text, expected + "Z") << std::hex << lead << " " << trail;
      ASSERT_EQ(d.replaced, !standard);
    }
  }
  iconv_close(cd);
  // The helper walks the same range with its own descriptor, so its list must have as many pairs
  // as were counted here.
  EXPECT_EQ(lacking, testing::pairs_either_source_lacks().size());
}

}  // namespace
}  // namespace kiosk::platform
