/*
 * Checks the transaction log from its parts to the whole: masking by key and by content, the reply
 * digest, the time format, and then complete appends. The appends run first on real files in a
 * temporary folder, where the written bytes are read back. After that they run on FaultyFiles,
 * which fails at a chosen step and records the calls, so that both the message and the order of
 * steps can be compared.
 */
#include "hardware/kicc_log/kicc_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "hardware/payment/payment_testing.h"
#include "json.h"

namespace kiosk::kicc_log {
namespace {

using payment::testing::read_log;
using payment::testing::TempDir;

TEST(KiccLogMasking, TextsShowLengthAndSuffixOthersNothing) {
  struct Case {
    SortedJson value;
    std::string masked;
  };
  // The Korean text has seven characters and many more bytes, so it shows that length and suffix
  // count characters. The last two rows hide a card number inside an object and an array; the
  // whole value must vanish, not just the inner text.
  const std::vector<Case> cases = {
      {"12345678", "[REDACTED:length=8:suffix=5678]"},
      {"ab", "[REDACTED:length=2:suffix=ab]"},
      {"", "[REDACTED:length=0:suffix=]"},
      {"카카오페이결제", "[REDACTED:length=7:suffix=페이결제]"},
      {nullptr, "[REDACTED]"},
      {42, "[REDACTED]"},
      {true, "[REDACTED]"},
      {{{"inner", "9490191234567890"}}, "[REDACTED]"},
      {SortedJson::array({"9490191234567890"}), "[REDACTED]"},
  };
  for (const auto& c : cases) {
    SortedJson record = {{"approval_no", c.value}};
    redact_sensitive_fields(record);
    EXPECT_EQ(record["approval_no"], c.masked) << c.value;
  }
}

// Key names match in any mix of upper and lower case but only as a whole: "Card_No" is masked,
// while "card-no" and "cardNumber" are not on the list and keep their harmless text.
TEST(KiccLogMasking, KeysAtEveryDepth) {
  SortedJson record = {
      {"Card_No", "9490191234567890"},
      {"APPROVAL_NO", "12345678"},
      {"card-no", "kept"},
      {"cardNumber", "kept"},
      {"RS08", "000000000042"},
      {"rdata", "01012345678"},
      {"identifier", "01012345678"},
      {"coupon_num", "C1"},
      {"barcode_data", "281234567890"},
      {"TransactionId", "T"},
      {"transaction_id", "T"},
      {"brand_auth_code", "B"},
      {"original_auth_code", "O"},
      {"cardno", "1"},
      {"approvalno", "1"},
      {"rs09", "1"},
      {"RawText", "x"},
      {"payload", {{"card_no", "1"}}},
      {"VendorRaw", "x"},
      {"vendor_raw", "x"},
      {"raw_response", {{"RQ04", "9490191234567890"}}},
      {"nested", {{"deeper", {{"card_no", "9490191234567890"}, {"ok", 1}}}}},
      {"list", SortedJson::array({{{"barcode_data", "ab"}}, {{"payload", {{"a", 1}}}}})},
  };
  redact_sensitive_fields(record);
  // RawText, payload, VendorRaw, vendor_raw and raw_response are absent here, so the comparison
  // fails if one of them survives. In "list" the second element loses its only member and stays as
  // an empty object; elements themselves are not removed.
  SortedJson expected = {
      {"Card_No", "[REDACTED:length=16:suffix=7890]"},
      {"APPROVAL_NO", "[REDACTED:length=8:suffix=5678]"},
      {"card-no", "kept"},
      {"cardNumber", "kept"},
      {"RS08", "[REDACTED:length=12:suffix=0042]"},
      {"rdata", "[REDACTED:length=11:suffix=5678]"},
      {"identifier", "[REDACTED:length=11:suffix=5678]"},
      {"coupon_num", "[REDACTED:length=2:suffix=C1]"},
      {"barcode_data", "[REDACTED:length=12:suffix=7890]"},
      {"TransactionId", "[REDACTED:length=1:suffix=T]"},
      {"transaction_id", "[REDACTED:length=1:suffix=T]"},
      {"brand_auth_code", "[REDACTED:length=1:suffix=B]"},
      {"original_auth_code", "[REDACTED:length=1:suffix=O]"},
      {"cardno", "[REDACTED:length=1:suffix=1]"},
      {"approvalno", "[REDACTED:length=1:suffix=1]"},
      {"rs09", "[REDACTED:length=1:suffix=1]"},
      {"nested", {{"deeper", {{"card_no", "[REDACTED:length=16:suffix=7890]"}, {"ok", 1}}}}},
      {"list", SortedJson::array(
                   {{{"barcode_data", "[REDACTED:length=2:suffix=ab]"}}, SortedJson::object()})},
  };
  EXPECT_EQ(record, expected);
}

// Under keys that are on neither list, a card number inside a text keeps its first six and last
// four digits, and the blanks or dashes between them stay in place. The surrounding words and the
// short text "ok" are unchanged.
TEST(KiccLogMasking, CardNumbersInAnyOtherTextAreMasked) {
  SortedJson record = {
      {"message", "카드 4111 1111 1111 1111 승인"},
      {"reason", SortedJson::array({"6011000990139424", "ok"})},
      {"nested", {{"note", "4111-1111-1111-1111"}}},
      {"transaction_date", "20250102030407"},  // passes the check; a date, not a card
      {"amount", 4111111111111111},            // a number, not a text
  };
  redact_sensitive_fields(record);
  SortedJson expected = {
      {"message", "카드 4111 11** **** 1111 승인"},
      {"reason", SortedJson::array({"601100******9424", "ok"})},
      {"nested", {{"note", "4111-11**-****-1111"}}},
      {"transaction_date", "20250102030407"},
      {"amount", 4111111111111111},
  };
  EXPECT_EQ(record, expected);
}

TEST(KiccLogDiagnostics, TrimmedCodesAndPresenceOnly) {
  // The bytes around x in RQ02 are U+3000 and U+00A0, blanks outside ASCII that trimming must also
  // remove. RS02 is a number, and RS21 and RS09 are missing.
  SortedJson reply = {{"SUC", " 00 "},
                      {"RS04", "0000"},
                      {"RS08", "   "},
                      {"RS07", "251221143055"},
                      {"RQ02", "\xE3\x80\x80x\xC2\xA0"},
                      {"RS02", 5}};
  SortedJson d = response_diagnostics(reply);
  EXPECT_EQ(d["suc"], "00");
  EXPECT_EQ(d["rs04"], "0000");
  EXPECT_EQ(d["rs21"], "");
  EXPECT_EQ(d["rs02"], "");   // not a text
  EXPECT_EQ(d["rq02"], "x");  // Unicode blanks trimmed
  // Three blanks are counted in the length but do not count as present.
  EXPECT_EQ(d["rs08"], SortedJson({{"length", 3}, {"present", false}}));
  EXPECT_EQ(d["rs09"], SortedJson({{"length", 0}, {"present", false}}));
  EXPECT_EQ(d["rs07"], SortedJson({{"length", 12}, {"present", true}}));
  // Nine texts and three presence entries, although the reply has just six members.
  EXPECT_EQ(d.size(), 12u);
}

TEST(KiccLogTime, FewestFractionDigits) {
  EXPECT_EQ(rfc3339_utc(1735787045, 0), "2025-01-02T03:04:05+00:00");
  EXPECT_EQ(rfc3339_utc(1735787045, 123000000), "2025-01-02T03:04:05.123+00:00");
  EXPECT_EQ(rfc3339_utc(1735787045, 123456000), "2025-01-02T03:04:05.123456+00:00");
  // 123456700 is not a multiple of 1000, so all nine digits are written, trailing zeros included.
  EXPECT_EQ(rfc3339_utc(1735787045, 123456700), "2025-01-02T03:04:05.123456700+00:00");
  EXPECT_EQ(rfc3339_utc(1735787045, 1), "2025-01-02T03:04:05.000000001+00:00");
}

TEST(KiccLogAppend, LineShapeAndAddedKeys) {
  TempDir dir;
  auto data = dir.path() / "fresh" / "app";  // created on the first append
  // Has its own "amount" and "kind", which must give way to the arguments 4500 and "approval".
  SortedJson result = {
      {"success", true},
      {"approval_no", "12345678"},
      {"card_no", nullptr},
      {"amount", 1},
      {"kind", "mine"},
      {"message", "결제 승인 완료"},
      {"raw_response", {{"SUC", "00"}, {"RS09", "12345678"}, {"RQ04", "9490191234567890"}}}};
  append_kicc_log(data, "approval", "card", 4500, result, system_files());
  // An array is not a record: the line holds nothing but the four members the log adds.
  append_kicc_log(data, "approval", "easy", 1, SortedJson::array({1, 2}), system_files());
  // A null reply gives no digest, and its key is removed all the same.
  append_kicc_log(data, "cancel", "credit", 2, {{"raw_response", nullptr}}, system_files());

  // Read in binary so that a carriage return would show up in the search below.
  std::ifstream in(data / kFileName, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all.find('\r'), std::string::npos);
  // Compact JSON has no blank after a colon, and none of the texts used here contains that pair.
  EXPECT_EQ(all.find(": "), std::string::npos);
  EXPECT_EQ(all.find("9490191234567890"), std::string::npos);
  // The closing quote matters: a number left in the clear would end this way, while the masked
  // form ends in 5678]".
  EXPECT_EQ(all.find("12345678\""), std::string::npos);
  EXPECT_EQ(all.back(), '\n');

  auto lines = read_log(data);
  ASSERT_EQ(lines.size(), 3u);
  const SortedJson& first = lines[0];
  EXPECT_EQ(first["amount"], 4500);
  EXPECT_EQ(first["kind"], "approval");
  EXPECT_EQ(first["payment_method"], "card");
  EXPECT_EQ(first["approval_no"], "[REDACTED:length=8:suffix=5678]");
  EXPECT_EQ(first["card_no"], "[REDACTED]");
  EXPECT_FALSE(first.contains("raw_response"));
  EXPECT_EQ(first["response_diagnostics"]["rs09"], SortedJson({{"length", 8}, {"present", true}}));
  EXPECT_EQ(first["response_diagnostics"]["suc"], "00");
  // The fraction depends on the clock at the time of the run, so none, three, six or nine digits
  // are accepted.
  EXPECT_TRUE(std::regex_match(
      first["ts"].get<std::string>(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
  // Keys in byte order: the line starts with "amount".
  EXPECT_EQ(all.rfind("{\"amount\":4500,\"approval_no\"", 0), 0u);

  // The time is not known beforehand, so it is taken from the line itself; the comparison then
  // proves that there are no other members.
  EXPECT_EQ(lines[1], SortedJson({{"amount", 1},
                                  {"kind", "approval"},
                                  {"payment_method", "easy"},
                                  {"ts", lines[1]["ts"]}}));
  EXPECT_FALSE(lines[2].contains("response_diagnostics"));
  EXPECT_FALSE(lines[2].contains("raw_response"));
}

// The file starts with one whole line and one cut off in the middle. The append must begin with a
// newline, which gives three lines: the torn one stays as it was, and the new one parses by
// itself.
TEST(KiccLogAppend, ATornLastLineDoesNotSwallowTheNext) {
  TempDir dir;
  {
    std::ofstream out(dir.path() / kFileName, std::ios::binary);
    out << "{\"amount\":1}\n{\"amount\":2,\"kin";
  }
  append_kicc_log(dir.path(), "resend_last", "credit", 0, SortedJson::object(), system_files());
  std::ifstream in(dir.path() / kFileName);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "{\"amount\":2,\"kin");
  EXPECT_EQ(SortedJson::parse(lines[2])["kind"], "resend_last");
}

// Files whose every step can be made to fail; they record the order of calls.
class FaultyFiles : public LogFiles {
 public:
  std::string fail_at;  // "mkdir", "open", "write", "sync" or ""
  std::vector<std::string> calls;
  std::string written;

  std::error_code create_directories(const std::filesystem::path&) override {
    calls.push_back("mkdir");
    return fail("mkdir");
  }
  std::unique_ptr<AppendFile> open_append(const std::filesystem::path&,
                                          std::error_code& ec) override {
    calls.push_back("open");
    ec = fail("open");
    if (ec) return nullptr;
    return std::make_unique<File>(*this);
  }

 private:
  std::error_code fail(const std::string& step) const {
    // EROFS is 30 on Linux, the number the messages are searched for later.
    return fail_at == step ? std::error_code(EROFS, std::generic_category()) : std::error_code();
  }
  class File : public AppendFile {
   public:
    // Keeps a reference to the owner, which therefore has to outlive the file. The append destroys
    // the file before it returns, so a FaultyFiles on the test's stack is enough.
    explicit File(FaultyFiles& f) : f_(f) {}
    // Recording the close in the destructor shows whether the file is released on the failure
    // paths too.
    ~File() override { f_.calls.push_back("close"); }
    std::error_code ends_with_newline(bool& yes) override {
      // Reports a clean end, so no newline is put in front and the written text holds exactly one.
      yes = true;
      return {};
    }
    std::error_code append(std::string_view bytes) override {
      // Recorded before the failure is decided, so the failing step itself appears in the list of
      // calls.
      f_.calls.push_back("write");
      if (auto ec = f_.fail("write")) return ec;
      f_.written += bytes;
      return {};
    }
    std::error_code sync() override {
      f_.calls.push_back("sync");
      return f_.fail("sync");
    }

   private:
    FaultyFiles& f_;
  };
};

TEST(KiccLogAppend, EveryFailureIsOneTaggedLineAndNothingEscapes) {
  struct Case {
    std::string step;
    std::string line_start;
    std::vector<std::string> calls;
  };
  // The calls show where each failure stops the append. A failed mkdir opens nothing; a failed
  // write skips the sync but still closes the file; a failed sync comes after the line is written.
  const std::vector<Case> cases = {
      {"", "", {"mkdir", "open", "write", "sync", "close"}},
      {"mkdir", "[kicc_log] 디렉토리 생성 실패 (/data): ", {"mkdir"}},
      {"open", "[kicc_log] open 실패 (/data/kicc_transactions.jsonl): ", {"mkdir", "open"}},
      {"write", "[kicc_log] write 실패: ", {"mkdir", "open", "write", "close"}},
      {"sync", "[kicc_log] durable flush 실패: ", {"mkdir", "open", "write", "sync", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FaultyFiles files;
    files.fail_at = c.step;
    ::testing::internal::CaptureStderr();
    append_kicc_log("/data", "approval", "card", 1, {{"card_no", "9490191234567890"}}, files);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(files.calls, c.calls);
    // The row without a fault must be silent and write a single line with its newline at the end.
    if (c.line_start.empty()) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(files.written.back(), '\n');
      EXPECT_EQ(std::count(files.written.begin(), files.written.end(), '\n'), 1);
    } else {
      EXPECT_EQ(err.rfind(c.line_start, 0), 0u) << err;
      EXPECT_NE(err.find("(os error 30)"), std::string::npos) << err;
      // One newline in the captured text means one message, so a failure is not reported twice.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
    // Neither the success nor an error message may carry the card number from the record.
    EXPECT_EQ(err.find("9490191234567890"), std::string::npos);
  }
  ::testing::internal::CaptureStderr();
  // With an empty data folder the append stops before it reaches the file services, so the real
  // ones can be passed without anything being created.
  append_kicc_log(std::filesystem::path(), "approval", "card", 1, SortedJson::object(),
                  system_files());
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr().rfind("[kicc_log] app_data_dir resolve 실패: ", 0),
      0u);
}

}  // namespace
}  // namespace kiosk::kicc_log
