/*
 * Pins down the payment transport from the request URL to the error texts, without a network. The
 * first tests call the pure functions directly: escaping, the JSONP reader and the byte decoding.
 * The later ones put a FakeHttp under an EasyCardClient and follow whole exchanges, including what
 * was sent, what went to standard error and when the in-flight flag is free. The flag and the
 * payment timeout are process-wide, so a test that changes either must leave it as it found it.
 */
#include "hardware/payment/transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "hardware/payment/agent_text.h"
#include "hardware/payment/payment_testing.h"
#include "platform/euc_kr_testing.h"

namespace kiosk::payment {
namespace {

using testing::FakeHttp;

TEST(RequestAddress, EscapesOnlyWhatWouldChangeTheQuery) {
  // "^" separates the fields and "$" is harmless in a query, so both pass through unchanged.
  EXPECT_EQ(escape_request("a#b%c&d+e^f$g"), "a%23b%25c%26d%2Be^f$g");
  EXPECT_EQ(request_url(8090, "D1^FRNM=SICL#"),
            "http://127.0.0.1:8090/?callback=kiosk_cb&REQ=D1^FRNM=SICL%23");
  // Blanks, quotes, angle brackets, apostrophes, controls and Korean as URL escapes.
  EXPECT_EQ(request_url(1, "a b\"<>'\x01\x7F가"),
            "http://127.0.0.1:1/?callback=kiosk_cb&REQ=a%20b%22%3C%3E%27%01%7F%EA%B0%80");
}

TEST(JsonpReader, StructureAndTypes) {
  struct Case {
    const char* what;
    std::string text;
    std::string error_prefix;  // empty when a reply is expected
  };
  // The first three cases fail on the parentheses alone, before any JSON is read. The others reach
  // the JSON reader or the type check after it, and the last two show what is tolerated: either
  // quote style, blanks and text after the closing parenthesis.
  const std::vector<Case> cases = {
      {"empty", "", "Invalid JSONP: no opening paren"},
      {"callback and paren", "kiosk_cb(", "Invalid JSONP: no closing paren"},
      {"close before open", ")kiosk_cb(", "Invalid JSONP structure"},
      {"empty parens", "kiosk_cb()", "JSON parse error: "},
      {"number value", "kiosk_cb({'SUC':0})", "JSON parse error: "},
      {"null value", "kiosk_cb({'SUC':null})", "JSON parse error: "},
      {"nested object", "kiosk_cb({'SUC':{}})", "JSON parse error: "},
      {"array payload", "kiosk_cb(['00'])", "JSON parse error: "},
      {"apostrophe inside a value", "kiosk_cb({'MSG':'it's'})", "JSON parse error: "},
      {"text after the object", "kiosk_cb({'SUC':'00'} x)", "JSON parse error: "},
      {"number beyond a double", "kiosk_cb({'A':1e99999})", "JSON parse error: number overflow"},
      {"apostrophes", "kiosk_cb({'SUC':'00','MSG':'정상'})", ""},
      {"double quotes, blanks, semicolon", "cb( {\"SUC\" : \"00\"}\n);\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AgentOutcome o = parse_jsonp(c.text);
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(o.ok()) << o.error();
      EXPECT_EQ(o.reply().at("SUC"), "00");
    } else {
      ASSERT_FALSE(o.ok());
      // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
      // the message is left open.
      EXPECT_EQ(o.error().rfind(c.error_prefix, 0), 0u) << o.error();
    }
  }
  // With a repeated member the later value wins and the reply is still accepted.
  AgentOutcome dup = parse_jsonp("kiosk_cb({'A':'1','A':'2'})");
  ASSERT_TRUE(dup.ok());
  EXPECT_EQ(dup.reply().at("A"), "2");
  EXPECT_EQ(parse_jsonp("x({'SUC':'00','MSG':'정상'})").reply().at("MSG"), "정상");
}

TEST(JsonpReader, ParseErrorsNeverQuoteTheReply) {
  // An unterminated value holding a card number: the reader's own message would
  // repeat what it last read.
  const std::vector<std::string> texts = {"kiosk_cb({'RQ04':'9490191234567890)",
                                          "kiosk_cb({'RQ04':'9490191234567890' 'x':'1'})",
                                          "kiosk_cb({'RS09':9490191234567890})"};
  for (const auto& t : texts) {
    AgentOutcome o = parse_jsonp(t);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error().find("9490191234567890"), std::string::npos) << o.error();
    EXPECT_EQ(o.error().find("last read"), std::string::npos) << o.error();
  }
  EXPECT_NE(parse_jsonp("kiosk_cb({'A':'1',\n 'B' 'x'})").error().find("at line 2 column"),
            std::string::npos);
}

TEST(ReplyDecoding, EucKrBomsAndDamagedBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    bool damaged;
  };
  // Strings holding a zero byte are given with their length, as the literal would otherwise end
  // there. Some literals are split so that a following digit or letter is not taken into the hex
  // escape.
  const std::vector<Case> cases = {
      {"EUC-KR", "\xC1\xA4\xBB\xF3", "정상", false},
      {"CP949 beyond KS X 1001", "\x8C\x63", "똠", false},
      {"UTF-8 BOM", "\xEF\xBB\xBF\xEC\xA0\x95\xEC\x83\x81", "정상", false},
      {"UTF-16LE BOM", std::string("\xFF\xFE\x15\xC8\xC1\xC0", 6), "정상", false},
      {"UTF-16BE BOM", std::string("\xFE\xFF\xC8\x15\xC0\xC1", 6), "정상", false},
      {"invalid EUC-KR byte", "\xC1\xA4\xFF\xBB\xF3", "정\xEF\xBF\xBD상", true},
      {"lead byte then ASCII",
       "\xC1"
       "1",
       "\xEF\xBF\xBD"
       "1",
       true},
      {"lead byte at the end", "ok\xC1", "ok\xEF\xBF\xBD", true},
      {"bad UTF-8 after a BOM",
       "\xEF\xBB\xBF"
       "a\xC3",
       "a\xEF\xBF\xBD", true},
      {"odd UTF-16 length",
       std::string("\xFF\xFE"
                   "a\x00"
                   "b",
                   5),
       "a\xEF\xBF\xBD", true},
      {"lone surrogate", std::string("\xFF\xFE\x00\xD8", 4), "\xEF\xBF\xBD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    utf8::DecodedText d = decode_agent_body(c.bytes);
    // A damaged sequence costs only itself: after the stray lead byte C1 the "1" is kept, and the
    // FF between two syllables leaves both intact.
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.replaced, c.damaged);
  }
}

