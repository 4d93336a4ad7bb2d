// The payment path against the agent simulator (sims/card-agent) on a free port.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "hardware/payment/commands.h"
#include "hardware/payment/payment_testing.h"
#include "json.h"
#include "platform/process_list.h"

namespace kiosk::payment {
namespace {

using namespace std::chrono_literals;
using testing::CardAgentSim;
using testing::read_log;
using testing::TempDir;

// One simulator serves the whole suite, because starting it for every test would be slow work
// repeated. Each test gets its own directory and App, so log entries counted through read_log come
// from that test alone.
class AgentSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new CardAgentSim(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // The tests index requests() from 0 and count its entries, so each one relies on starting from a
  // reset simulator.
  void SetUp() override { sim_->reset(); }

  // Builds a new client on the real libcurl transport at every call. Whatever two calls in a test
  // share therefore sits in app_ or in the simulator, not in the client.
  EasyCardClient agent() const { return EasyCardClient(curl_agent_http(), sim_->port()); }

  static CardAgentSim* sim_;
  TempDir dir_;
  // Built from dir_.path(), so dir_ must stay declared above it: members are initialised in
  // declaration order and destroyed in reverse.
  App app_{dir_.path(), nullptr};
};
CardAgentSim* AgentSim::sim_ = nullptr;

TEST_F(AgentSim, RunsUnderTheAgentsImageName) {
  EXPECT_TRUE(platform::is_process_running("EasyCard.exe"));
  // The other letter case must match too, so the process lookup has to ignore case.
  EXPECT_TRUE(platform::is_process_running("easycard.EXE"));
}

TEST_F(AgentSim, CardApprovalEndToEnd) {
  PaymentResponse r = request_payment(app_, {4500, "card", 0u}, agent());
  ASSERT_TRUE(r.success) << r.message;
  EXPECT_EQ(r.message, "결제 승인 완료");
  EXPECT_EQ(r.card_name, "신한카드");
  EXPECT_EQ(r.card_no, "949019******1234");
  // The three values that a later cancellation has to send back.
  ASSERT_TRUE(r.approval_no && r.transaction_id && r.transaction_date);
  EXPECT_EQ(r.raw_response->at("MSG"), "정상승인");

  SortedJson seen = sim_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["callback"], "kiosk_cb");
  // For 4500 and installment 0 the text starts "D1^^4500^00^^^^^^^^30^A": fields 1 and 4 to 10 are
  // empty but keep their separators.
  EXPECT_EQ(seen[0]["req"], build_credit_approval(4500, 0u));
  EXPECT_EQ(seen[0]["raw_query"].get<std::string>().rfind("callback=kiosk_cb&REQ=", 0), 0u);

  auto log = read_log(dir_.path());
  ASSERT_EQ(log.size(), 1u);
  // The log may hold only the length and a suffix of the approval number, never the number in
  // full.
  EXPECT_EQ(log[0]["approval_no"].get<std::string>().rfind("[REDACTED:length=8:suffix=", 0), 0u);
  EXPECT_EQ(log[0]["response_diagnostics"]["suc"], "00");
}

// The recovery rules of the front end read the request kind of the last
// transaction: a charge is "D1", a cancellation "D4".
TEST_F(AgentSim, LastTransactionCarriesItsOwnRequestKind) {
  PaymentResponse charge = request_payment(app_, {4500, "card", 0u}, agent());
  ASSERT_TRUE(charge.success) << charge.message;
  EXPECT_EQ(charge.raw_response->at("RQ01"), "D1");
  PaymentResponse last = resend_last_transaction(app_, agent());
  ASSERT_TRUE(last.success) << last.message;
  // The resend reports the kind of the transaction it repeats, not a kind of its own, and has the
  // same approval number.
  EXPECT_EQ(last.raw_response->at("RQ01"), "D1");
  EXPECT_EQ(last.approval_no, charge.approval_no);

  // The cancellation echoes the approval number, transaction id and date exactly as the charge
  // returned them.
  PaymentResponse cancel = cancel_payment(app_, *charge.approval_no, *charge.transaction_id,
                                          *charge.transaction_date, 4500, agent());
  ASSERT_TRUE(cancel.success) << cancel.message;
  EXPECT_EQ(cancel.raw_response->at("RQ01"), "D4");
  // The cancellation has now replaced the charge as the last transaction.
  EXPECT_EQ(resend_last_transaction(app_, agent()).raw_response->at("RQ01"), "D4");
}

TEST_F(AgentSim, QueryCharactersArriveAsSent) {
  // Holds characters that have a meaning in a URL, such as %, &, +, # and =, so a missing escape
  // would change or cut the query. It has no '^', which the request builder would turn into a
  // blank.
  const std::string barcode = "28a%&+#b=90{}|\\`~[]<>\"'?/";
  PaymentResponse r = request_simple_payment(app_, 3000, barcode, agent());
  EXPECT_TRUE(r.success) << r.message;
  EXPECT_EQ(r.card_name, "카카오페이");
  EXPECT_EQ(r.easy_pay_brand, "KC");
  SortedJson seen = sim_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["req"], build_approval_request(3000, barcode));
  auto fields = testing::split_fields(seen[0]["req"]);
  EXPECT_EQ(fields[17], "FRNM=SICL#");
  // This barcode lacks the prefix that switches field 21 to hex, so it travels as plain text
  // behind the "B".
  EXPECT_EQ(fields[21], "B" + barcode);

