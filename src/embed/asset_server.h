#pragma once

// How a request of the kiosk window for a path of kiosk://app is answered from
// the packed files: the path fallbacks, the content type, and for HTML pages the
// policy completed with fresh style nonces and the script digests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "embed/csp.h"
#include "embed/embedded_files.h"

namespace kiosk::embed {

// Written by the front end as the nonce attribute of its inline style elements;
// each occurrence is replaced by a fresh nonce in every served page.
inline constexpr std::string_view kStyleNoncePlaceholder = "__KIOSK_STYLE_NONCE__";

struct AssetResponse {
  int status = 200;  // 200, or 404 when not even the page is packed, 500 when a file is corrupt
  std::string path;  // the packed file that answered
  std::string content_type;
  std::string body;
  std::optional<std::string> csp;  // only on HTML answers
};

// The packed file a request path is answered with: the bare origin and "/" mean
// "/index.html"; a trailing "/" is dropped; then the path itself, the path with
// ".html", the path followed by "/index.html", and finally "/index.html".
const EmbeddedFile* resolve(const EmbeddedFileTable& table, std::string_view request_path);

class AssetServer {
 public:
  using NonceSource = std::function<uint64_t()>;

  // `policy` is the configuration's production policy; `nonces` gives a fresh
  // random number per placeholder (a CSPRNG in the host).
  AssetServer(const EmbeddedFileTable& table, Csp policy, NonceSource nonces);

  AssetResponse serve(std::string_view request_path) const;

 private:
  const EmbeddedFileTable& table_;
  Csp policy_;
  NonceSource nonces_;
};

// A random 64-bit number from the operating system's CSPRNG.
uint64_t random_nonce();

}  // namespace kiosk::embed
