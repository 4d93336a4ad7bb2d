#pragma once

// How the web view draws. Without a GPU, WebKit's compositing runs on Mesa's
// software GL rasterizer: it keeps about 190 MB of buffers for the kiosk's
// full-screen portrait page and draws no faster than the plain software path.
// A machine with a GPU shows a DRM render node; without one the page is drawn
// without GL.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kiosk::host {

inline bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri") {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dri, ec)) {
    if (std::string_view(entry.path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

inline void choose_rendering(WebKitSettings* settings) {
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace kiosk::host
