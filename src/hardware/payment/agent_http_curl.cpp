#include <curl/curl.h>
#include <strings.h>

#include <mutex>

#include "hardware/payment/agent_http.h"

namespace kiosk::payment {
namespace {

// A reply of the agent is a few kilobytes; anything far larger is not a reply.
constexpr size_t kMaxBody = 4 * 1024 * 1024;

struct Exchange {
  HttpResult result;
  ErrorBody error_body = ErrorBody::Read;
  long head_status = 0;  // of the status line being read
  bool too_large = false;
  bool stopped_at_head = false;  // the transfer was ended on purpose after the head
};

// The code of a status line "HTTP/1.1 404 Not Found", 0 when unreadable.
long status_of(std::string_view line) {
  auto blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  long code = 0;
  for (size_t i = blank + 1; i < line.size() && i < blank + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 1xx interim answer, for instance).
    x->result.head_received = false;
    x->result.content_type.clear();
    x->head_status = status_of(line);
  } else if (line == "\r\n" || line == "\n") {
    x->result.head_received = true;
    bool interim = x->head_status >= 100 && x->head_status < 200;
    bool success = x->head_status >= 200 && x->head_status < 300;
    if (x->error_body == ErrorBody::Skip && !interim && !success) {
      // Ending the transfer here: the caller answers at once instead of
      // waiting for a body it will not read, however slowly it comes.
      x->result.status = x->head_status;
      x->stopped_at_head = true;
      return 0;
    }
  } else if (line.size() > 13 && strncasecmp(line.data(), "content-type:", 13) == 0) {
    auto value = line.substr(13);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    x->result.content_type = std::string(value);
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (x->result.body.size() + n > kMaxBody) {
    x->too_large = true;
    return 0;
  }
  x->result.body.append(data, n);
  return n;
}

class CurlAgentHttp : public AgentHttp {
 public:
  HttpResult get(const std::string& url, std::chrono::milliseconds timeout,
                 ErrorBody error_body) override {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    Exchange x;
    x.error_body = error_body;
    CURL* curl = curl_easy_init();
    if (!curl) {
      x.result.error = HttpError::ClientInit;
      return x.result;
    }
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) ==
                  CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              // The agent is on this machine: a proxy from the environment must
              // never see a payment request.
              curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_NOPROXY, "*") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x) == CURLE_OK;
    if (!ok) {
      curl_easy_cleanup(curl);
      x.result.error = HttpError::ClientInit;
      return x.result;
    }
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (x.stopped_at_head) return x.result;
    x.result.status = status;

    if (rc == CURLE_OK) return x.result;
    if (x.result.head_received || x.too_large) {
      x.result.head_received = true;
      x.result.error = HttpError::BodyRead;
    } else if (rc == CURLE_COULDNT_CONNECT) {
      x.result.error = HttpError::Connect;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      x.result.error = HttpError::Timeout;
    } else {
      x.result.error = HttpError::Other;
    }
    return x.result;
  }
};

}  // namespace

std::shared_ptr<AgentHttp> curl_agent_http() { return std::make_shared<CurlAgentHttp>(); }

}  // namespace kiosk::payment
