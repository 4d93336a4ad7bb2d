#pragma once

// The one path to the card agent for a payment operation: a caret-separated
// request text goes out as an HTTP GET on the loopback address, the JSONP reply
// in EUC-KR comes back as a map of texts. Only one request may be with the agent
// at a time, process-wide; a second one fails at once with EASYCARD_BUSY.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "hardware/payment/agent_http.h"
#include "platform/utf8.h"

namespace kiosk::payment {

// The members of the JSON object inside the agent's reply, all texts.
using EasyCardReply = std::map<std::string, std::string>;

// Either the reply or one error text whose leading code names the failure.
struct AgentOutcome {
  std::variant<EasyCardReply, std::string> value;
  bool ok() const { return value.index() == 0; }
  const EasyCardReply& reply() const { return std::get<0>(value); }
  const std::string& error() const { return std::get<1>(value); }
};

inline constexpr const char* kBusyText =
    "EASYCARD_BUSY: 다른 단말 요청이 처리 중입니다. 잠시 후 거래 결과를 확인해 주세요.";
inline constexpr const char* kClientErrorText =
    "EASYCARD_HTTP_CLIENT_ERROR: HTTP client initialization failed";
inline constexpr const char* kNotRunningText =
    "EASYCARD_NOT_RUNNING: EasyCardK가 실행되지 않았습니다. EasyCardK를 먼저 실행해주세요.";
inline constexpr const char* kTimeoutText =
    "EASYCARD_TIMEOUT: 단말 응답 시간이 초과되었습니다. 카드 리더기 전원/케이블 및 KICC 모듈 "
    "상태를 확인해주세요.";
inline constexpr const char* kHttpErrorText = "EASYCARD_HTTP_ERROR: EasyCardK request failed";
inline constexpr const char* kReadErrorText = "EASYCARD_RESPONSE_READ_ERROR: response read failed";
inline constexpr const char* kDecodeWarning = "[결제] EUC-KR 디코드 중 일부 바이트 손상";

inline constexpr std::chrono::milliseconds kPaymentTimeout{75000};
// The read limit every payment request waits: kPaymentTimeout, unless a kiosk
// under test automation shortened it (with the idle countdown, by one factor).
std::chrono::milliseconds payment_timeout();
// factor in (0, 1]; called once at start, before any request.
void scale_payment_timeout(double factor);
inline constexpr std::chrono::milliseconds kResendTimeout{5000};
inline constexpr std::chrono::milliseconds kHealthTimeout{2500};
inline constexpr uint16_t kDefaultAgentPort = 8090;

// The text of a send failure (connect, time-out, anything else).
std::string describe_transport_error(HttpError error);

// The request text as it goes into the query: "#", "%", "&" and "+" escaped.
std::string escape_request(std::string_view text);

// The whole address of a request, read as a URL would be: the escaped text with
// blanks, quotes, angle brackets, apostrophes, controls and non-ASCII bytes
// percent-encoded.
std::string request_url(uint16_t port, std::string_view text);

// The reply body to text: a byte-order mark picks UTF-8 or UTF-16, else EUC-KR
// as the Encoding Standard decodes it. Malformed sequences become U+FFFD.
utf8::DecodedText decode_agent_body(std::string_view bytes);

// Text of one charset label (from a content type) to UTF-8; unknown labels are
// read as UTF-8. A byte-order mark overrides the label.
utf8::DecodedText decode_labelled(std::string_view bytes, std::string_view content_type);

// The JSON object inside a JSONP reply, all of whose members must be texts.
AgentOutcome parse_jsonp(std::string_view text);

// The agent at 127.0.0.1:<port>. Cheap to copy; the in-flight flag is shared by
// every client of the process.
class EasyCardClient {
 public:
  explicit EasyCardClient(std::shared_ptr<AgentHttp> http = curl_agent_http(),
                          uint16_t port = kDefaultAgentPort)
      : http_(std::move(http)), port_(port) {}

  // One payment exchange under the in-flight flag.
  AgentOutcome easycard_request(std::string_view text, std::chrono::milliseconds timeout) const;

  // A plain GET of the agent's root without the flag (the health check).
  HttpResult get_root(std::chrono::milliseconds timeout) const;

  uint16_t port() const { return port_; }

 private:
  std::shared_ptr<AgentHttp> http_;
  uint16_t port_;
};

// The client the commands use: port 8090 unless KIOSK_EASYCARD_PORT names
// another (the simulator in end-to-end tests).
const EasyCardClient& default_client();

}  // namespace kiosk::payment
