/*
 * Maps a request path to an embedded file, unpacks it and builds the response. HTML pages also get
 * fresh style nonces and a content security policy that lists those nonces and the script digests;
 * other files are returned without one.
 */
#include "embed/asset_server.h"

#include <sodium.h>

#include <utility>
#include <vector>

namespace kiosk::embed {

const EmbeddedFile* resolve(const EmbeddedFileTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.front() != '/') path.insert(path.begin(), '/');
  // "/menu/" has become "/menu" here, so "/menu", "/menu.html" and "/menu/index.html" are tried in
  // that order.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const EmbeddedFile* f = table.find(candidate)) return f;
  }
  // Unknown paths get the start page, so serve answers 404 only when the table has no
  // "/index.html" either.
  return table.find("/index.html");
}

AssetServer::AssetServer(const EmbeddedFileTable& table, Csp policy, NonceSource nonces)
    : table_(table), policy_(std::move(policy)), nonces_(std::move(nonces)) {}

AssetResponse AssetServer::serve(std::string_view request_path) const {
  AssetResponse r;
  const EmbeddedFile* file = resolve(table_, request_path);
  if (file == nullptr) {
    r.status = 404;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "not found";
    return r;
  }
  auto plain = decompress(*file);
  if (!plain) {
    r.status = 500;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "packed file is corrupt";
    return r;
  }
  r.path = std::string(file->path);
  r.content_type = std::string(file->content_type);
  r.body = std::move(*plain);
  if (!r.content_type.starts_with("text/html")) return r;

  std::vector<std::string> style_sources;
  size_t pos = 0;
  while ((pos = r.body.find(kStyleNoncePlaceholder, pos)) != std::string::npos) {
    // Each placeholder gets its own nonce, and the same value must go into the policy or the
    // browser would refuse that style.
    const std::string nonce = std::to_string(nonces_());
    r.body.replace(pos, kStyleNoncePlaceholder.size(), nonce);
    pos += nonce.size();
    style_sources.push_back("'nonce-" + nonce + "'");
  }
  std::vector<std::string> script_sources(table_.script_digests.begin(),
                                          table_.script_digests.end());
  script_sources.insert(script_sources.end(), file->inline_script_digests.begin(),
                        file->inline_script_digests.end());
  // Works on a copy, so one response's nonces do not pile up in the shared policy.
  Csp csp = policy_;
  csp.add_sources("style-src", style_sources);
  csp.add_sources("script-src", script_sources);
  r.csp = csp.to_string();
  return r;
}

uint64_t random_nonce() {
  // A function-local static runs sodium_init once, before the first random bytes are drawn.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  uint64_t n = 0;
  randombytes_buf(&n, sizeof n);
  return n;
}

}  // namespace kiosk::embed
