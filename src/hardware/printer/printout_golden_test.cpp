// The exact bytes of each printout, compared with files kept in testdata/.
// Set KIOSK_UPDATE_GOLDEN=1 to rewrite them after a deliberate layout change
// (and read the diff of their text form before committing).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hardware/printer/order_ticket.h"
#include "hardware/printer/receipt.h"
#include "hardware/testing/fixed_clock.h"
#include "platform/euc_kr.h"

namespace kiosk::printer {
namespace {

// Points into the source tree and not the build folder, so an update run rewrites the files that
// are kept with the code.
std::string golden_path(const std::string& name) {
  return std::string(KIOSK_SOURCE_DIR) + "/src/hardware/printer/testdata/" + name;
}

// With the update variable set, the bytes are written and nothing is compared, so such a run says
// nothing about correctness. A missing file ends only this helper: the calling test carries on
// with its own checks.
void expect_golden(const std::string& name, const std::string& bytes) {
  std::string path = golden_path(name);
  if (std::getenv("KIOSK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream want;
  want << in.rdbuf();
  // Reports the two sizes on a mismatch, since the contents are binary and would be unreadable in
  // the test output.
  EXPECT_TRUE(want.str() == bytes) << name << " differs from " << path << " (" << bytes.size()
                                   << " bytes against " << want.str().size() << ")";
}

// The text lines of a printout, read back from its writes: commands are left
// out, each CR LF ends a line.
std::vector<std::string> text_lines(const RecordingSink& sink) {
  // This works because the printout sends each command, each piece of text and each line end as a
  // write of its own. Text after the last line end is not returned.
  std::vector<std::string> lines;
  std::string current;
  bool picture = false;  // the raster data after a GS v 0 header, up to its line end
  for (const std::string& w : sink.writes()) {
    if (w.rfind("\x1D\x76\x30", 0) == 0) picture = true;
    if (picture) {
      // The CR LF that ends the raster data falls through to the line handling below, so a picture
      // leaves one empty line in the result.
      picture = w != "\r\n";
      if (picture) continue;
    }
    if (w == "\r\n") {
      lines.push_back(current);
      current.clear();
    } else if (w[0] != '\x1B' && w[0] != '\x1D' && w[0] != '\x10') {
      current += platform::decode_euc_kr(w).text;
    }
  }
  return lines;
}

// getline yields no extra entry for a final line end, so tests add the blank feed lines at the end
// of a printout themselves.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(PrintoutGolden, TestPage) {
  RecordingSink sink;
  Printout out(sink);
  // A fixed clock keeps the date line and the slip number the same on every run; otherwise the
  // golden bytes would change daily.
  print_receipt(out, test_page_data(), kiosk::testing::saturday_afternoon());
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(sink.flushed());
  expect_golden("test_page.bin", sink.bytes());

  // The tax lines follow from the total of 3,600: 3,600 / 11 = 327.3 prints as 327, which leaves
  // 3,273 as the taxable amount. The last line joins month and day, POS number and bill number:
  // 0315, K1, 000001.
  std::vector<std::string> expected = split(R"([ 정상영수증 ]
페르나빅 키오스크 테스트
서울특별시 강남구 테헤란로 123
TEL 02-1234-5678
사업자: 123-45-67890  대표: 최점주
테이블: []
2025-03-15 (토)14:30 POS:K1 BILL:000001
------------------------------------------
상품명                 수량  할인     금액
------------------------------------------
(HOT)카페 라떼          1개     0    3,600
  ▶ M

부가세 과세 물품가액                 3,273
부 가 세                               327
부가세 면세 물품가액                     0

합     계                            3,600
받 을 금 액                          3,600
받 은 금 액                          3,600

결제수단별 결제내역
01. 신용카드                         3,600

신용카드 매출전표
[카드 번호]   5137-****-****-763*
[할 부 개월]  일시불
[카드 사 명]  롯데카드
[매 입 사 명] 롯데카드
[승 인 번 호] 23104105
[결 제 금 액] 3,600 원
[알림메세지]  KICC전송

스탬프 적립: +2개 (누적 7/10)

** 0315-K1-000001)");
  // The four line feeds that come before the cut.
  for (int i = 0; i < 4; ++i) expected.push_back("");
  EXPECT_EQ(text_lines(sink), expected);
  // The title alone is double height, and the printout ends with the cut.
  EXPECT_EQ(sink.writes()[0], std::string(cmd::kInitialise));
  // Positions in writes() count commands as well as text, so a command added before the title
  // moves this index.
  EXPECT_EQ(sink.writes()[3], std::string(cmd::kSizeDoubleHeight));
  EXPECT_EQ(sink.writes().back(), std::string(cmd::kCut));
}

TEST(PrintoutGolden, ReceiptWithDiscountsExemptItemsAndPointSlip) {
  ReceiptData d;
  d.order_number = "A-17";
  // The first row comes to 2 × 4,500 - 1,000 = 8,000. In the third, 1,000 pieces at either price
  // come to no more than the 6,000,000 discount, so the amount has to stop at 0 and not go below
  // it.
  d.items = {
      {"아메리카노", 2, 4500, std::nullopt, 1000u, std::string("  샷 추가, 얼음 적게 "),
       std::nullopt},
      {"우유 (면세)", 1, 2000, std::nullopt, std::nullopt, std::string("   "), true},
      {"아주 긴 이름의 시즌 한정 딸기 라떼 그란데", 1000, 6000, 5500u, 6000000u, std::nullopt,
       false},
  };
  // The lines add up to the discount, 1,000 + 0 + 500 = 1,500, and the total is 13,000 - 1,500 =
  // 11,500. The zero line is there to show that it is left out.
  d.subtotal = 13000;
  d.discount = 1500;
  d.discount_lines =
      std::vector<ReceiptDiscountLine>{{"멤버십", 1000}, {"빈 할인", 0}, {"쿠폰", 500}};
  d.total = 11500;
  d.payment_method = "신용카드";
  d.store_name = "페르나빅";
  d.store_branch = "강남점";
  d.store_owner = "최점주";
  d.table_no = "7";
  d.pos_no = "K2";
  d.bill_no = "000042";
  d.cashier = "KIOSK";
  d.vat_exempt = 2000;
  // More than the total of 11,500, so the received line must come from this field and not repeat
  // the total.
  d.received_amount = 12000;
  // Two payments, 3,000 + 8,500 = 11,500, to show that the payment lines are numbered in order.
  d.payments = std::vector<ReceiptPaymentLine>{{"기프티콘", 3000}, {"신용카드", 8500}};
  d.external_slip = ExternalSlipInfo{std::string("010-****-1234"), 115u};
  d.payment_details =
      std::vector<std::string>{"진동벨 12", "   ", "🎉 스탬프 보상 쿠폰이 발급되었습니다"};

  RecordingSink sink;
  Printout out(sink);
  print_receipt(out, d, kiosk::testing::saturday_afternoon());
  ASSERT_TRUE(out.ok()) << out.error();
  expect_golden("receipt_discounts.bin", sink.bytes());

  std::vector<std::string> lines = text_lines(sink);
  // Matches whole lines, so wrong padding or an extra space fails just as a missing line does.
  auto has = [&lines](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("페르나빅(강남점)"));
  EXPECT_TRUE(has("대표: 최점주"));
  EXPECT_TRUE(has("테이블: [7]"));
  // The blanks around the option text are trimmed before the marker is put in front.
  EXPECT_TRUE(has("  ▶ 샷 추가, 얼음 적게"));
  EXPECT_TRUE(has("* 표시는 부가세면세품목입니다."));
  EXPECT_TRUE(has(two_column_line("- 멤버십", "-1,000")));
  EXPECT_FALSE(has(two_column_line("- 빈 할인", "-0")));
  EXPECT_TRUE(has(two_column_line("할 인 합 계", "-1,500")));
  // VAT computed from the total without the exempt part: 9500 / 11 = 863.6.
  EXPECT_TRUE(has(two_column_line("부 가 세", "864")));
  // The rest of the taxable 9,500 once the rounded tax is taken off: 9,500 - 864 = 8,636, so the
  // two lines add up exactly.
  EXPECT_TRUE(has(two_column_line("부가세 과세 물품가액", "8,636")));
  EXPECT_TRUE(has(two_column_line("받 은 금 액", "12,000")));
  EXPECT_TRUE(has(two_column_line("02. 신용카드", "8,500")));
  EXPECT_TRUE(has("[적립포인트]  115 점"));
  // The emoji has no EUC-KR form: the line prints without it.
  EXPECT_TRUE(has("스탬프 보상 쿠폰이 발급되었습니다"));
  // The cashier is added after the slip number only when one is given; the test page, without one,
  // ends at the bill number.
  EXPECT_TRUE(has("** 0315-K2-000042 CASHIER:KIOSK"));
  // A line discount larger than the line gives 0; the huge product is capped.
  EXPECT_TRUE(has(item_row("아주 긴 이름의 시즌 한정 딸기 라떼 그란데", 1000, 6000000, 0)));
  EXPECT_TRUE(has(item_row("아메리카노", 2, 1000, 8000)));
}

TEST(PrintoutGolden, CardSlipReceiptWithOnlyTheRequiredFields) {
  // No payment list, discount or store details are set, so what prints for them comes from
  // defaults or is left out.
  ReceiptData d;
  d.order_number = "9";
  d.payment_method = "신용카드";
  d.subtotal = d.total = 5000;
  // Fields given as nullopt lose their whole line, label included, which is why the card company
  // and the acquirer do not appear in the expected text.
  d.card_slip = CardSlipInfo{std::string("1234-****-****-5678"),
                             std::string(""),
                             std::nullopt,
                             std::nullopt,
                             std::string("00112233"),
                             5000u,
                             std::nullopt};
  RecordingSink sink;
  Printout out(sink);
  print_receipt(out, d, kiosk::testing::saturday_afternoon());
  ASSERT_TRUE(out.ok()) << out.error();
  expect_golden("card_slip.bin", sink.bytes());

  std::vector<std::string> lines = text_lines(sink);
  // Takes the last 15 lines, so the iterator arithmetic needs a printout at least that long.
  std::vector<std::string> tail(lines.end() - 15, lines.end());
  std::vector<std::string> expected = {
      two_column_line("받 은 금 액", "5,000"),
      "",
      "결제수단별 결제내역",
      two_column_line("01. 신용카드", "5,000"),
      "",
      "신용카드 매출전표",
      "[카드 번호]   1234-****-****-5678",
      "[할 부 개월]  ",
      "[승 인 번 호] 00112233",
      "[결 제 금 액] 5,000 원",
      "",
      "** ",
      "",
      "",
      "",
  };
  // Shifts the expected window down by one line and keeps its length of 15: a fourth blank feed
  // line is added and the received amount at the front is dropped.
  expected.push_back("");
  expected.erase(expected.begin());
  EXPECT_EQ(tail, expected);
  // The name that prints when the receipt gives none.
  EXPECT_EQ(lines[1], "Pernavik Coffee");
  // With no POS or bill number the line ends after the time.
  EXPECT_EQ(lines[3], "2025-03-15 (토)14:30");
}

TEST(PrintoutGolden, OrderTicketWithMessagePicture) {
  OrderTicket t;
  t.order_number = "15";
  t.items = {{"아메리카노", 2, std::string("샷 추가")}, {"카페 라떼", 1, std::nullopt}};
  t.message_image = true;
  t.wifi_ssid = " Pernavik-Guest ";
  t.wifi_password = "coffee1234";
  // A fixed picture instead of the counter's pick, since the golden bytes would otherwise depend
  // on which tests ran before.
  const Picture& picture = message_pictures()[4];
  RecordingSink sink;
  Printout out(sink);
  print_order_ticket(out, t, &picture, 4, kiosk::testing::saturday_afternoon());
  ASSERT_TRUE(out.ok()) << out.error();
  expect_golden("order_ticket_picture.bin", sink.bytes());

  // Raster header: GS v 0 mode 3, 13 bytes a row, 102 rows; then the rows in
  // pieces of at most 1024 bytes.
  const auto& w = sink.writes();
  // The length of 8 is needed because the header holds zero bytes, at which a plain literal would
  // end. Width and height are sent low byte first: 0D 00 is 13 and 66 00 is 102.
  EXPECT_EQ(w[2], std::string("\x1D\x76\x30\x03\x0D\x00\x66\x00", 8));
  EXPECT_EQ(w[3].size(), 1024u);
  // 13 bytes × 102 rows = 1,326, so after a full piece of 1,024 bytes 302 remain.
  EXPECT_EQ(w[4].size(), 1326u - 1024u);

  // The empty first line is the line end that closes the picture. The network name prints without
  // the blanks it was given.
  std::vector<std::string> expected = split(R"(
Pernavik Coffee

주 문 번 호

15

2025-03-15 14:30

------------------------------------------
[ 주문 내역 ]
아메리카노                              x2
  - 샷 추가
카페 라떼                               x1
------------------------------------------

음료가 준비되면 번호를 불러드립니다

[ WiFi 안내 ]
WiFi : Pernavik-Guest
PW   : coffee1234)");
  for (int i = 0; i < 4; ++i) expected.push_back("");
  EXPECT_EQ(text_lines(sink), expected);
}

TEST(OrderTicket, NameColumnsQuantitiesAndOptionalBlocks) {
  // Prints without a picture and returns only the text, so the line numbers below start at the
  // store name.
  auto lines_of = [](const OrderTicket& t) {
    RecordingSink sink;
    Printout out(sink);
    print_order_ticket(out, t, nullptr, std::nullopt, kiosk::testing::saturday_afternoon());
    EXPECT_TRUE(out.ok());
    return text_lines(sink);
  };
  OrderTicket t;
  t.order_number = "3";
  t.store_name = "";
  // Blank, as every kind of white space: ASCII, ideographic, no-break, em space.
  t.items = {{std::string(60, 'N'), 1, std::string(" \t\u3000\u00A0\u2003 ")},
             {"가나다", 1000000000u, std::nullopt}};
  t.wifi_ssid = "\u3000guest\u00A0";
  t.wifi_password = " \u3000 ";
  std::vector<std::string> lines = lines_of(t);
  EXPECT_EQ(lines[0], "");  // an empty store name prints an empty line
  // The quantity " x1" takes 3 of the 42 columns, so the 60-letter name is cut to 39.
  EXPECT_EQ(lines[10], std::string(39, 'N') + " x1");
  // " x1000000000" takes 12 columns, which leaves 30 for the name: a wider quantity narrows the
  // name column and the row stays at 42.
  EXPECT_EQ(lines[11], pad_end("가나다", 30) + " x1000000000");
  // The rule follows the second item directly, so the blank option of the first item has not
  // produced a line of its own.
  EXPECT_EQ(lines[12], std::string(42, '-'));
  EXPECT_EQ(lines[16], "[ WiFi 안내 ]");
  EXPECT_EQ(lines[17], "WiFi : guest");
  // A password of nothing but white space counts as absent: the feed lines start here and there is
  // no PW line.
  EXPECT_EQ(lines[18], "");

  OrderTicket bare;
  bare.order_number = "4";
  lines = lines_of(bare);
  // Without items the whole order block is gone, rules and heading included, which moves the
  // closing message up to index 8. Those nine lines and four feeds make the 13 checked next.
  EXPECT_EQ(lines[8], "음료가 준비되면 번호를 불러드립니다");
  EXPECT_EQ(lines.size(), 13u);
}

// A character EUC-KR lacks is left out before the columns are counted, so the
// columns line up with what the paper shows and no "&#N;" reaches the paper.
TEST(PrintoutLayout, CharactersWithoutAnEucKrFormAreLeftOutBeforeTheColumns) {
  ReceiptData d;
  d.order_number = "5";
  d.items = {{"딸기🍓 라떼", 1, 5000, std::nullopt, std::nullopt, std::string("🧊 얼음 적게"),
              std::nullopt}};
  d.subtotal = 5000;
  d.discount = 500;
  d.discount_lines = std::vector<ReceiptDiscountLine>{{"🎁 쿠폰", 500}};
  d.total = 4500;
  d.payment_method = "신용카드";
  // The character to be dropped stands between two spaces, and the printed name must have only one
  // there.
  d.store_name = "페르나빅 ☕ 성수점";
  d.payments = std::vector<ReceiptPaymentLine>{{"카카오페이 💛", 4500}};
  d.payment_details = std::vector<std::string>{"🎉"};
  RecordingSink receipt;
  Printout out(receipt);
  print_receipt(out, d, kiosk::testing::saturday_afternoon());
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(receipt.bytes().find("&#"), std::string::npos);
  std::vector<std::string> lines = text_lines(receipt);
  auto has = [&lines](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("페르나빅 성수점"));
  EXPECT_TRUE(has(item_row("딸기 라떼", 1, 0, 5000)));
  // Hangul takes two columns a character, so the row is measured by display width and not by its
  // length in bytes.
  EXPECT_EQ(display_width(item_row("딸기 라떼", 1, 0, 5000)), kLineWidth);
  EXPECT_TRUE(has("  ▶ 얼음 적게"));
  EXPECT_TRUE(has(two_column_line("- 쿠폰", "-500")));
  // The space before the dropped character goes as well, so the name ends cleanly before the
  // padding.
  EXPECT_TRUE(has(two_column_line("01. 카카오페이", "4,500")));

  OrderTicket t;
  t.order_number = "6";
  t.items = {{"복숭아 아이스티🍑", 2, std::string("🧊 얼음 많이")}};
  RecordingSink ticket;
  Printout ticket_out(ticket);
  print_order_ticket(ticket_out, t, nullptr, std::nullopt, kiosk::testing::saturday_afternoon());
  ASSERT_TRUE(ticket_out.ok()) << ticket_out.error();
  EXPECT_EQ(ticket.bytes().find("&#"), std::string::npos);
  lines = text_lines(ticket);
  // The name is padded to 39 columns as if the dropped character had never been there, which keeps
  // the quantity at the right edge.
  EXPECT_TRUE(has(pad_end("복숭아 아이스티", 39) + " x2"));
  EXPECT_TRUE(has("  - 얼음 많이"));
}

TEST(OrderTicket, ADamagedPictureFailsBeforeAnythingVisibleIsPrinted) {
  static const uint8_t bytes[10] = {};
  // 16 dots are 2 bytes a row, so 6 rows need 12 bytes and the 10 given here are too few.
  Picture broken{bytes, sizeof bytes, 16, 6};
  OrderTicket t;
  t.order_number = "1";
  RecordingSink sink;
  Printout out(sink);
  print_order_ticket(out, t, &broken, 0, kiosk::testing::saturday_afternoon());
  EXPECT_EQ(out.error(), "Invalid receipt bitmap size: expected 12 bytes, got 10");
  // The size is checked before the raster header is sent, and after the error the order number and
  // the rest of the ticket are not sent either.
  EXPECT_EQ(sink.bytes(), std::string(cmd::kInitialise) + std::string(cmd::kAlignCenter));
}

TEST(OrderTicket, StoredPicturesFitTheirSizesAndThePickIsSplitmix) {
  const auto& pictures = message_pictures();
  ASSERT_EQ(pictures.size(), 12u);
  // Width and height in the order of the pictures, so reordering them fails here as well.
  const uint16_t sizes[12][2] = {{88, 89},   {96, 94},  {88, 83},   {104, 96},
                                 {104, 102}, {104, 92}, {104, 97},  {104, 100},
                                 {104, 95},  {96, 96},  {104, 102}, {104, 93}};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(pictures[i].width, sizes[i][0]);
    EXPECT_EQ(pictures[i].height, sizes[i][1]);
    // Each width is a multiple of 8, so the division is exact: the first picture has 88 / 8 = 11
    // bytes a row and 11 × 89 = 979 in all. A different size would be refused when printing.
    EXPECT_EQ(pictures[i].size, pictures[i].width / 8u * pictures[i].height);
  }
  // splitmix64's output function of 0 is 0; of 1 it is 0x5692161D100B05E5.
  EXPECT_EQ(message_picture_for(0, 0), 0u);
  EXPECT_EQ(message_picture_for(1, 0), 0x5692161D100B05E5ull % 12);
  // The counter changes the choice within one clock reading.
  std::set<size_t> seen;
  for (uint64_t c = 0; c < 50; ++c) seen.insert(message_picture_for(123456789, c));
  // A loose bound: 50 counter values must reach more than half of the 12 pictures, without fixing
  // which ones.
  EXPECT_GT(seen.size(), 6u);
}

TEST(ProbeSlip, PrintsPortAndSpeedLarge) {
  RecordingSink sink;
  Printout out(sink);
  print_probe_slip(out, "/dev/ttyUSB0", 115200, kiosk::testing::saturday_afternoon());
  ASSERT_TRUE(out.ok());
  // The time includes seconds, unlike on the order ticket, and three blank lines follow it where
  // receipts and tickets have four.
  std::vector<std::string> expected = {
      "PRINTER TEST", "", "/dev/ttyUSB0", "115200", "", "2025-03-15 14:30:05", "", "", ""};
  EXPECT_EQ(text_lines(sink), expected);
  // The double size is set before the first text, so the heading is already printed large.
  EXPECT_EQ(sink.writes()[3], std::string(cmd::kSizeDouble));
}

}  // namespace
}  // namespace kiosk::printer