// The port only appears in the URL; FakeHttp never opens a connection.
EasyCardClient client_of(std::shared_ptr<FakeHttp> http) { return EasyCardClient(http, 9); }

// An invalid pair right before the closing quote of a value must cost that
// value one character, never the quote: the charge stays approved with its
// approval number.
TEST(ReplyDecoding, EveryPairEitherSourceLacksLeavesAnApprovedReplyApproved) {
  auto http = std::make_shared<FakeHttp>();
  EasyCardClient agent = client_of(http);
  size_t tried = 0;
  ::testing::internal::CaptureStderr();
  for (const std::string& pair : platform::testing::pairs_either_source_lacks()) {
    // For a broken pair the decoder replaces the lead byte, and a trail below 0x80 stays as a
    // character of its own. That is why the trail decides whether the JSON can still be read.
    auto trail = static_cast<unsigned char>(pair[1]);
    // A quote, backslash or control as the kept trail breaks the JSON itself.
    if (trail < 0x20 || trail == '\'' || trail == '"' || trail == '\\') continue;
    ++tried;
    // The pair stands directly before the closing apostrophe, where a decoder that swallowed one
    // byte too many would take the quote and with it the approval number in RS09.
    http->next = FakeHttp::ok("kiosk_cb({'SUC':'00','RS04':'0000','MSG':'OK" + pair +
                              "','RS09':'12345678'})");
    AgentOutcome o = agent.easycard_request("D1^", kPaymentTimeout);
    ASSERT_TRUE(o.ok()) << std::hex << int(uint8_t(pair[0])) << " " << int(trail) << ": "
                        << o.error();
    ASSERT_TRUE(is_approved(o.reply()));
    ASSERT_EQ(payment_success_response(o.reply(), "ok").approval_no, "12345678");
    // A trail of 0x41 must give "OK", U+FFFD and "A"; a trail of 0x80 or above disappears into the
    // single U+FFFD.
    ASSERT_EQ(o.reply().at("MSG"),
              "OK\xEF\xBF\xBD" + (trail < 0x80 ? std::string(1, char(trail)) : ""));
  }
  ::testing::internal::GetCapturedStderr();
  // Guards against a list that is empty or mostly skipped, with which the loop would pass without
  // proving anything.
  EXPECT_GT(tried, 6800u);
}

