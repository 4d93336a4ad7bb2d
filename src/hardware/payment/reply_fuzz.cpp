// Arbitrary bytes as an agent reply: decoding, the JSONP reader, every reply
// mapping, the records' JSON and the card log's masking must take anything.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hardware/kicc_log/kicc_log.h"
#include "hardware/payment/agent_text.h"
#include "hardware/payment/transport.h"

using namespace kiosk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The health check's reading of a page under a content type of the first line.
  auto nl = bytes.find('\n');
  payment::decode_labelled(nl == std::string_view::npos ? bytes : bytes.substr(nl + 1),
                           bytes.substr(0, nl == std::string_view::npos ? 0 : nl));

  utf8::DecodedText body = payment::decode_agent_body(bytes);
  payment::AgentOutcome outcome = payment::parse_jsonp(body.text);
  payment::identifier_result(outcome).to_json().dump();
  payment::PaymentResponse r;
  if (!outcome.ok()) {
    r = payment::payment_error_response(outcome.error());
  } else if (payment::is_approved(outcome.reply())) {
    r = payment::payment_success_response(outcome.reply(), "ok");
  } else {
    r = payment::payment_failure_response(outcome.reply(), "fallback");
  }
  nlohmann::json record(r.to_json());
  if (record.contains("raw_response")) kicc_log::response_diagnostics(record["raw_response"]);
  kicc_log::redact_sensitive_fields(record);
  record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
