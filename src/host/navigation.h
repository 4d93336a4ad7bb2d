#pragma once

#include <string_view>

namespace kiosk::host {

// The kiosk window only ever shows its own page: a navigation is allowed only
// to an address of kiosk://app. Dropped files (file://), links and scripts that
// aim anywhere else are refused.
bool navigation_allowed(std::string_view uri);

// Splits a kiosk:// address; false unless the scheme is kiosk and the host app.
bool is_app_address(std::string_view uri);

}  // namespace kiosk::host
