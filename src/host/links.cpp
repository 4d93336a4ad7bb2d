#include "host/links.h"

#include <gio/gio.h>

#include <regex>

namespace kiosk::host {

bool link_allowed(std::string_view address) {
  static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  // A line break would let the match end early; no address of this kind has one.
  if (address.find_first_of("\r\n") != std::string_view::npos) return false;
  return std::regex_search(address.begin(), address.end(), rule);
}

Links::Links()
    : launcher_([](const std::string& address, std::string& error) {
        GError* e = nullptr;
        if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &e)) return true;
        error = e ? e->message : "no handler for the address";
        g_clear_error(&e);
        return false;
      }) {}

bool Links::open(const std::string& address, std::string& error) const {
  if (!link_allowed(address)) {
    error = "Not allowed to open path " + address;
    return false;
  }
  return launcher_(address, error);
}

}  // namespace kiosk::host
