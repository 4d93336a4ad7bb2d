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

// True when the page is composited (drawn with GL).
inline bool choose_rendering(WebKitSettings* settings) {
  if (has_gpu_render_node()) return true;
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return false;
}

// WebDriver's screenshot waits for the page's next drawing. A page drawn
// without compositing draws only when something on it changes, so the
// screenshot of an idle page would wait forever. Under automation the view's
// background, which the page covers, then moves by one step of red and back,
// one step a second: WebKit draws the page anew each time. Returns the timer's
// source id; the timer holds the view.
inline guint keep_drawing(WebKitWebView* view) {
  struct Redraw {
    WebKitWebView* view;
    GdkRGBA base;
    bool moved = false;
  };
  auto* r = new Redraw{WEBKIT_WEB_VIEW(g_object_ref(view)), {}};
  webkit_web_view_get_background_color(view, &r->base);
  return g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 1,
      +[](gpointer data) -> gboolean {
        auto* r = static_cast<Redraw*>(data);
        r->moved = !r->moved;
        GdkRGBA colour = r->base;
        if (r->moved) colour.red += colour.red > 0.5 ? -1.0 / 255 : 1.0 / 255;
        webkit_web_view_set_background_color(r->view, &colour);
        return G_SOURCE_CONTINUE;
      },
      r,
      +[](gpointer data) {
        auto* r = static_cast<Redraw*>(data);
        g_object_unref(r->view);
        delete r;
      });
}

}  // namespace kiosk::host
