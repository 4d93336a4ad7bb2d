/*
 * Decides which addresses belong to the kiosk's own page and builds such an address from a
 * configured path. The address is parsed rather than compared by prefix, so a port or a user part
 * makes it fail even when scheme and host match.
 */
#include "host/navigation.h"

#include <glib.h>

#include <string>

#include "app_config.h"

namespace kiosk::host {

bool is_app_address(std::string_view uri) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool ok = scheme != nullptr && host != nullptr &&
                  g_ascii_strcasecmp(scheme, "kiosk") == 0 &&
                  g_ascii_strcasecmp(host, "app") == 0 && g_uri_get_port(parsed) == -1 &&
                  g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

bool navigation_allowed(std::string_view uri) { return is_app_address(uri); }

std::string app_page_address(std::string_view configured) {
  constexpr std::string_view kIndex = "index.html";
  std::string_view path = configured;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // "/index.html" has lost its slash by now and becomes empty, which yields the origin plus "/".
  // "a/index.html" becomes "a/", while "myindex.html" stays whole because no slash precedes the
  // suffix.
  if (path == kIndex) {
    path = {};
  } else if (path.size() > kIndex.size() && path.ends_with(kIndex) &&
             path[path.size() - kIndex.size() - 1] == '/') {
    path.remove_suffix(kIndex.size());
  }
  return std::string(kAppOrigin) + "/" + std::string(path);
}

}  // namespace kiosk::host
