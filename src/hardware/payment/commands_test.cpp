/*
 * Tests the payment commands end to end, with a fake HTTP transport in place of the agent and a
 * temporary folder for the log. A test sets the fake's next answer, runs a command, then compares
 * three things: the request text taken from the URL, the returned result and the lines written to
 * the log. Further tests cover two requests at once, the health check's situations and the
 * bridge's refusal of bad arguments. Many are tables, where a row holds the input with its
 * expected outcome.
 */
#include "hardware/payment/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "bridge/command.h"
#include "hardware/payment/payment_testing.h"
#include "json.h"

namespace kiosk::payment {
namespace {

using testing::FakeHttp;
using testing::read_log;
using testing::req_of;
using testing::split_fields;
using testing::TempDir;

// The order of the members matters: app is built from dir and agent from http, and destruction
// runs in reverse, so app is gone before its folder. The test and the agent share one FakeHttp,
// which is how a test sets answers and reads back the URLs. A new Fixture means an empty log and
// an empty URL list.
struct Fixture {
  TempDir dir;
  App app{dir.path(), nullptr};
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  EasyCardClient agent{http, 9};
};

// Both replies carry SUC '00'. What parts approval from refusal in these tests is RS04, '0000'
// here and '8001' in the next one.
const std::string kApproved =
    "kiosk_cb({'SUC':'00','RS04':'0000','RS09':'12345678','RS08':'000000000042',"
    "'RS07':'251221143055','RQ04':'949019******1234','RS12':'신한카드'})";
const std::string kRefused = "kiosk_cb({'SUC':'00','RS04':'8001'})";

// One command with everything expected of it. success and fallback are the messages for the two
// replies, while kind, method and amount are compared with the log line.
struct CommandCase {
  const char* name;
  std::function<PaymentResponse(Fixture&)> run;
  std::string req_start;  // the leading fields of the text sent
  std::chrono::milliseconds timeout;
  const char* success;
  const char* fallback;
  const char* kind;
  const char* method;
  uint32_t amount;
};

std::vector<CommandCase> command_cases() {
  return {
      {"request_payment card",
       [](Fixture& f) {
         // The installment 0 is sent as two digits, "00", in the fourth field.
         return request_payment(f.app, {4500, "card", 0u}, f.agent);
       },
       "D1^^4500^00^", kPaymentTimeout, "결제 승인 완료", "결제 실패", "approval", "card", 4500},
      {"request_payment EASY is credit",
       [](Fixture& f) {
         // Upper case does not match the exact comparison with "easy", so this takes the credit
         // path: the installment 2 shows up as "02" and the simple-pay fields stay empty.
         return request_payment(f.app, {10, "EASY", 2u}, f.agent);
       },
       "D1^^10^02^^^^^^^^30^A^^^^^^", kPaymentTimeout, "결제 승인 완료", "결제 실패", "approval",
       "EASY", 10},
      {"request_payment easy is simple pay",
       [](Fixture& f) {
         return request_payment(f.app, {10, "easy", std::nullopt}, f.agent);
       },
       "D1^^10^00^^^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL#^", kPaymentTimeout, "결제 승인 완료",
       "결제 실패", "approval", "easy", 10},
      {"request_payment simple_pay",
       [](Fixture& f) {
         // The installment 5 is left out on the simple-pay path, so the text still carries "00".
         return request_payment(f.app, {10, "simple_pay", 5u}, f.agent);
       },
       "D1^^10^00^^^^^^NNNNNNNN^^30^A^", kPaymentTimeout, "결제 승인 완료", "결제 실패", "approval",
       "simple_pay", 10},
      {"cancel_payment",
       [](Fixture& f) {
         // The twelve-digit date 251221143055 is sent as its first six digits, 251221.
         return cancel_payment(f.app, "12345678", "T42", "251221143055", 4500, f.agent);
       },
       "D4^^4500^00^251221^12345678^^^^^^30^A^^^^^^^T42^", kPaymentTimeout, "결제 취소 완료",
       "취소 실패", "cancel", "credit", 4500},
      {"request_simple_payment",
       [](Fixture& f) { return request_simple_payment(f.app, 3000, "28a%&+#b90", f.agent); },
       "D1^^3000^00^^^^^^NNNNNNNN^^20^A^^^^^FRNM=SICL#^^^^B28a%&+#b90^", kPaymentTimeout,
       "간편결제 승인 완료", "간편결제 실패", "approval", "easy", 3000},
      {"cancel_simple_payment",
       [](Fixture& f) { return cancel_simple_payment(f.app, "1", "T", "2512", 3000, f.agent); },
       "D4^^3000^00^2512^1^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL#^^T^", kPaymentTimeout,
       "간편결제 취소 완료", "간편결제 취소 실패", "cancel", "easy", 3000},
      {"request_cash_receipt",
       [](Fixture& f) { return request_cash_receipt(f.app, 7000, "01", f.agent); }, "B1^01^7000^",
       kPaymentTimeout, "현금영수증 발행 완료", "현금영수증 발행 실패", "cash_receipt_approval",
       "cash", 7000},
      {"cancel_cash_receipt",
       [](Fixture& f) {
         // With no mode given the identifier is checked, so it has to be a valid one for the
         // request to go out. The expected start ends at the approval number, before the
         // identifier would appear.
         return cancel_cash_receipt(f.app, "1", "251221", 7000, "2", "01", "01012345678",
                                    std::nullopt, f.agent);
       },
       "B2^01^7000^2^251221^1^", kPaymentTimeout, "현금영수증 취소 완료", "현금영수증 취소 실패",
       "cash_receipt_cancel", "cash", 7000},
      {"resend_last_transaction",
       [](Fixture& f) { return resend_last_transaction(f.app, f.agent); }, "LA^", kResendTimeout,
       "직전거래 재전송 완료", "직전거래 내역 없음", "resend_last", "credit", 0},
  };
}

// Runs each row twice, once with an approval and once with a refusal, so both messages and both
// log forms are covered for every command.
TEST(PaymentCommands, TextTimeoutMessagesAndLogLine) {
  for (const auto& c : command_cases()) {
    SCOPED_TRACE(c.name);
    for (bool approve : {true, false}) {
      // Created inside the inner loop, because the counts of one URL and one log line below hold
      // only for a fresh fixture.
      Fixture f;
      f.http->next = FakeHttp::ok(approve ? kApproved : kRefused);
      PaymentResponse r = c.run(f);
      ASSERT_EQ(f.http->urls().size(), 1u);
      std::string req = req_of(f.http->urls()[0]);
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(req.rfind(c.req_start, 0), 0u) << req;
      // The resend text "LA^" splits into "LA" and an empty field after the caret, hence 2. The
      // other commands fill the text up to the same 37 fields, however few of them carry a value.
      EXPECT_EQ(split_fields(req).size(), std::string(c.req_start) == "LA^" ? 2u : 37u);
      EXPECT_EQ(f.http->timeouts()[0], c.timeout);
      EXPECT_EQ(r.success, approve);
      // kRefused has no text of its own, so the message is the command's fallback followed by the
      // response code.
      EXPECT_EQ(r.message,
                approve ? std::string(c.success) : std::string(c.fallback) + " (응답코드 8001)");
      auto log = read_log(f.dir.path());
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0]["kind"], c.kind);
      EXPECT_EQ(log[0]["payment_method"], c.method);
      EXPECT_EQ(log[0]["amount"], c.amount);
      EXPECT_EQ(log[0]["success"], approve);
      EXPECT_EQ(log[0]["message"], r.message);
      // The log shows an approval number only by its length and last four digits: 12345678 becomes
      // length 8 with suffix 5678. A refusal brings no number, so the mark stands without details.
      EXPECT_EQ(log[0]["approval_no"],
                approve ? SortedJson("[REDACTED:length=8:suffix=5678]") : SortedJson("[REDACTED]"));
      // The raw reply belongs to the returned result only; the log holds diagnostics in its place.
      EXPECT_FALSE(log[0].contains("raw_response"));
      EXPECT_TRUE(log[0].contains("response_diagnostics"));
    }
  }
}

