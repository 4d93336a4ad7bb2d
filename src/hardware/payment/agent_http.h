#pragma once

// The HTTP exchange with the card agent behind an interface of our own, so that
// tests can point it at a simulator or inject faults. One GET per call: no
// redirects, no retries, no proxy, one whole-request time-out.

#include <chrono>
#include <memory>
#include <string>

namespace kiosk::payment {

enum class HttpError {
  None,
  ClientInit,  // the client could not be built
  Connect,     // nothing accepted the connection
  Timeout,     // the time-out ran out before the response head
  Other,       // any other failure before the response head
  BodyRead,    // the head arrived but the body could not be read in full
};

struct HttpResult {
  HttpError error = HttpError::None;
  bool head_received = false;  // true once the status line and headers arrived
  long status = 0;
  std::string content_type;
  std::string body;  // bytes as received
};

// Whether the body of an answer outside 200-299 is read.
enum class ErrorBody {
  Read,  // read it like any other (the health check looks at every page)
  Skip,  // answer as soon as the head is in: a payment reply is never in it
};

class AgentHttp {
 public:
  virtual ~AgentHttp() = default;
  virtual HttpResult get(const std::string& url, std::chrono::milliseconds timeout,
                         ErrorBody error_body) = 0;
};

// libcurl, built anew for every request.
std::shared_ptr<AgentHttp> curl_agent_http();

}  // namespace kiosk::payment
