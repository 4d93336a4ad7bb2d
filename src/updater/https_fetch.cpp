/*
 * Fetches an HTTPS address with libcurl and hands the body to the caller's handlers piece by
 * piece, following redirects itself. https_get uses a fresh curl handle for each hop and shares a
 * Transfer on its stack with the two curl callbacks. on_header decides when a 2xx answer has
 * begun, and on_body hands nothing on before that. An oversized body is recorded as a flag in
 * Transfer, which https_get reads once the transfer has ended.
 */
#include "updater/https_fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace kiosk::updater {
namespace {

struct Origin {
  std::string scheme, host, port;
};

// With flags of 0 curl refuses a URL without a scheme. Parts come out in lower case and a missing
// port is filled in from the scheme: host "Shop" under https gives https, shop and 443.
std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart p, unsigned flags) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), p, &v, flags) != CURLUE_OK) return std::nullopt;
    // curl allocated v, so it is copied into a string and then released with curl_free.
    std::string s(v);
    curl_free(v);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME, 0), host = part(CURLUPART_HOST, 0),
       port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{*scheme, *host, *port};
}

// curl's global setup has to be done before handles are used; call_once makes concurrent first
// fetches wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives for one hop. Its pointers are borrowed from https_get, whose frame outlasts the callbacks.
struct Transfer {
  const FetchRequest* request;
  const FetchHandlers* handlers;
  CURL* curl;
  bool final_answer = false;  // headers of a non-redirect 2xx answer have arrived
  bool started = false;
  uint64_t received = 0;
  bool too_large = false;
};

long status_of(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// curl calls this for each header line, and an empty line ends a header block. An interim answer
// such as 100 has its own block, so the status is read at each empty line: 100 is passed over and
// the 200 after it starts the answer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line == "\r\n" || line == "\n") {
    long code = status_of(t->curl);
    if (code >= 200 && code < 300 && !t->started) {
      t->final_answer = true;
      t->started = true;
      // A length of -1 means the server announced none and becomes an empty optional; 0 is a real
      // length.
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (t->handlers->on_start)
        t->handlers->on_start(length >= 0 ? std::optional<uint64_t>(uint64_t(length))
                                          : std::nullopt);
    }
  }
  // Any other count would make curl abort the transfer.
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (!t->final_answer) return len;  // the body of a redirect or an error page
  t->received += len;
  // The piece that crosses the limit is withheld, but earlier ones have already been delivered.
  // With max_bytes 100 and pieces of 60, the first is handed on and the second brings received to
  // 120 and stops the transfer; exactly 100 bytes would pass.
  if (t->request->max_bytes != 0 && t->received > t->request->max_bytes) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  if (t->handlers->on_data) t->handlers->on_data(std::string_view(data, len));
  return len;
}

// Other 3xx codes, such as 300 and 304, are not followed; https_get reports them as failed
// answers.
bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

std::string host_of(const std::string& url) {
  auto o = origin_of(url);
  return o ? o->host : std::string();
}

FetchResult https_get(const FetchRequest& request, const FetchHandlers& handlers) {
  global_init();
  FetchResult result;
  std::string url = request.url;
  // Hop 0 is the original address, so max_redirects of 5 allows six requests.
  for (int hop = 0; hop <= request.max_redirects; ++hop) {
    auto origin = origin_of(url);
    // Checked on every hop, so a redirect to plain HTTP ends here before a request is made. status
    // then still holds the redirect's code.
    if (!origin || origin->scheme != "https") {
      result.error = fmt::format("update address is not an HTTPS address (host {})", host_of(url));
      return result;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
      result.error = "the HTTP client could not start";
      return result;
    }
    curl_slist* headers = nullptr;
    if (request.headers_for)
      for (const auto& [name, value] : request.headers_for(url))
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // curl keeps a pointer to the list rather than a copy, so the list must live until the
    // transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                            curl_slist_free_all);
    Transfer t{&request, &handlers, curl.get()};
    char error[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Stops libcurl from using signals for its timeouts, which would be a hazard in a threaded
    // program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host of the URL.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_s);
    if (request.total_timeout_s > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, request.total_timeout_s);
    // A transfer that stalls for a minute is given up.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    CURLcode rc = curl_easy_perform(c);
    result.status = status_of(c);
    // Tested before rc, because the 0 returned by on_body also makes the transfer fail, with a
    // write error that would hide the real reason.
    if (t.too_large) {
      result.error =
          fmt::format("the answer of {} is larger than {} bytes", origin->host, request.max_bytes);
      return result;
    }
    if (rc != CURLE_OK) {
      result.error = fmt::format("update request to {} failed: {}", origin->host,
                                 error[0] != '\0' ? error : curl_easy_strerror(rc));
      return result;
    }
    if (is_redirect(result.status)) {
      char* next = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
      if (next == nullptr) {
        result.error = fmt::format("{} answered a redirect without a location", origin->host);
        return result;
      }
      // next belongs to the curl handle, which is freed at the end of this turn, so the address is
      // copied out first.
      url = next;
      continue;
    }
    if (result.status < 200 || result.status >= 300) {
      result.error = fmt::format("{} answered HTTP {}", origin->host, result.status);
      return result;
    }
    // Keeps the order promised to the caller: on_start has run before success is returned, even if
    // on_header did not trigger it.
    if (!t.started && handlers.on_start) handlers.on_start(std::nullopt);
    result.ok = true;
    return result;
  }
  result.error = fmt::format("more than {} redirects", request.max_redirects);
  return result;
}

}  // namespace kiosk::updater