// Each row has one bad argument and the other values acceptable, so the error code shows which
// check refused it.
TEST(PaymentCommands, RefusedFreeTextsSendNothingAndAreLogged) {
  struct Case {
    const char* name;
    std::function<PaymentResponse(Fixture&)> run;
    std::string code;
  };
  // The barcode rows sit just outside the length limits: 7 characters is too short and 513 too
  // long. The request after the loop shows that 8 is accepted.
  const std::vector<Case> cases = {
      {"short barcode",
       [](Fixture& f) { return request_simple_payment(f.app, 1, "1234567", f.agent); },
       "EASYCARD_INVALID_BARCODE"},
      {"barcode with a caret",
       [](Fixture& f) { return request_simple_payment(f.app, 1, "1234^5678", f.agent); },
       "EASYCARD_INVALID_BARCODE"},
      {"barcode of 513",
       [](Fixture& f) { return request_simple_payment(f.app, 1, std::string(513, '1'), f.agent); },
       "EASYCARD_INVALID_BARCODE"},
      {"approval number with a caret",
       [](Fixture& f) { return cancel_payment(f.app, "1^2", "T", "251221", 1, f.agent); },
       "EASYCARD_INVALID_APPROVAL_NO"},
      {"transaction id with a line feed",
       [](Fixture& f) { return cancel_simple_payment(f.app, "1", "T\n", "251221", 1, f.agent); },
       "EASYCARD_INVALID_TRANSACTION_ID"},
      {"date with a NUL",
       [](Fixture& f) {
         // The length 7 is given because a string built from a plain literal would stop at the
         // NUL. The literal is split after \0, since the digits that follow would otherwise be
         // read as part of the octal escape.
         return cancel_payment(f.app, "1", "T",
                               std::string("25\0"
                                           "1221",
                                           7),
                               1, f.agent);
       },
       "EASYCARD_INVALID_TRANSACTION_DATE"},
      {"identifier with a caret",
       [](Fixture& f) {
         // No mode is given here, so the identifier is checked. Further down the same value passes
         // with mode "voluntary".
         return cancel_cash_receipt(f.app, "1", "251221", 1, std::nullopt, std::nullopt, "010^1",
                                    std::nullopt, f.agent);
       },
       "EASYCARD_INVALID_IDENTIFIER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    PaymentResponse r = c.run(f);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error_code, c.code);
    // No URL may be recorded, yet the next line expects one log line: a refusal is silent towards
    // the agent but not in the log.
    EXPECT_TRUE(f.http->urls().empty());
    EXPECT_EQ(read_log(f.dir.path()).size(), 1u);
  }
  Fixture f;
  // An empty reply is not an approval. It has no response code either, so the fallback text stands
  // alone, without brackets.
  f.http->next = FakeHttp::ok("kiosk_cb({})");
  EXPECT_EQ(request_simple_payment(f.app, 1, "12345678", f.agent).message,
            "간편결제 실패");  // a valid barcode is sent (reply empty: fallback)
  EXPECT_EQ(f.http->urls().size(), 1u);
  // A voluntary cancel sends no identifier, so none is checked.
  cancel_cash_receipt(f.app, "1", "251221", 1, std::nullopt, std::nullopt, "010^1", "voluntary",
                      f.agent);
  EXPECT_EQ(f.http->urls().size(), 2u);
}

// Three calls share one fixture: a success, a failed connection and a refused prompt. Each must
// leave a log line that holds no more than the success flag and the common fields.
TEST(PaymentCommands, IdentifierInputNeverLogsTheIdentifier) {
  Fixture f;
  f.http->next = FakeHttp::ok("kiosk_cb({'SUC':'00','RDATA':'01098765432'})");
  IdentifierResult r = request_identifier_input(f.app, std::nullopt, std::nullopt, f.agent);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.identifier, "01098765432");
  // The HTTP wait is the payment timeout, although the keypad wait in the request text is 30
  // seconds.
  EXPECT_EQ(f.http->timeouts()[0], kPaymentTimeout);
  // With neither prompt nor time given, the text carries a default prompt and 30.
  EXPECT_EQ(req_of(f.http->urls()[0]), "CR^C3^^^^30^전화번호를 입력해주세요^true^");

  f.http->next = FakeHttp::failed(HttpError::Connect);
  // A caret would split the field, and here it is replaced by a blank instead of being refused.
  // The given 90 seconds take the place of the default.
  r = request_identifier_input(f.app, "번호^입력", 90u, f.agent);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.message, kNotRunningText);
  EXPECT_EQ(req_of(f.http->urls()[1]), "CR^C3^^^^90^번호 입력^true^");

  // A line feed, unlike the caret, is refused: the message starts with the error code and the URL
  // count below stays at 2.
  r = request_identifier_input(f.app, "a\nb", std::nullopt, f.agent);
  EXPECT_EQ(r.message.rfind("EASYCARD_INVALID_PROMPT: ", 0), 0u);
  EXPECT_EQ(f.http->urls().size(), 2u);

  auto log = read_log(f.dir.path());
  ASSERT_EQ(log.size(), 3u);
  for (size_t i = 0; i < log.size(); ++i) {
    // The whole object is compared, so any additional key, such as the identifier, would fail the
    // test. The time stamp is taken from the line itself because it differs on each run; only the
    // first call succeeded.
    SortedJson expected = {{"success", i == 0},
                           {"kind", "identifier_input"},
                           {"payment_method", "cash"},
                           {"amount", 0},
                           {"ts", log[i]["ts"]}};
    EXPECT_EQ(log[i], expected);
  }
}

