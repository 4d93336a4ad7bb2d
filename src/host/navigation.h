#pragma once

#include <string>
#include <string_view>

namespace kiosk::host {

// The kiosk window only ever shows its own page: a navigation is allowed only
// to an address of kiosk://app. Dropped files (file://), links and scripts that
// aim anywhere else are refused.
bool navigation_allowed(std::string_view uri);

// Splits a kiosk:// address; false unless the scheme is kiosk and the host app.
bool is_app_address(std::string_view uri);

// The address a window opens for its configured page. The configuration names
// files as the packed build does ("index.html"), while the router reads the
// path: an "index.html" is the page of its folder, so the root page opens at
// "/" and a reload stays on a route the router knows.
std::string app_page_address(std::string_view configured);

}  // namespace kiosk::host