  IdentifierResult id = request_identifier_input(app_, "번호를 눌러 주세요", 20u, agent());
  EXPECT_TRUE(id.success);
  EXPECT_EQ(id.identifier, "01012345678");
  // Index 1, since the payment above was request 0. The prompt and the time-out of 20 replace the
  // defaults.
  EXPECT_EQ(sim_->requests()[1]["req"], "CR^C3^^^^20^번호를 눌러 주세요^true^");
}

TEST_F(AgentSim, TransportFailuresAndOddReplies) {
  // One scripted behaviour of the agent and what the client must make of it. An empty error means
  // that a reply is expected, and msg is then compared with its MSG.
  struct Case {
    const char* what;
    SortedJson step;
    std::chrono::milliseconds timeout;
    std::string error;     // expected error text; empty: a reply is expected
    std::string msg = "";  // MSG of the expected reply
    // Computed from timeout, which must therefore be declared earlier. A 600 ms time-out gives a
    // limit of 2100 ms, well below the 5 seconds for which the hanging steps last, so waiting for
    // the agent to finish would fail the row.
    std::chrono::milliseconds within = timeout + 1500ms;
  };
  const std::string time_out = kTimeoutText;
  const std::vector<Case> cases = {
      {"accepts and never answers", {{"do", "hang"}, {"seconds", 5}}, 600ms, time_out},
      {"answers after the time-out", {{"do", "slow"}, {"delay", 2}}, 600ms, time_out},
      {"body stalls", {{"do", "slow_body"}, {"seconds", 5}}, 600ms, kReadErrorText},
      // The body of an error page is never read: the answer comes with the
      // head, not when the stalled body ends or the time-out runs out.
      {"500 whose body stalls",
       {{"do", "slow_body"}, {"status", 500}, {"seconds", 8}},
       20000ms,
       "EASYCARD_HTTP_STATUS_500: EasyCardK HTTP 오류",
       "",
       2000ms},
      {"404",
       {{"do", "status"}, {"code", 404}},
       5000ms,
       "EASYCARD_HTTP_STATUS_404: EasyCardK HTTP 오류"},
      {"redirect is not followed",
       {{"do", "status"}, {"code", 302}, {"headers", {{"Location", "/elsewhere"}}}},
       5000ms,
       "EASYCARD_HTTP_STATUS_302: EasyCardK HTTP 오류"},
      {"garbage", {{"do", "garbage"}}, 5000ms, "Invalid JSONP: no opening paren"},
      {"closed without an answer", {{"do", "close"}}, 5000ms, kHttpErrorText},
      {"number where a text belongs",
       {{"do", "raw"}, {"hex", "6b696f736b5f6362287b27535543273a307d29"}},
       5000ms,
       "JSON parse error: invalid type: number for member \"SUC\", expected a string"},
      {"UTF-8 with a byte-order mark",
       {{"do", "approve"}, {"bom", "utf8"}},
       5000ms,
       "",
       "정상승인"},
      {"double quotes", {{"do", "approve"}, {"quote", "\""}}, 5000ms, "", "정상승인"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->script(SortedJson::array({c.step}));
    auto started = std::chrono::steady_clock::now();
    // Goes to the client directly, below request_payment, so that the raw error text can be
    // compared before it is split into code and message.
    AgentOutcome o = agent().easycard_request(build_credit_approval(1000, std::nullopt), c.timeout);
    auto took = std::chrono::steady_clock::now() - started;
    if (c.error.empty()) {
      ASSERT_TRUE(o.ok()) << o.error();
      EXPECT_EQ(o.reply().at("MSG"), c.msg);
    } else {
      // The placeholder keeps error() from being called on an outcome that holds a reply, and
      // makes an unexpected success readable in the failure output.
      EXPECT_EQ(o.ok() ? "(a reply)" : o.error(), c.error);
    }
    EXPECT_LT(took, c.within);
  }
  // With no listener on the port the connection is refused, which must give the "not running" text
  // and not the time-out text.
  EasyCardClient nobody(curl_agent_http(), testing::closed_port());
  EXPECT_EQ(nobody.easycard_request("LA^", 5000ms).error(), kNotRunningText);
}

TEST_F(AgentSim, DamagedReplyDecodesWithAWarning) {
  sim_->script(SortedJson::array({{{"do", "bad_bytes"}}}));
  ::testing::internal::CaptureStderr();
  PaymentResponse r = request_payment(app_, {1000, "card", std::nullopt}, agent());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.success);
  // The bytes EF BF BD are U+FFFD, the replacement character. The damaged byte costs one character
  // of the message, not the approval.
  EXPECT_EQ(r.raw_response->at("MSG"), "정상\xEF\xBF\xBD승인");
  // Compared in full, so the warning must appear once and nothing else may be written to stderr.
  EXPECT_EQ(err, std::string(kDecodeWarning) + "\n");
}

