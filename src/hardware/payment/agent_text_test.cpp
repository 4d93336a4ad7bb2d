/*
 * Pins the exact texts sent to the card agent and the records built from its replies, with tables
 * of inputs and expected results. Request texts are split at the carets and compared field by
 * field, so a value that lands one place off fails, as does a stray or lost separator. The
 * free-text checks are tried with values that could disturb that layout. Reply maps and error
 * texts then go through the mapping functions, and the last tests fix the JSON key order and the
 * accepted forms of a payment request. The tests share no state and need no running agent.
 */
#include "hardware/payment/agent_text.h"

#include <gtest/gtest.h>

#include <map>

#include "bridge/command.h"
#include "hardware/payment/commands.h"
#include "hardware/payment/payment_testing.h"

namespace kiosk::payment {
namespace {

using testing::split_fields;
using Fields = std::map<size_t, std::string>;

// Every field of `text` is empty except those in `set`, and there are `count`.
void expect_fields(const std::string& text, const Fields& set, size_t count = kRequestFields) {
  // The expected map lists the filled positions alone, so a field that is filled but not listed
  // fails as well as one that is missing.
  auto fields = split_fields(text);
  // A failed ASSERT leaves this helper only, before the loop compares positions that no longer
  // line up; the calling test goes on with its next check.
  ASSERT_EQ(fields.size(), count) << text;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto it = set.find(i);
    EXPECT_EQ(fields[i], it == set.end() ? "" : it->second) << "field " << i << " of " << text;
  }
}

// Thirty-seven fields need 36 separators, so an empty list gives exactly 36 carets. Valid indexes
// run from 0 to 36: index 37 is the first one dropped, and index 36 must still be written with no
// caret after it. The caret inside "12^34" has to become a blank, otherwise it would open a 38th
// field and shift everything behind it.
TEST(RequestText, BuilderKeepsThirtySevenFieldsWhateverItIsGiven) {
  EXPECT_EQ(build_request_text({}), std::string(36, '^'));
  EXPECT_EQ(build_request_text({{40, "x"}, {37, "y"}}), std::string(36, '^'));
  expect_fields(build_request_text({{3, "a"}, {3, "b"}}), {{3, "b"}});
  expect_fields(build_request_text({{5, "12^34"}}), {{5, "12 34"}});
  expect_fields(build_request_text({{36, "last"}}), {{36, "last"}});
}

// One row of the request table. The text is built while the table is being filled, the fields hold
// only the non-empty positions, and the count is overridden for the two shorter forms: 9 for the
// keypad request and 2 for the resend text, whose single caret separates "LA" from an empty second
// field.
struct TextCase {
  const char* name;
  std::string text;
  Fields fields;
  size_t count = kRequestFields;
};

// Instalments are padded to at least two digits and never cut: none and 0 both give "00", 3 gives
// "03" and 100 stays "100". In the simple-pay approvals field 11 is "20" when a barcode is present
// and "30" when not, and the barcode goes to field 21, so the two fields must change together.
TEST(RequestText, EveryKindFieldByField) {
  // A barcode starting with hQVDUFY is sent as "$" plus the upper-case hex of "B" and the whole
  // barcode: 42 is the "B", 68 the "h", 51 the "Q", and so on, 13 bytes giving 26 digits. The
  // prefix must match in case and in full; "hqvdufyABCD" and the six-byte "hQVDUF" go out as plain
  // text behind a "B".
  const std::string simple_d1_hex =
      "$"
      "42685156445546597741424344";
  // Cancellations send at most the first six characters of the date: "251221143055" becomes
  // "251221", while "1221" passes unchanged. For cash receipts only the exact purpose "01" is
  // kept; "1", "001" and "02" become "00". A missing reason or "12" becomes "1", while "2" and "3"
  // are kept. Only the exact mode "voluntary" selects B4, and that form ignores the given reason
  // "4", purpose "01" and identifier, sending "1", "00" and an empty field 26. "Voluntary" with a
  // capital therefore still yields a B2 with all of its values.
  const std::vector<TextCase> cases = {
      {"credit, no instalment",
       build_credit_approval(1000, std::nullopt),
       {{0, "D1"}, {2, "1000"}, {3, "00"}, {11, "30"}, {12, "A"}}},
      {"credit, instalment 0",
       build_credit_approval(0, 0u),
       {{0, "D1"}, {2, "0"}, {3, "00"}, {11, "30"}, {12, "A"}}},
      {"credit, 3 months",
       build_credit_approval(50000, 3u),
       {{0, "D1"}, {2, "50000"}, {3, "03"}, {11, "30"}, {12, "A"}}},
      {"credit, 12 months",
       build_credit_approval(50000, 12u),
       {{0, "D1"}, {2, "50000"}, {3, "12"}, {11, "30"}, {12, "A"}}},
      {"credit, 100 months",
       build_credit_approval(50000, 100u),
       {{0, "D1"}, {2, "50000"}, {3, "100"}, {11, "30"}, {12, "A"}}},
      {"simple-pay D1 without barcode",
       build_approval_request(1000, std::nullopt),
       {{0, "D1"},
        {2, "1000"},
        {3, "00"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"},
        {17, "FRNM=SICL#"}}},
      {"simple-pay D1 with barcode",
       build_approval_request(4500, "281234567890123456"),
       {{0, "D1"},
        {2, "4500"},
        {3, "00"},
        {9, "NNNNNNNN"},
        {11, "20"},
        {12, "A"},
        {17, "FRNM=SICL#"},
        {21, "B281234567890123456"}}},
      {"simple-pay D1 with an hQVDUFY code",
       build_approval_request(4500, "hQVDUFYwABCD"),
       {{0, "D1"},
        {2, "4500"},
        {3, "00"},
        {9, "NNNNNNNN"},
        {11, "20"},
        {12, "A"},
        {17, "FRNM=SICL#"},
        {21, simple_d1_hex}}},
      {"hQVDUFY in other case is plain",
       build_approval_request(1, "hqvdufyABCD"),
       {{0, "D1"},
        {2, "1"},
        {3, "00"},
        {9, "NNNNNNNN"},
        {11, "20"},
        {12, "A"},
        {17, "FRNM=SICL#"},
        {21, "BhqvdufyABCD"}}},
      {"a six-byte hQVDUF is plain",
       build_approval_request(1, "hQVDUF"),
       {{0, "D1"},
        {2, "1"},
        {3, "00"},
        {9, "NNNNNNNN"},
        {11, "20"},
        {12, "A"},
        {17, "FRNM=SICL#"},
        {21, "BhQVDUF"}}},
      {"simple-pay D4, date and time",
       build_cancel_request("12345678", "T0001", "251221143055", 4500),
       {{0, "D4"},
        {2, "4500"},
        {3, "00"},
        {4, "251221"},
        {5, "12345678"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"},
        {17, "FRNM=SICL#"},
        {19, "T0001"}}},
      {"simple-pay D4, short date",
       build_cancel_request("1", "", "1221", 1),
       {{0, "D4"},
        {2, "1"},
        {3, "00"},
        {4, "1221"},
        {5, "1"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"},
        {17, "FRNM=SICL#"}}},
      {"credit D4",
       build_credit_cancel("87654321", "000000000042", "251221143055", 9900),
       {{0, "D4"},
        {2, "9900"},
        {3, "00"},
        {4, "251221"},
        {5, "87654321"},
        {11, "30"},
        {12, "A"},
        {19, "000000000042"}}},
      {"credit D4, four-digit date",
       build_credit_cancel("1", "2", "1221", 3),
       {{0, "D4"}, {2, "3"}, {3, "00"}, {4, "1221"}, {5, "1"}, {11, "30"}, {12, "A"}, {19, "2"}}},
      {"cash receipt B1, business",
       build_cash_receipt(3000, "01"),
       {{0, "B1"}, {1, "01"}, {2, "3000"}, {11, "30"}, {12, "A"}}},
      {"cash receipt B1, '1' is private",
       build_cash_receipt(3000, "1"),
       {{0, "B1"}, {1, "00"}, {2, "3000"}, {11, "30"}, {12, "A"}}},
      {"cash receipt B1, '001'",
       build_cash_receipt(3000, "001"),
       {{0, "B1"}, {1, "00"}, {2, "3000"}, {11, "30"}, {12, "A"}}},
      {"cash receipt B1, '02'",
       build_cash_receipt(3000, "02"),
       {{0, "B1"}, {1, "00"}, {2, "3000"}, {11, "30"}, {12, "A"}}},
      {"B2 without mode, reason or purpose",
       build_cash_receipt_cancel("111", "251221120000", 3000, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt),
       {{0, "B2"},
        {1, "00"},
        {2, "3000"},
        {3, "1"},
        {4, "251221"},
        {5, "111"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"}}},
      {"B2 with everything",
       build_cash_receipt_cancel("111", "2512", 3000, "2", "01", "01012345678", "regular"),
       {{0, "B2"},
        {1, "01"},
        {2, "3000"},
        {3, "2"},
        {4, "2512"},
        {5, "111"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"},
        {26, "01012345678"}}},
      {"B2 for 'Voluntary'",
       build_cash_receipt_cancel("111", "251221", 1, "3", "01", "x", "Voluntary"),
       {{0, "B2"},
        {1, "01"},
        {2, "1"},
        {3, "3"},
        {4, "251221"},
        {5, "111"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"},
        {26, "x"}}},
      {"B4 voluntary",
       build_cash_receipt_cancel("111", "251221", 1, "4", "01", "0101234", "voluntary"),
       {{0, "B4"},
        {1, "00"},
        {2, "1"},
        {3, "1"},
        {4, "251221"},
        {5, "111"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"}}},
      {"B2 reason '12'",
       build_cash_receipt_cancel("1", "1", 1, "12", std::nullopt, std::nullopt, std::nullopt),
       {{0, "B2"},
        {1, "00"},
        {2, "1"},
        {3, "1"},
        {4, "1"},
        {5, "1"},
        {9, "NNNNNNNN"},
        {11, "30"},
        {12, "A"}}},
      {"identifier input, defaults",
       build_identifier_request(std::nullopt, std::nullopt),
       {{0, "CR"}, {1, "C3"}, {5, "30"}, {6, "전화번호를 입력해주세요"}, {7, "true"}},
       9},
      {"identifier input, carets in the prompt",
       build_identifier_request("a^b^c", 15u),
       {{0, "CR"}, {1, "C3"}, {5, "15"}, {6, "a b c"}, {7, "true"}},
       9},
      {"identifier input, empty prompt",
       build_identifier_request("", 0u),
       {{0, "CR"}, {1, "C3"}, {5, "0"}, {7, "true"}},
       9},
      {"resend", kResendText, {{0, "LA"}}, 2},
  };
  for (const auto& c : cases) {
    // Adds the row's name to each failure message, since the helper itself reports only the field
    // index and the text.
    SCOPED_TRACE(c.name);
    expect_fields(c.text, c.fields, c.count);
  }
  // One text is also compared literally, without the splitting helper, so an error in that helper
  // cannot hide a wrong layout. There are 17 carets up to the FRNM field and 19 after it, which
  // makes the required 36.
  EXPECT_EQ(build_approval_request(1000, std::nullopt),
            "D1^^1000^00^^^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL#" + std::string(19, '^'));
}

// The function appends, so the "x" already in the buffer must survive. Byte 0x0F must keep its
// leading zero, and 0xAB and 0xFF show that bytes above 0x7F are handled as unsigned even where
// char is signed.
TEST(RequestText, HexIsUpperCaseHighNibbleFirst) {
  std::string out = "x";
  // The explicit length is needed because the first byte is NUL; without it the string would be
  // empty.
  append_hex_upper(std::string("\x00\x0f\xab\xff", 4), out);
  EXPECT_EQ(out, "x000FABFF");
}

TEST(FreeTextChecks, BarcodeLengthAndCharacters) {
  struct Case {
    std::string barcode;
    bool ok;
  };
  // Lengths from 8 to 512 are accepted, with both ends and their neighbours tried. The values with
  // a blank, a caret, a Korean letter or a line feed are all at least 8 bytes long, so their
  // refusal comes from the character and not from the length. The row of punctuation is exactly 8
  // characters and shows that visible ASCII other than the caret is allowed.
  const std::vector<Case> cases = {
      {std::string(7, '1'), false},
      {std::string(8, '1'), true},
      {std::string(512, 'a'), true},
      {std::string(513, 'a'), false},
      {"1234 5678", false},
      {"1234^5678", false},
      {"12345678가", false},
      {"1234567\n", false},
      {"%&+#!~12", true},
      {"", false},
  };
  // A check returns an error text or nothing, so an empty result means accepted; hence the
  // negation.
  for (const auto& c : cases) EXPECT_EQ(!check_barcode(c.barcode), c.ok) << c.barcode;
  EXPECT_EQ(*check_barcode("short"),
            "EASYCARD_INVALID_BARCODE: 결제 바코드를 읽지 못했습니다. 다시 스캔해 주세요.");
}

TEST(FreeTextChecks, EchoedValuesCannotEndSplitOrShiftAField) {
  struct Case {
    // The function pointer lets one table drive all the checks, which share the same signature.
    const char* what;
    std::optional<std::string> (*check)(std::string_view);
    std::string value;
    bool ok;
  };
  // An approval number may carry outer blanks, because the reply mapping hands it on untrimmed and
  // a cancellation must accept it back, but it may not be all blanks. An empty transaction id is
  // fine and simply leaves field 19 empty. A caret is refused in the echoed values but allowed in
  // the prompt, where the request builder turns it into a blank. The NUL row splits its literal
  // because "\05" would be read as one octal escape. In the prompt, C2 85 is a C1 control, while
  // C2 A0 is the first character after that range and passes.
  const std::vector<Case> cases = {
      {"approval", check_approval_no, "12345678", true},
      {"approval padded by the agent", check_approval_no, " 12345678 ", true},
      {"approval empty", check_approval_no, "", false},
      {"approval blank", check_approval_no, "   ", false},
      {"approval caret", check_approval_no, "1234^5678", false},
      {"approval NUL", check_approval_no,
       std::string("1234\0"
                   "5",
                   6),
       false},
      {"approval line feed", check_approval_no, "1234\n", false},
      {"approval too long", check_approval_no, std::string(33, '1'), false},
      {"approval non-ASCII", check_approval_no, "승인1234", false},
      {"transaction id empty", check_transaction_id, "", true},
      {"transaction id", check_transaction_id, "000000000042", true},
      {"transaction id caret", check_transaction_id, "1^2", false},
      {"transaction id too long", check_transaction_id, std::string(65, '1'), false},
      {"date", check_transaction_date, "251221143055", true},
      {"date tab", check_transaction_date, "2512\t21", false},
      {"identifier phone", check_identifier, "010-1234-5678", true},
      {"identifier blank inside", check_identifier, "010 1234", false},
      {"identifier caret", check_identifier, "010^1234", false},
      {"identifier too long", check_identifier, std::string(41, '1'), false},
      {"prompt Korean", check_prompt, "전화번호를 입력해주세요", true},
      {"prompt empty", check_prompt, "", true},
      {"prompt caret (becomes a blank)", check_prompt, "a^b", true},
      {"prompt line feed", check_prompt, "a\nb", false},
      {"prompt NUL", check_prompt, std::string("a\0b", 3), false},
      {"prompt damaged UTF-8", check_prompt, "a\xED", false},
      {"prompt C1 control", check_prompt, "a\xC2\x85", false},
      {"prompt DEL", check_prompt, "a\x7F", false},
      {"prompt no-break space after the C1 controls", check_prompt, "a\xC2\xA0", true},
      {"prompt too long", check_prompt, std::string(101, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(!c.check(c.value), c.ok) << c.what;
}

// Starts from the two codes that mean approval and assigns the extra pairs over them, so an extra
// pair with the same key would win.
EasyCardReply approved(EasyCardReply extra = {}) {
  EasyCardReply r = {{"SUC", "00"}, {"RS04", "0000"}};
  for (auto& [k, v] : extra) r[k] = v;
  return r;
}

TEST(ReplyMapping, ApprovalNeedsBothCodes) {
  struct Case {
    EasyCardReply reply;
    bool approved;
  };
  // Both codes are compared after trimming blanks and tabs, and a missing code counts as a
  // refusal, not as a match. An empty reply is therefore never an approval.
  const std::vector<Case> cases = {
      {{{"SUC", "00"}, {"RS04", "0000"}}, true},
      {{{"SUC", " 00 "}, {"RS04", "0000\t"}}, true},
      {{{"SUC", "00"}}, false},
      {{{"RS04", "0000"}}, false},
      {{{"SUC", "01"}, {"RS04", "0000"}}, false},
      {{{"SUC", "00"}, {"RS04", "8760"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_approved(c.reply), c.approved);
}

TEST(ReplyMapping, ApprovedReplyFields) {
  auto r = payment_success_response(approved({{"RS09", " 12345678 "},
                                              {"RS08", "000000000042"},
                                              {"RQ04", "949019******1234"},
                                              {"RS07", "251221143055"},
                                              {"RS12", "신한카드"}}),
                                    "결제 승인 완료");
  EXPECT_TRUE(r.success);
  EXPECT_FALSE(r.error_code);
  EXPECT_EQ(r.message, "결제 승인 완료");
  // The blanks around the number are kept: trimming only decides whether a value counts as
  // present.
  EXPECT_EQ(r.approval_no, " 12345678 ");
  EXPECT_EQ(r.transaction_id, "000000000042");
  EXPECT_EQ(r.card_no, "949019******1234");
  EXPECT_EQ(r.transaction_date, "251221143055");
  EXPECT_EQ(r.card_name, "신한카드");
  EXPECT_FALSE(r.easy_pay_brand);
  ASSERT_TRUE(r.raw_response);
  EXPECT_EQ(r.raw_response->at("RS09"), " 12345678 ");

  // A value that is blank, empty or missing from the reply becomes an absent field, never an empty
  // string.
  auto blank = payment_success_response(approved({{"RS09", "   "}, {"RS08", ""}}), "ok");
  EXPECT_FALSE(blank.approval_no);
  EXPECT_FALSE(blank.transaction_id);
  EXPECT_FALSE(blank.card_no);
  EXPECT_FALSE(blank.transaction_date);
}

TEST(ReplyMapping, CardNameAndBrands) {
  struct Case {
    EasyCardReply extra;
    std::string card_name;
  };
  // The name comes from RS12, then RS14, then the RS21 code, then a general name. For RS12
  // presence alone decides: an empty RS12 still beats a filled RS14 and gives an empty name. RS21
  // must match a known two-letter code exactly, so "kc", "KCP" and " KC" all fall back to the
  // general name.
  const std::vector<Case> cases = {
      {{{"RS12", ""}, {"RS14", "카카오페이"}}, ""},
      {{{"RS14", "토스"}, {"RS21", "KC"}}, "토스"},
      {{{"RS21", "KC"}}, "카카오페이"},
      {{{"RS21", "KM"}}, "카카오머니"},
      {{{"RS21", "SS"}}, "SSG페이"},
      {{{"RS21", "SM"}}, "SSG머니"},
      {{{"RS21", "AP"}}, "알리페이"},
      {{{"RS21", "WP"}}, "위챗페이"},
      {{{"RS21", "ZP"}}, "제로페이"},
      {{{"RS21", "AC"}}, "앱카드"},
      {{{"RS21", "BQ"}}, "BC QR"},
      {{{"RS21", "NO"}}, "네이버페이"},
      {{{"RS21", "NC"}}, "네이버페이"},
      {{{"RS21", "XX"}}, "간편결제"},
      {{{"RS21", "kc"}}, "간편결제"},
      {{{"RS21", "K"}}, "간편결제"},
      {{{"RS21", "KCP"}}, "간편결제"},
      {{{"RS21", " KC"}}, "간편결제"},
      {{}, "간편결제"},
  };
  for (const auto& c : cases) {
    auto r = payment_success_response(approved(c.extra), "ok");
    EXPECT_EQ(r.card_name, c.card_name);
    if (c.extra.count("RS21")) {
      // The brand is passed on as received, even when its code is unknown and the name fell back,
      // as with "XX".
      EXPECT_EQ(r.easy_pay_brand, c.extra.at("RS21"));
    }
  }
}

TEST(ReplyMapping, RefusalCodesAndMessages) {
  const std::string k8760 =
      "간편결제 승인기관에서 결제코드를 승인하지 않았습니다. 취소 후 다시 스캔해 주세요. 계속 "
      "거절되면 단말 로그를 확인해 주세요. (응답코드 8760)";
  struct Case {
    const char* what;
    EasyCardReply reply;
    std::optional<std::string> code;
    std::string message;
  };
  // The code is the first usable one of SUC, RS04 and RS02, where empty values and the success
  // values "00" and "0000" are skipped; RS02 counts with four digits but not with five. The
  // message is the trimmed MSG unless that is blank, then the special text for 8760, then the
  // fallback with the code in brackets, or the fallback alone when there is no code.
  const std::vector<Case> cases = {
      {"SUC refuses", {{"SUC", " 01 "}, {"RS04", "8001"}}, "01", "결제 실패 (응답코드 01)"},
      {"RS04 refuses", {{"SUC", "00"}, {"RS04", "8001"}}, "8001", "결제 실패 (응답코드 8001)"},
      {"8760 without MSG", {{"SUC", "00"}, {"RS04", "8760"}}, "8760", k8760},
      {"8760 with MSG",
       {{"SUC", "00"}, {"RS04", "8760"}, {"MSG", " 승인거절 "}},
       "8760",
       "승인거절"},
      {"blank MSG is no message",
       {{"SUC", "00"}, {"RS04", "1234"}, {"MSG", "  "}},
       "1234",
       "결제 실패 (응답코드 1234)"},
      {"RS02 of five digits",
       {{"SUC", "00"}, {"RS04", ""}, {"RS02", "12345"}},
       std::nullopt,
       "결제 실패"},
      {"RS02 of four digits",
       {{"SUC", "00"}, {"RS04", ""}, {"RS02", "7001"}},
       "7001",
       "결제 실패 (응답코드 7001)"},
      {"RS02 of zeros", {{"SUC", "00"}, {"RS02", "0000"}}, std::nullopt, "결제 실패"},
      {"empty SUC falls through",
       {{"SUC", ""}, {"RS04", "5555"}},
       "5555",
       "결제 실패 (응답코드 5555)"},
      {"empty reply", {}, std::nullopt, "결제 실패"},
      {"only MSG", {{"MSG", "카드를 다시 넣어주세요"}}, std::nullopt, "카드를 다시 넣어주세요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = payment_failure_response(c.reply, "결제 실패");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error_code, c.code);
    EXPECT_EQ(r.message, c.message);
    // The reply is attached even when it is an empty map; an absent value would not compare equal
    // to it.
    EXPECT_EQ(r.raw_response, c.reply);
    EXPECT_FALSE(r.approval_no || r.transaction_id || r.card_name || r.card_no ||
                 r.transaction_date || r.easy_pay_brand);
  }
}

TEST(ReplyMapping, TransportErrorsSplitAtTheFirstColon) {
  struct Case {
    std::string text;
    std::optional<std::string> code;
    std::string message;
  };
  // Splitting needs more than a colon: the texts about JSONP and JSON parsing contain one but stay
  // whole and give no code, while those starting with EASYCARD_ are split. Both halves are trimmed
  // and later colons stay in the message, so " EASYCARD_X : a: b " gives "EASYCARD_X" and "a: b".
  const std::vector<Case> cases = {
      {kBusyText, "EASYCARD_BUSY",
       "다른 단말 요청이 처리 중입니다. 잠시 후 거래 결과를 확인해 주세요."},
      {"EASYCARD_HTTP_STATUS_500: EasyCardK HTTP 오류", "EASYCARD_HTTP_STATUS_500",
       "EasyCardK HTTP 오류"},
      {" EASYCARD_X : a: b ", "EASYCARD_X", "a: b"},
      {"Invalid JSONP: no opening paren", std::nullopt, "Invalid JSONP: no opening paren"},
      {"JSON parse error: x at line 1 column 2", std::nullopt,
       "JSON parse error: x at line 1 column 2"},
      {"no colon at all", std::nullopt, "no colon at all"},
  };
  for (const auto& c : cases) {
    auto r = payment_error_response(c.text);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error_code, c.code) << c.text;
    EXPECT_EQ(r.message, c.message);
    EXPECT_FALSE(r.raw_response);
  }
}

TEST(ReplyMapping, IdentifierInput) {
  struct Case {
    const char* what;
    AgentOutcome outcome;
    bool success;
    std::optional<std::string> identifier;
    std::string message;
  };
  // The rules differ from those for payments. SUC is compared without trimming, so " 00" fails
  // here although is_approved accepts it. RDATA is trimmed and must not be blank. For the message,
  // an MSG that is present wins even when empty, then RS03, then the default text. A transport
  // error is passed on whole, with its code still in front.
  const std::vector<Case> cases = {
      {"keyed",
       {EasyCardReply{{"SUC", "00"}, {"RDATA", " 01012345678 "}}},
       true,
       "01012345678",
       "식별번호 입력 완료"},
      {"blank RDATA, MSG",
       {EasyCardReply{{"SUC", "00"}, {"RDATA", "  "}, {"MSG", "취소"}}},
       false,
       std::nullopt,
       "취소"},
      {"SUC with a blank",
       {EasyCardReply{{"SUC", " 00"}, {"RDATA", "1"}, {"RS03", "r"}}},
       false,
       std::nullopt,
       "r"},
      {"empty MSG",
       {EasyCardReply{{"SUC", "01"}, {"MSG", ""}, {"RS03", "r"}}},
       false,
       std::nullopt,
       ""},
      {"nothing", {EasyCardReply{}}, false, std::nullopt, "식별번호 입력이 취소되었습니다."},
      {"busy", {std::string(kBusyText)}, false, std::nullopt, kBusyText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = identifier_result(c.outcome);
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(r.identifier, c.identifier);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.raw_response.has_value(), c.outcome.ok());
  }
}

// Iterating an ordered_json yields keys in insertion order; a plain json object would sort them,
// and the order checks below would mean nothing.
std::vector<std::string> keys(const nlohmann::ordered_json& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

TEST(Records, KeyOrderAndAbsentFields) {
  PaymentResponse bare;
  bare.message = "m";
  auto j = bare.to_json();
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"success", "approval_no", "transaction_id", "card_name",
                                      "card_no", "message", "transaction_date"}));
  EXPECT_EQ(j.dump(),
            R"({"success":false,"approval_no":null,"transaction_id":null,"card_name":null,)"
            R"("card_no":null,"message":"m","transaction_date":null})");

  auto full = payment_success_response(
      approved({{"RS09", "1"}, {"RS08", "2"}, {"RQ04", "3"}, {"RS07", "4"}, {"RS21", "KC"}}), "ok");
  // An approval carries no error code, so one is set by hand to make all ten keys appear at once.
  // RS21 alone fills both the brand and the card name.
  full.error_code = "X";
  EXPECT_EQ(keys(full.to_json()),
            (std::vector<std::string>{"success", "error_code", "approval_no", "transaction_id",
                                      "card_name", "card_no", "message", "transaction_date",
                                      "easy_pay_brand", "raw_response"}));

  // Unlike a payment record, this one writes an absent raw_response as null instead of leaving the
  // key out.
  IdentifierResult id;
  id.message = "m";
  EXPECT_EQ(id.to_json().dump(),
            R"({"success":false,"identifier":null,"message":"m","raw_response":null})");
  PaymentModuleStatus st;
  EXPECT_EQ(keys(st.to_json()),
            (std::vector<std::string>{"easycard_running", "card_reader_connected", "terminal_id",
                                      "message"}));
}

// Unknown keys are ignored, and a missing or null installment both mean none. The array form goes
// by position and needs all three values, so unlike in the object form the installment cannot be
// left out there.
TEST(Records, PaymentRequestForms) {
  auto r = payment_request_from_json({{"amount", 4500}, {"payment_method", "card"}, {"x", 1}});
  EXPECT_EQ(r.amount, 4500u);
  EXPECT_EQ(r.payment_method, "card");
  EXPECT_FALSE(r.installment);
  r = payment_request_from_json(
      {{"amount", 1}, {"payment_method", "card"}, {"installment", nullptr}});
  EXPECT_FALSE(r.installment);
  r = payment_request_from_json(nlohmann::json::array({7, "easy", 3}));
  EXPECT_EQ(r.amount, 7u);
  EXPECT_EQ(r.installment, 3u);

  // No value is converted or rounded to fit. 4294967296 is one more than a uint32_t can hold and
  // would wrap to an amount of 0 if it were simply cast.
  const std::vector<nlohmann::json> bad = {
      {{"payment_method", "card"}},
      {{"amount", -1}, {"payment_method", "card"}},
      {{"amount", 1.5}, {"payment_method", "card"}},
      {{"amount", 4294967296ll}, {"payment_method", "card"}},
      {{"amount", "1000"}, {"payment_method", "card"}},
      {{"amount", 1}, {"payment_method", 3}},
      {{"amount", 1}},
      nlohmann::json::array({1, "card"}),
      "card",
  };
  for (const auto& v : bad) EXPECT_THROW(payment_request_from_json(v), bridge::FieldError) << v;
  // Called again to look at the text of the error. If nothing were thrown this block would pass
  // silently, but the same array is among the bad values above, and that row would fail.
  try {
    payment_request_from_json(nlohmann::json::array({1, "card"}));
  } catch (const bridge::FieldError& e) {
    EXPECT_NE(std::string(e.what()).find("expected struct PaymentRequest with 3 elements"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace kiosk::payment