TEST(Transport, OutcomesOfTheExchange) {
  // An answer whose head arrived; a given error then means that the body failed afterwards, unlike
  // FakeHttp::failed, where no status is set.
  auto status = [](long code, HttpError e = HttpError::None) {
    HttpResult r;
    r.head_received = true;
    r.status = code;
    r.error = e;
    return r;
  };
  struct Case {
    const char* what;
    HttpResult answer;
    std::string error;  // empty: a reply
  };
  // A redirect counts as a failure like any status outside 200 to 299. The broken 500 shows that
  // the status outranks the body error, which is reported only under a good status.
  const std::vector<Case> cases = {
      {"not running", FakeHttp::failed(HttpError::Connect), kNotRunningText},
      {"time-out", FakeHttp::failed(HttpError::Timeout), kTimeoutText},
      {"other send failure", FakeHttp::failed(HttpError::Other), kHttpErrorText},
      {"client", FakeHttp::failed(HttpError::ClientInit), kClientErrorText},
      {"404", status(404), "EASYCARD_HTTP_STATUS_404: EasyCardK HTTP 오류"},
      {"redirect", status(302), "EASYCARD_HTTP_STATUS_302: EasyCardK HTTP 오류"},
      {"500 with a broken body", status(500, HttpError::BodyRead),
       "EASYCARD_HTTP_STATUS_500: EasyCardK HTTP 오류"},
      {"body read", status(200, HttpError::BodyRead), kReadErrorText},
      {"garbage", FakeHttp::ok("<html>"), "Invalid JSONP: no opening paren"},
      {"reply", FakeHttp::ok("kiosk_cb({'SUC':'00'})"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = std::make_shared<FakeHttp>();
    http->next = c.answer;
    AgentOutcome o = client_of(http).easycard_request("LA^", std::chrono::milliseconds(5000));
    if (c.error.empty())
      EXPECT_TRUE(o.ok());
    else
      EXPECT_EQ(o.ok() ? "" : o.error(), c.error);
    // Exactly one request per call, whatever the outcome: the client does not retry, and it passes
    // the caller's timeout on unchanged.
    ASSERT_EQ(http->urls().size(), 1u);
    EXPECT_EQ(http->timeouts()[0], std::chrono::milliseconds(5000));
    EXPECT_EQ(http->error_bodies()[0], ErrorBody::Skip);
  }
}

TEST(Transport, DamagedReplyIsParsedWithOneWarning) {
  auto http = std::make_shared<FakeHttp>();
  // C1 A4 is a valid syllable and FF is not, so the reply stays usable and the damage shows up
  // only as U+FFFD and the warning.
  http->next = FakeHttp::ok("kiosk_cb({'SUC':'00','MSG':'\xC1\xA4\xFF'})");
  ::testing::internal::CaptureStderr();
  AgentOutcome o = client_of(http).easycard_request("LA^", kResendTimeout);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.reply().at("MSG"), "정\xEF\xBF\xBD");
  EXPECT_EQ(err, std::string(kDecodeWarning) + "\n");

  // The byte-order mark switches the decoder to UTF-8, so the same word arrives whole and nothing
  // is printed.
  http->next = FakeHttp::ok("\xEF\xBB\xBFkiosk_cb({'MSG':'정상'})");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(client_of(http).easycard_request("LA^", kResendTimeout).reply().at("MSG"), "정상");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Transport, OneRequestAtATime) {
  auto http = std::make_shared<FakeHttp>();
  // entered tells the test that the first request is inside the HTTP call, and release lets that
  // call finish.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<int> calls{0};
  http->on_get = [&](const std::string&) {
    // Only the first call signals and waits; a promise can be set just once, and the last request
    // of the test must pass straight through.
    if (calls.fetch_add(1) == 0) {
      entered.set_value();
      released.wait();
    }
    return FakeHttp::ok("kiosk_cb({'SUC':'00'})");
  };
  EasyCardClient agent = client_of(http);
  auto first = std::async(std::launch::async,
                          [&] { return agent.easycard_request("D1^", kPaymentTimeout); });
  // Without this wait the second request could run first and take the flag itself.
  entered.get_future().wait();
  AgentOutcome second = agent.easycard_request("D1^", kPaymentTimeout);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kBusyText);
  EXPECT_EQ(calls.load(), 1);  // nothing was sent for the second
  // Must come before first.get(), which would otherwise wait for a call that is itself waiting for
  // the release.
  release.set_value();
  EXPECT_TRUE(first.get().ok());
  // The flag is free again once the first request has returned, so the same client can send.
  EXPECT_TRUE(agent.easycard_request("D1^", kPaymentTimeout).ok());
  EXPECT_EQ(calls.load(), 2);
}

