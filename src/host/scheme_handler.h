#pragma once

#include <webkit2/webkit2.h>

#include "embed/asset_server.h"

namespace kiosk::host {

// Registers kiosk:// on the context: answers kiosk://app/… from the packed
// files (secure, CORS-enabled), refuses every other host. `server` must outlive
// the context.
void register_app_scheme(WebKitWebContext* context, const embed::AssetServer& server);

}  // namespace kiosk::host
