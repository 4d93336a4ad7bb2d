#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kiosk::utf8 {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// The decoder replaces each maximal ill-formed part once; the helpers, which
// read what is already held, take a stray byte as one character of its own.
TEST(Utf8, DecodesByTheStandardsMaximalParts) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"well-formed", "a\xEC\xA0\x95\xF0\x9F\x98\x80", "a\xEC\xA0\x95\xF0\x9F\x98\x80"},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"truncated three-byte form then ASCII", "\xE4\xB8z", kFffd + "z"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"stray continuation", "\x80", kFffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedText d = decode(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.replaced, c.text != c.bytes);
  }
}

TEST(Utf8, CountsAndCutsByCharacters) {
  EXPECT_EQ(length("가나다라"), 4u);
  EXPECT_EQ(first_chars("가나다라", 2), "가나");
  EXPECT_EQ(first_chars("ab", 300), "ab");
  EXPECT_EQ(last_chars("가나다라", 1), "라");
  // A damaged sequence is counted byte by byte, never fewer characters than bytes read.
  EXPECT_EQ(length("\xE4\xB8z"), 3u);
  EXPECT_EQ(first_chars("\xE4\xB8z", 1), "\xE4");
  const std::vector<std::pair<unsigned char, size_t>> leads = {{0x41, 1}, {0xC3, 2}, {0xE4, 3},
                                                               {0xF0, 4}, {0x80, 1}, {0xFF, 1}};
  for (auto [lead, n] : leads) EXPECT_EQ(lead_length(lead), n) << int(lead);
}

// The white-space table itself is pinned by the printer's trim; here, what a
// damaged text leaves: a stray byte is never taken for white space.
TEST(Utf8, TrimKeepsAStrayByte) {
  EXPECT_EQ(trim("\u3000 \xA0 \u2028"), "\xA0");
  EXPECT_FALSE(trim("\xE3\x80").empty());
}

TEST(Utf8, NextCodePointFlagsAStrayByte) {
  std::string s = "\xEC\xA0\x95\xC3z";
  size_t i = 0;
  char32_t cp = 0;
  EXPECT_TRUE(next_code_point(s, i, cp));
  EXPECT_EQ(cp, U'\uC815');
  EXPECT_FALSE(next_code_point(s, i, cp));
  EXPECT_EQ(i, 4u);
  EXPECT_TRUE(next_code_point(s, i, cp));
  EXPECT_EQ(cp, U'z');
}

}  // namespace
}  // namespace kiosk::utf8
