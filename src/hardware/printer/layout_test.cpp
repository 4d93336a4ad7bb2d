/*
 * Checks the column arithmetic, text filtering and clock parsing of the layout helpers, then the
 * byte stream of a Printout through a RecordingSink. Most tests walk a table of cases and print
 * the input on failure. The clock test changes process-wide state and puts it back before it ends.
 */
#include "hardware/printer/layout.h"

#include <gtest/gtest.h>

#include "hardware/printer/escpos.h"
#include "hardware/testing/fixed_clock.h"

namespace kiosk::printer {
namespace {

TEST(Layout, WidthsCountHangulAndSymbolsAsTwoColumns) {
  struct Case {
    const char* text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"abc 123", 7},
      {"가나다", 6},
      {"(HOT)카페 라떼", 14},
      {"  ▶ M", 6},
      {"\xF0\x9F\x98\x80", 2},  // an emoji still counts two columns
      {"[카드 번호]", 11},
      {"1000개", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

// The cases with an odd limit matter most: three Hangul characters cut to 5 columns keep two,
// since the third would end at column 6.
TEST(Layout, TruncationNeverSplitsACharacterOrPassesTheLimit) {
  struct Case {
    const char* text;
    size_t max;
    const char* expected;
  } cases[] = {
      {"가나다", 5, "가나"}, {"가나다", 6, "가나다"}, {"가나다", 0, ""}, {"a가b", 2, "a"},
      {"a가b", 3, "a가"},    {"abc", 10, "abc"},      {"가a", 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(truncate_to_width(c.text, c.max), c.expected) << c.text << " " << c.max;
}

// The widths follow from the parts: 41 + 5 leaves no room, so one space is added and the line is
// 47 wide, while 36 + 5 + 1 is exactly 42.
TEST(Layout, TwoColumnLinesEndAtColumn42OrKeepOneSpace) {
  struct Case {
    std::string left, right;
    size_t width;
  } cases[] = {
      {"합     계", "3,600", 42},
      {std::string(41, 'L'), "12345", 47},  // too wide: both whole, one space
      {std::string(36, 'L'), "12345", 42},  // exactly one space fits
      {std::string(37, 'L'), "12345", 43},
      {"부가세 과세 물품가액", "3,273", 42},
  };
  // Besides the width, both parts must survive uncut at their own ends of the line.
  for (const Case& c : cases) {
    std::string line = two_column_line(c.left, c.right);
    EXPECT_EQ(display_width(line), c.width) << line;
    EXPECT_EQ(line.substr(0, c.left.size()), c.left);
    EXPECT_EQ(line.substr(line.size() - c.right.size()), c.right);
  }
}

TEST(Layout, AmountsLabelsAndItemRows) {
  EXPECT_EQ(format_amount(0), "0");
  EXPECT_EQ(format_amount(999), "999");
  EXPECT_EQ(format_amount(1000), "1,000");
  EXPECT_EQ(format_amount(1000000), "1,000,000");
  // The largest uint32_t value, with a comma after a leading group of one digit.
  EXPECT_EQ(format_amount(4294967295u), "4,294,967,295");

  // The label takes 11 columns, so three spaces bring the value to column 14; the next label takes
  // 13 and gets one.
  EXPECT_EQ(pad_label("[카드 번호]", "x"), "[카드 번호]   x");
  EXPECT_EQ(pad_label("[매 입 사 명]", "x"), "[매 입 사 명] x");
  EXPECT_EQ(pad_label("[0123456789abcdef]", "x"), "[0123456789abcdef]x");  // wider than the column

  // The 17 spaces are 16 that pad the six-column heading to 22, plus one that pads the next
  // heading from 4 to 5.
  EXPECT_EQ(item_table_header(), "상품명" + std::string(17, ' ') + "수량  할인     금액");
  EXPECT_EQ(display_width(item_table_header()), 42u);
  // The name takes 14 of 22 columns, leaving 8 spaces, and "1개" takes 3 of 5, adding 2 more: hence
  // the 10.
  EXPECT_EQ(item_row("(HOT)카페 라떼", 1, 0, 3600), "(HOT)카페 라떼" + std::string(10, ' ') +
                                                        "1개" + std::string(5, ' ') + "0" +
                                                        std::string(4, ' ') + "3,600");
  // A quantity wider than its column pushes the rest right; only the name is cut.
  EXPECT_EQ(display_width(item_row("a", 1000, 0, 1)), 43u);
  // Fifteen Hangul characters need 30 columns; the 22-column field holds eleven of them, and the
  // row stays at 42.
  std::string long_name = item_row("아주아주아주긴메뉴이름입니다요", 2, 500, 2500);
  EXPECT_EQ(display_width(long_name), 42u);
  EXPECT_EQ(long_name.substr(0, std::string("아주아주아주긴메뉴이름").size()),
            "아주아주아주긴메뉴이름");
}

// Absent and empty values differ: an absent date is replaced by the current time and an empty one
// prints nothing, while an empty POS number still prints its label.
TEST(Layout, ReceiptDateLine) {
  std::tm now = kiosk::testing::saturday_afternoon();
  using O = std::optional<std::string>;
  struct Case {
    O printed_at, pos, bill;
    const char* expected;
  } cases[] = {
      {{}, "K1", "000001", "2025-03-15 (토)14:30 POS:K1 BILL:000001"},
      {{}, {}, {}, "2025-03-15 (토)14:30"},
      {"", "K1", {}, "POS:K1"},
      {"", {}, {}, ""},
      {"2025/03/15 09:00", "", "7", "2025/03/15 09:00 POS: BILL:7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_receipt_date(c.printed_at, c.pos, c.bill, now), c.expected);
}

// Spaces are removed only next to a dropped character, so the last case, which has none, keeps its
// double spaces.
TEST(Layout, PrintableTextLeavesOutWhatEucKrCannotPrint) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"가나 abc ▶", "가나 abc ▶"},      // all printable: unchanged
      {"🎉 스탬프 보상", "스탬프 보상"},  // with the space the emoji leaves at the start
      {"쿠폰 🎁 적용", "쿠폰 적용"},      // no double space where it stood
      {"라떼🧊", "라떼"},
      {"라떼 🧊", "라떼"},
      {"₩1,000", "1,000"},  // the won sign U+20A9 has no form, its full-width sibling has
      {"￦1,000", "￦1,000"},
      {"🎉", ""},
      {"  a  b  ", "  a  b  "},  // spaces the data holds stay
  };
  for (const Case& c : cases) EXPECT_EQ(printable_text(c.text), c.expected) << c.text;
}

// White space inside the text stays, including the ideographic space between the two words.
TEST(Layout, TrimRemovesEveryUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\r\n샷 추가\f\v "), "샷 추가");
  EXPECT_EQ(trim("\u3000\u00A0\u2003샷\u3000추가\u202F\u205F\u2028\u0085"), "샷\u3000추가");
  EXPECT_EQ(trim("\u3000\u1680\u200A"), "");
  // Not white space: the zero-width space and the byte-order mark.
  EXPECT_EQ(trim("\u200B샷\uFEFF"), "\u200B샷\uFEFF");
}

TEST(Layout, AFixedPrintoutClockReadsAsTheLocalTimeWithItsWeekday) {
  std::optional<std::tm> fixed = parse_printout_clock("2025-03-15 14:30:05");
  ASSERT_TRUE(fixed);
  // The %w field proves that the weekday was computed, as the input does not carry one: 6 is
  // Saturday.
  EXPECT_EQ(format_local(*fixed, "%Y-%m-%d %H:%M:%S %w"), "2025-03-15 14:30:05 6");
  // These fail in different ways: the first two are well formed but move when normalised, the
  // others do not yield exactly six fields.
  for (const char* bad : {"2025-02-30 10:00:00", "2025-03-15 24:00:00", "2025-03-15 14:30",
                          "2025-03-15T14:30:05", "2025-03-15 14:30:05 ", "", "now"})
    EXPECT_FALSE(parse_printout_clock(bad)) << bad;

  fix_printout_clock(fixed);
  EXPECT_EQ(format_local(now_moment().local, "%Y-%m-%d %H:%M:%S"), "2025-03-15 14:30:05");
  EXPECT_GT(now_moment().unix_ns, 0u);  // the picture choice still moves on
  // The override outlives the test body unless it is cleared here, and would then reach other
  // tests in the same process.
  fix_printout_clock(std::nullopt);
  EXPECT_NE(format_local(now_moment().local, "%Y-%m-%d"), "2025-03-15");
}

TEST(Printout, TextLinesAreEucKrPlusCrLfAndUnencodableCharactersBecomeReferences) {
  RecordingSink sink;
  Printout out(sink);
  out.blank();
  out.line("Total 3,600");
  out.line("가\xF0\x9F\x98\x80");
  ASSERT_TRUE(out.ok());
  // A blank line is one write and a text line is two, the text and then CR LF, so three lines give
  // five writes. The emoji becomes its decimal code point, 128512.
  std::vector<std::string> expected = {"\r\n", "Total 3,600", "\r\n", "\xB0\xA1&#128512;", "\r\n"};
  EXPECT_EQ(sink.writes(), expected);
}

TEST(Printout, TheFirstFailedWriteEndsThePrintout) {
  RecordingSink sink;
  // Writes count from 0: the initialise command succeeds and the text "lost" fails. Its CR LF, the
  // next line and the cut are never passed to the sink, and finish returns before the flush.
  sink.fail_write_at = 1;
  Printout out(sink);
  out.command(cmd::kInitialise);
  out.line("lost");
  out.line("never sent");
  out.finish();
  EXPECT_EQ(out.error(), "Write error: Input/output error (os error 5)");
  EXPECT_EQ(sink.bytes(), "\x1B\x40");
  EXPECT_FALSE(sink.flushed());

  RecordingSink no_flush;
  no_flush.fail_flush = true;
  Printout flushing(no_flush);
  // The cut has already reached the sink when the flush fails, so its bytes are recorded although
  // the printout ends with an error.
  flushing.finish();
  EXPECT_EQ(flushing.error(), "Flush error: Input/output error (os error 5)");
  EXPECT_EQ(no_flush.bytes(), "\x1D\x56\x01");
}

}  // namespace
}  // namespace kiosk::printer
