#pragma once

// HTTPS GET for the updater, on libcurl. Redirects are followed here rather
// than by libcurl so that every hop's headers are chosen for that hop's address
// and every hop stays on HTTPS.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiosk::updater {

struct FetchRequest {
  std::string url;
  // The headers of one hop, asked again for every redirect target, so that a
  // credential meant for one host is never carried to another.
  std::function<std::vector<std::pair<std::string, std::string>>(const std::string& url)>
      headers_for;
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

// The host of a URL, for messages ("" when it does not parse).
std::string host_of(const std::string& url);

}  // namespace kiosk::updater