TEST(Transport, FlagIsFreeAfterAFailureAndAnException) {
  auto http = std::make_shared<FakeHttp>();
  http->on_get = [](const std::string&) -> HttpResult { throw std::runtime_error("boom"); };
  // The exception passes through easycard_request to the caller; unwinding destroys the flag's
  // holder, and the next request proves it by not being refused as busy.
  EXPECT_THROW(client_of(http).easycard_request("LA^", kResendTimeout), std::runtime_error);
  // An empty on_get makes the fake answer with next again.
  http->on_get = nullptr;
  http->next = FakeHttp::failed(HttpError::Timeout);
  EXPECT_EQ(client_of(http).easycard_request("LA^", kResendTimeout).error(), kTimeoutText);
  // An empty object is a valid reply without members; judging its content is left to the caller.
  http->next = FakeHttp::ok("kiosk_cb({})");
  EXPECT_TRUE(client_of(http).easycard_request("LA^", kResendTimeout).ok());
}

// Production waits the agent's own 75 s; only a scale in (0, 1] shortens it.
TEST(PaymentTimeout, IsTheAgentsLimitUnlessAutomationScalesIt) {
  EXPECT_EQ(payment_timeout(), std::chrono::milliseconds(75000));
  scale_payment_timeout(0.25);
  EXPECT_EQ(payment_timeout(), std::chrono::milliseconds(18750));
  // Refused factors leave the current limit of 18750 ms alone rather than resetting it to the
  // default.
  for (double refused : {0.0, -1.0, 1.5, std::nan("")}) {
    scale_payment_timeout(refused);
    EXPECT_EQ(payment_timeout(), std::chrono::milliseconds(18750)) << refused;
  }
  // Also puts the process-wide limit back to 75 s for whatever test runs next.
  scale_payment_timeout(1.0);
  EXPECT_EQ(payment_timeout(), kPaymentTimeout);
}

}  // namespace
}  // namespace kiosk::payment