// An agent that puts whole card numbers where they do not belong: they are
// masked before the log or the page sees the result; dates and ids stay.
TEST(PaymentCommands, CardNumbersInAReplyAreMaskedBeforeTheLogAndThePage) {
  // The reply puts Luhn-valid numbers under keys that are masked and under keys that are kept, so
  // the key alone accounts for the different outcome. RS09, for example, holds 13 digits that
  // would be masked anywhere else.
  Fixture f;
  // A byte-order mark: the Korean of this source file is UTF-8.
  f.http->next = FakeHttp::ok(
      "\xEF\xBB\xBFkiosk_cb({'SUC':'00','RS04':'0000','RS09':'4222222222222',"
      "'RS08':'0000000000123455',"
      "'RS07':'20250102030407','RQ07':'4500','RQ04':'4111111111111111',"
      "'RS12':'신한 4111-1111-1111-1111','MSG':'승인 6011 0009 9013 9424 완료',"
      "'RS30':'3782 822463 10005'})");
  PaymentResponse r = request_payment(f.app, {4500, "card", 0u}, f.agent);
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.card_no, "411111******1111");
  EXPECT_EQ(r.card_name, "신한 4111-11**-****-1111");
  EXPECT_EQ(r.approval_no, "4222222222222");
  EXPECT_EQ(r.transaction_id, "0000000000123455");
  EXPECT_EQ(r.transaction_date, "20250102030407");
  // An approved payment shows the command's own text, so the agent's MSG can be seen only in the
  // raw reply.
  EXPECT_EQ(r.message, "결제 승인 완료");
  const EasyCardReply& raw = *r.raw_response;
  EXPECT_EQ(raw.at("RQ04"), "411111******1111");
  EXPECT_EQ(raw.at("RS12"), "신한 4111-11**-****-1111");
  EXPECT_EQ(raw.at("MSG"), "승인 6011 00** **** 9424 완료");
  // RS30 is not one of the kept keys, so it is masked: of its 15 digits the first six and last
  // four stay.
  EXPECT_EQ(raw.at("RS30"), "3782 82**** *0005");
  // Each of these passes the Luhn check, and none is a card number.
  EXPECT_EQ(raw.at("RS07"), "20250102030407");
  EXPECT_EQ(raw.at("RS08"), "0000000000123455");
  EXPECT_EQ(raw.at("RS09"), "4222222222222");

  auto log = read_log(f.dir.path());
  ASSERT_EQ(log.size(), 1u);
  // Searching the whole line as text finds a leaked number under any key, not only under those the
  // test knows.
  const std::string line = log[0].dump();
  for (const char* full : {"4111111111111111", "4111-1111-1111-1111", "6011000990139424"})
    EXPECT_EQ(line.find(full), std::string::npos) << full;
  EXPECT_EQ(log[0]["card_name"], "신한 4111-11**-****-1111");
  EXPECT_EQ(log[0]["transaction_date"], "20250102030407");

  // A refusal's message is the agent's own text: masked as well.
  f.http->next = FakeHttp::ok(
      "\xEF\xBB\xBFkiosk_cb({'SUC':'00','RS04':'8001','MSG':'카드 4111111111111111 한도초과'})");
  EXPECT_EQ(request_payment(f.app, {4500, "card", 0u}, f.agent).message,
            "카드 411111******1111 한도초과");
}