TEST_F(AgentSim, RefusalsMapToCodes) {
  struct Case {
    SortedJson step;
    std::string code;
    std::string message;
  };
  // A message from the agent wins over a text of our own. Without one, 8760 has its own wording
  // and other codes are appended to the general text, as in the row with code 01.
  const std::vector<Case> cases = {
      {{{"do", "reject"}, {"code", "8760"}, {"msg", ""}},
       "8760",
       "간편결제 승인기관에서 결제코드를 승인하지 않았습니다. 취소 후 다시 스캔해 주세요. 계속 "
       "거절되면 단말 로그를 확인해 주세요. (응답코드 8760)"},
      {{{"do", "reject"}, {"code", "8001"}, {"msg", "한도초과"}}, "8001", "한도초과"},
      {{{"do", "reject"}, {"suc", "01"}, {"code", ""}, {"msg", ""}},
       "01",
       "결제 실패 (응답코드 01)"},
      {{{"do", "busy"}}, "01", "단말기가 다른 거래를 처리 중입니다"},
  };
  for (const auto& c : cases) {
    sim_->script(SortedJson::array({c.step}));
    PaymentResponse r = request_payment(app_, {1000, "card", std::nullopt}, agent());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error_code, c.code);
    EXPECT_EQ(r.message, c.message);
  }
  // Nothing to resend yet, then the last approval.
  PaymentResponse none = resend_last_transaction(app_, agent());
  // The refusals above went through the same simulator, so this also shows that a refused charge
  // does not become the last transaction.
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.message, "직전거래 내역 없음");
  PaymentResponse paid = request_payment(app_, {2000, "card", std::nullopt}, agent());
  PaymentResponse again = resend_last_transaction(app_, agent());
  EXPECT_TRUE(again.success);
  EXPECT_EQ(again.message, "직전거래 재전송 완료");
  EXPECT_EQ(again.approval_no, paid.approval_no);
}

