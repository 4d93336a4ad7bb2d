#include "host/automation_settings.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>

#include "json.h"

namespace kiosk::host {
namespace {

// The origin of an http(s) address with nothing after it but an optional "/",
// or nullopt: the page joins paths to it, and a path, query or user part would
// make it talk to something the tests did not mean.
std::optional<std::string> backend_origin(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const char* host = g_uri_get_host(uri);
  const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  const bool plain = g_uri_get_userinfo(uri) == nullptr && g_uri_get_query(uri) == nullptr &&
                     g_uri_get_fragment(uri) == nullptr && (path.empty() || path == "/");
  std::optional<std::string> origin;
  if ((scheme == "http" || scheme == "https") && host != nullptr && *host != '\0' && plain) {
    origin = scheme + "://" + host;
    if (g_uri_get_port(uri) != -1) *origin += ":" + std::to_string(g_uri_get_port(uri));
  }
  g_uri_unref(uri);
  return origin;
}

}  // namespace

std::optional<std::string> AutomationSettings::plain_http_origin() const {
  if (!backend_url || backend_url->rfind("http://", 0) != 0) return std::nullopt;
  return backend_url;
}

std::string AutomationSettings::page_script() const {
  OrderedJson settings = OrderedJson::object();
  if (backend_url) settings["backendUrl"] = *backend_url;
  if (timer_scale != 1.0) settings["timerScale"] = timer_scale;
  if (settings.empty()) return "";
  // ensure_ascii: nothing in the text can end the script early.
  return "Object.defineProperty(window, '__KIOSK_HOST_SETTINGS__', {value: Object.freeze(" +
         settings.dump(-1, ' ', true) + ")});";
}

AutomationSettings read_automation_settings(const EnvLookup& env) {
  AutomationSettings s;
  if (const char* url = env("KIOSK_BACKEND_URL"); url != nullptr && *url != '\0') {
    s.backend_url = backend_origin(url);
    if (!s.backend_url) s.ignored.push_back("KIOSK_BACKEND_URL is not an http(s) origin");
  }
  if (const char* text = env("KIOSK_TIMER_SCALE"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (end != nullptr && *end == '\0' && std::isfinite(scale) && scale > 0 && scale <= 1) {
      s.timer_scale = scale;
    } else {
      s.ignored.push_back("KIOSK_TIMER_SCALE is not a number in (0, 1]");
    }
  }
  return s;
}

}  // namespace kiosk::host