// The identifier keyed in for a cash receipt may be a card number: it is what
// the receipt is issued to, so it stays; the agent's message does not.
TEST(PaymentCommands, IdentifierInputKeepsTheIdentifierAndMasksTheMessage) {
  Fixture f;
  // The same number stands under both keys, so only the rule for RDATA can explain why one stays
  // whole and the other is masked.
  f.http->next =
      FakeHttp::ok("kiosk_cb({'SUC':'00','RDATA':'4111111111111111','MSG':'4111111111111111'})");
  IdentifierResult r = request_identifier_input(f.app, std::nullopt, std::nullopt, f.agent);
  EXPECT_EQ(r.identifier, "4111111111111111");
  EXPECT_EQ(r.raw_response->at("RDATA"), "4111111111111111");
  EXPECT_EQ(r.raw_response->at("MSG"), "411111******1111");
}

// A transport failure must come back as an ordinary result with a code and a message, and be
// logged like any other outcome.
TEST(PaymentCommands, TransportErrorsBecomeResults) {
  Fixture f;
  f.http->next = FakeHttp::failed(HttpError::Timeout);
  PaymentResponse r = request_payment(f.app, {1000, "card", std::nullopt}, f.agent);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error_code, "EASYCARD_TIMEOUT");
  EXPECT_EQ(r.message,
            "단말 응답 시간이 초과되었습니다. 카드 리더기 전원/케이블 및 KICC 모듈 상태를 "
            "확인해주세요.");
  auto log = read_log(f.dir.path());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["error_code"], "EASYCARD_TIMEOUT");
  // No reply arrived, so there is nothing to diagnose; the error code takes that place in the log.
  EXPECT_FALSE(log[0].contains("response_diagnostics"));
}