TEST_F(AgentSim, SecondChargeWhileOneIsWithTheAgentIsBusy) {
  sim_->script(SortedJson::array({{{"do", "slow"}, {"delay", 1.0}}}));
  // Runs on its own thread but uses the same app_ as the second charge, which is what lets the
  // second one see that the first is under way.
  auto first = std::async(std::launch::async, [&] {
    return request_payment(app_, {4500, "card", 0u}, agent());
  });
  // Wait until the first request has reached the simulator.
  for (int i = 0; i < 200 && sim_->requests().empty(); ++i) std::this_thread::sleep_for(5ms);
  auto started = std::chrono::steady_clock::now();
  PaymentResponse second = request_payment(app_, {4500, "card", 0u}, agent());
  // The first answer is held back for a full second, so returning within 200 ms means the second
  // charge was refused without queueing behind it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_EQ(second.error_code, "EASYCARD_BUSY");
  // The health check does not take the flag.
  PaymentModuleStatus health = check_payment_module(agent(), [] {
    KiccFacts f;
    f.ezcardca_running = true;
    return f;
  });
  EXPECT_TRUE(health.card_reader_connected);
  // get() waits for the first charge to end, so the counts below are taken when nothing is in
  // flight.
  EXPECT_TRUE(first.get().success);
  // The refused charge never reached the simulator, yet it has a log entry, hence one request and
  // two log lines.
  EXPECT_EQ(sim_->requests().size(), 1u);
  EXPECT_EQ(read_log(dir_.path()).size(), 2u);
  // The busy state must end with the first charge.
  EXPECT_TRUE(request_payment(app_, {4500, "card", 0u}, agent()).success);
}

TEST_F(AgentSim, HealthCheckReadsTheRootPage) {
  auto facts = [] {
    KiccFacts f;
    f.ezcardca_running = true;
    return f;
  };
  struct Case {
    const char* what;
    SortedJson step;  // null: the normal root page
    bool running, reader;
    std::string message;
  };
  // The two flags are separate findings. A page with the expected text passes even with status
  // 500, a head without a usable body means running but no reader, and no head at all means
  // neither.
  const std::vector<Case> cases = {
      {"root page", nullptr, true, true, "EasyCardK 정상 동작 중"},
      {"500 carrying the text",
       {{"do", "status"}, {"code", 500}, {"text", "Kicc Card Approval Service"}},
       true,
       true,
       "EasyCardK 정상 동작 중"},
      {"200 without it",
       {{"do", "status"}, {"code", 200}, {"text", "hello"}},
       true,
       false,
       "EasyCardK 응답이 예상과 다릅니다"},
      {"body stalls",
       {{"do", "slow_body"}, {"seconds", 4}},
       true,
       false,
       "EasyCardK 응답이 예상과 다릅니다"},
      {"no answer", {{"do", "hang"}, {"seconds", 4}}, false, false, kTimeoutText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The null step of the first row leaves the simulator unscripted.
    if (!c.step.is_null()) sim_->script(SortedJson::array({c.step}), true);
    PaymentModuleStatus s = check_payment_module(agent(), facts);
    EXPECT_EQ(s.easycard_running, c.running);
    EXPECT_EQ(s.card_reader_connected, c.reader);
    EXPECT_EQ(s.message, c.message);
  }
  PaymentModuleStatus closed =
      check_payment_module(EasyCardClient(curl_agent_http(), testing::closed_port()), facts);
  EXPECT_EQ(closed.message, kNotRunningText);
  // Health checks leave no entry in the payment log, whatever their result.
  EXPECT_TRUE(read_log(dir_.path()).empty());
}

TEST_F(AgentSim, ProxySettingsNeverCarryAgentTraffic) {
  // A proxy address where nothing listens: a request that went through it would fail instead of
  // reaching the simulator.
  std::string dead = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  const char* names[] = {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"};
  for (const char* n : names) setenv(n, dead.c_str(), 1);
  // An exemption inherited from the environment could bypass the proxy by itself and let the test
  // pass for the wrong reason.
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
  PaymentResponse r = request_payment(app_, {1000, "card", std::nullopt}, agent());
  // The environment belongs to the whole process, so it is cleared before later tests run.
  for (const char* n : names) unsetenv(n);
  EXPECT_TRUE(r.success) << r.message;
  EXPECT_EQ(sim_->requests().size(), 1u);
}

}  // namespace
}  // namespace kiosk::payment
