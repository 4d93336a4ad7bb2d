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

// Makes Date and the page's timers run `rate` times faster from the moment the
// page starts; performance.now() stays real, so measured durations stay true.
std::string page_clock_script(int rate) {
  return "(() => {const rate = " + std::to_string(rate) +
         "; const RealDate = Date; const realNow = RealDate.now.bind(RealDate);"
         " const start = realNow(); const now = () => Math.round(start + (realNow() - start) * "
         "rate);"
         " function PageDate(...args) { if (!new.target) return new RealDate(now()).toString();"
         " return args.length === 0 ? new RealDate(now()) : new RealDate(...args); }"
         " PageDate.prototype = RealDate.prototype; PageDate.now = now;"
         " PageDate.parse = RealDate.parse; PageDate.UTC = RealDate.UTC; window.Date = PageDate;"
         " const later = window.setTimeout.bind(window), every = window.setInterval.bind(window);"
         " const scaled = (ms) => Math.max(0, Number(ms) || 0) / rate;"
         " window.setTimeout = (f, ms, ...a) => later(f, scaled(ms), ...a);"
         " window.setInterval = (f, ms, ...a) => every(f, scaled(ms), ...a);})();";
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
  std::string clock = page_clock_rate > 1 ? page_clock_script(page_clock_rate) : "";
  if (settings.empty()) return clock;
  // ensure_ascii: nothing in the text can end the script early.
  return clock + "Object.defineProperty(window, '__KIOSK_HOST_SETTINGS__', {value: Object.freeze(" +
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
  if (const char* text = env("KIOSK_PAGE_CLOCK_RATE"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long rate = std::strtol(text, &end, 10);
    if (end != nullptr && *end == '\0' && rate >= 1 && rate <= 1000)
      s.page_clock_rate = static_cast<int>(rate);
    else
      s.ignored.push_back("KIOSK_PAGE_CLOCK_RATE is not a whole number from 1 to 1000");
  }
  return s;
}

}  // namespace kiosk::host