// Holds the first charge inside the HTTP call while two more requests are made, which fixes the
// overlap without relying on sleeps.
TEST(PaymentCommands, TwoChargesAtOnceOneIsBusyBothLogged) {
  Fixture f;
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<int> calls{0};
  f.http->on_get = [&](const std::string&) {
    // Only the first call signals and waits. A later one would return at once and show up in the
    // count checked below, and it must not signal again, since a promise can be set only once.
    if (calls.fetch_add(1) == 0) {
      entered.set_value();
      released.wait();
    }
    return FakeHttp::ok(kApproved);
  };
  // launch::async forces a thread of its own. A deferred task would not start before first.get(),
  // and the wait on entered below would never end.
  auto first = std::async(std::launch::async, [&] {
    return request_payment(f.app, {4500, "card", 0u}, f.agent);
  });
  // From here on the first charge is known to be inside the transport, so the next two calls have
  // to find the agent busy.
  entered.get_future().wait();
  PaymentResponse busy = request_payment(f.app, {4500, "card", 0u}, f.agent);
  IdentifierResult busy_id = request_identifier_input(f.app, std::nullopt, std::nullopt, f.agent);
  // Must come before first.get(), which otherwise waits for a charge that is itself waiting for
  // this signal.
  release.set_value();
  EXPECT_TRUE(first.get().success);
  EXPECT_EQ(busy.error_code, "EASYCARD_BUSY");
  EXPECT_EQ(busy.message, "다른 단말 요청이 처리 중입니다. 잠시 후 거래 결과를 확인해 주세요.");
  EXPECT_EQ(busy_id.message, kBusyText);
  // A busy result has no reply, and the JSON shows that as null.
  EXPECT_EQ(busy_id.to_json()["raw_response"], nullptr);
  // The two busy requests never reached the transport, yet the log below has three lines: the
  // charge and both refusals.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(read_log(f.dir.path()).size(), 3u);
}

