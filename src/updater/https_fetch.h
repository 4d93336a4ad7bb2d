#pragma once

// HTTPS GET for the updater, on libcurl. Redirects are followed here rather
// than by libcurl so that the credential header goes only to the one origin it
// was issued for, and every hop stays on HTTPS.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk::updater {

struct FetchRequest {
  std::string url;
  std::string accept;  // the Accept header of every hop
  // The Authorization header, sent only to hops whose scheme, host and port
  // equal those of `credential_origin` (a URL).
  std::string authorization;
  std::string credential_origin;
  std::string ca_file;  // extra trust anchors (PEM); empty: the system's store
  long connect_timeout_s = 30;
  long total_timeout_s = 0;  // 0: no overall limit (a stalled transfer still ends)
  uint64_t max_bytes = 0;    // 0: no limit
  int max_redirects = 5;
};

struct FetchHandlers {
  // Once, when the final answer's headers are in: its announced length, if any.
  std::function<void(std::optional<uint64_t> length)> on_start;
  // Each piece of the final answer's body, in order.
  std::function<void(std::string_view chunk)> on_data;
};

struct FetchResult {
  bool ok = false;
  long status = 0;
  std::string error;  // English; never holds a header value
};

FetchResult https_get(const FetchRequest& request, const FetchHandlers& handlers);

// True when both URLs have the same scheme, host and port.
bool same_origin(const std::string& a, const std::string& b);

// The host of a URL, for messages ("" when it does not parse).
std::string host_of(const std::string& url);

}  // namespace kiosk::updater