// The health check with the agent's programs as given and the HTTP fake.
struct HealthCase {
  const char* what;
  KiccFacts facts;
  HttpResult answer;
  bool running, reader;
  std::string message;
  // The number of HTTP requests expected: 0 where the process facts already settle the outcome,
  // otherwise 1.
  size_t gets;
};

// Each row pairs process facts with an HTTP answer, and the rows follow the check's stages from a
// missing process to the helper warnings.
TEST(HealthCheck, TableOfSituations) {
  // Starts from a good answer and replaces its status and content type, so a row differs only in
  // what it names.
  auto page = [](long status, std::string body, std::string ct = "text/html") {
    HttpResult r = FakeHttp::ok(std::move(body));
    r.status = status;
    r.content_type = std::move(ct);
    return r;
  };
  KiccFacts up;
  up.ezcardca_running = true;
  KiccFacts both_stopped = up;
  both_stopped.ezmsr_installed = both_stopped.ezcomm_installed = true;
  KiccFacts msr_stopped = up;
  msr_stopped.ezmsr_installed = true;
  // The helpers are stopped here as well, which shows that the missing main program decides the
  // message and no warning is added to it.
  KiccFacts down = both_stopped;
  down.ezcardca_running = false;
  KiccFacts other_platform;
  // ezcardca_running stays false and EzMSR is installed but stopped. The expected result is still
  // good and without warnings, because the flags do not count on this platform.
  other_platform.platform_supported = false;
  other_platform.ezmsr_installed = true;
  // The head arrived but the body broke off in the middle of the identity text, so the agent
  // counts as running while its answer is unexpected.
  HttpResult body_timeout = page(200, "<html>Kicc Card");
  body_timeout.error = HttpError::BodyRead;
  const std::string id = "<h1>Kicc Card Approval Service</h1>";
  // The 404 and 500 rows pass because the text is what counts, not the status. The UTF-16 row
  // gives its length, since its zero bytes would end a plain literal: 2 bytes of byte-order mark
  // and 26 characters of 2 bytes make 54.
  const std::vector<HealthCase> cases = {
      {"EzCardCA not running", down, page(200, id), false, false, "EzCardCA가 실행되지 않았습니다.",
       0},
      {"port closed", up, FakeHttp::failed(HttpError::Connect), false, false, kNotRunningText, 1},
      {"no answer", up, FakeHttp::failed(HttpError::Timeout), false, false, kTimeoutText, 1},
      {"other failure", up, FakeHttp::failed(HttpError::Other), false, false, kHttpErrorText, 1},
      {"client", up, FakeHttp::failed(HttpError::ClientInit), false, false, kClientErrorText, 1},
      {"body time-out", up, body_timeout, true, false, "EasyCardK 응답이 예상과 다릅니다", 1},
      {"200 without the text", up, page(200, "<html>hello</html>"), true, false,
       "EasyCardK 응답이 예상과 다릅니다", 1},
      {"lower case", up, page(200, "kicc card approval service"), true, false,
       "EasyCardK 응답이 예상과 다릅니다", 1},
      {"404 with the text", up, page(404, id), true, true, "EasyCardK 정상 동작 중", 1},
      {"500 with the text", up, page(500, id), true, true, "EasyCardK 정상 동작 중", 1},
      {"UTF-16 page", up,
       page(200,
            std::string(
                "\xFF\xFE"
                "K\0i\0c\0c\0 \0C\0a\0r\0d\0 \0A\0p\0p\0r\0o\0v\0a\0l\0 \0S\0e\0r\0v\0i\0c\0e\0",
                54)),
       true, true, "EasyCardK 정상 동작 중", 1},
      {"both helpers stopped", both_stopped, page(200, id), true, true,
       "EasyCardK 정상 동작 중 (보조 모듈 경고: EzMSR 미실행, EzComm 미실행 — 결제 요청은 진행)",
       1},
      {"EzMSR stopped, EzComm absent", msr_stopped, page(200, id), true, true,
       "EasyCardK 정상 동작 중 (보조 모듈 경고: EzMSR 미실행 — 결제 요청은 진행)", 1},
      {"unsupported platform", other_platform, page(200, id), true, true, "EasyCardK 정상 동작 중",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<FakeHttp>();
    http->next = c.answer;
    PaymentModuleStatus s = check_payment_module(EasyCardClient(http, 9), [&] { return c.facts; });
    EXPECT_EQ(s.easycard_running, c.running);
    EXPECT_EQ(s.card_reader_connected, c.reader);
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(s.terminal_id, "");
    ASSERT_EQ(http->urls().size(), c.gets);
    // Where no request is expected the list is empty, so its first element must not be read.
    if (c.gets) {
      EXPECT_EQ(http->urls()[0], "http://127.0.0.1:9/");
      EXPECT_EQ(http->timeouts()[0], std::chrono::milliseconds(2500));
    }
  }
}

// Looks the commands up in the bridge's table, then calls them with arguments that are missing or
// of the wrong type.
TEST(PaymentRows, ArgumentsAreReadAsTheTableSays) {
  const auto& table = bridge::command_table();
  // Returns nullptr for an unknown name. The ASSERT_NE below stops the test before such a pointer
  // is used, and the later calls rely on that.
  auto row = [&](std::string_view name) -> const bridge::Command* {
    for (const auto& c : table)
      if (c.name == name) return &c;
    return nullptr;
  };
  for (const char* name :
       {"request_payment", "cancel_payment", "request_simple_payment", "cancel_simple_payment",
        "request_cash_receipt", "cancel_cash_receipt", "request_identifier_input",
        "resend_last_transaction", "check_payment_module"}) {
    ASSERT_NE(row(name), nullptr) << name;
    EXPECT_EQ(row(name)->runs, bridge::Runs::Task) << name;
  }
  TempDir dir;
  App app(dir.path(), nullptr);
  // key is the argument that the error has to name. For a faulty object inside "request" that is
  // the outer key, as the row with only an amount shows.
  struct Bad {
    const char* name;
    SortedJson args;
    const char* key;
  };
  // Bad arguments are refused before anything reaches the agent or the log.
  const std::vector<Bad> bad = {
      {"request_payment", SortedJson::object(), "request"},
      {"request_payment", {{"request", {{"amount", 1}}}}, "request"},
      {"request_payment", {{"request", nullptr}}, "request"},
      {"cancel_payment",
       {{"transactionId", "1"}, {"transactionDate", "1"}, {"amount", 1}},
       "approvalNo"},
      {"cancel_payment",
       {{"approvalNo", "1"}, {"transactionId", "1"}, {"transactionDate", "1"}, {"amount", -1}},
       "amount"},
      {"request_simple_payment", {{"amount", 1}, {"barcodeData", 12345678}}, "barcodeData"},
      {"cancel_simple_payment",
       {{"approvalNo", "1"}, {"transactionId", "1"}, {"amount", 1}},
       "transactionDate"},
      {"request_cash_receipt", {{"amount", "1"}, {"purpose", "00"}}, "amount"},
      {"request_cash_receipt", {{"amount", 1}}, "purpose"},
      {"cancel_cash_receipt",
       {{"approvalNo", "1"}, {"transactionDate", "1"}, {"amount", 1}, {"reason", 1}},
       "reason"},
      {"cancel_cash_receipt",
       {{"approvalNo", "1"}, {"transactionDate", "1"}, {"amount", 1}, {"mode", false}},
       "mode"},
      {"request_identifier_input", {{"timeoutSec", 1.5}}, "timeoutSec"},
      {"request_identifier_input", {{"prompt", 3}}, "prompt"},
  };
  // A row that is accepted is recorded as a failure and the loop goes on, so one run shows all the
  // faulty rows. Only ArgError is caught; another exception type would leave the loop and fail the
  // test.
  for (const auto& b : bad) {
    try {
      row(b.name)->body(bridge::Args(b.args), app);
      ADD_FAILURE() << b.name << " accepted " << b.args;
    } catch (const bridge::ArgError& e) {
      EXPECT_EQ(e.key(), b.key) << b.name;
    }
  }
  // The rows share one folder, so a single look at the end covers them all.
  EXPECT_TRUE(read_log(dir.path()).empty());
}

}  // namespace
}  // namespace kiosk::payment
