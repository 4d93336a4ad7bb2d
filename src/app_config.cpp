/*
 * Assembles the application's fixed settings: names, version, the main window, the content
 * security policy, the updater's settings and a window icon drawn in code. build_app_context is
 * the entry point and calls the other functions here; the embedded file table gives it the extra
 * back-end origins for the policy. A development build also derives a second, wider policy and a
 * local server address. A malformed version or address throws, so no half-built context is
 * returned.
 */
#include "app_config.h"

#include <glib.h>

#include <charconv>
#include <stdexcept>

namespace kiosk {
namespace {

using embed::Csp;
using embed::CspDirective;

// Accepts exactly three numbers joined by dots: "0.2.187" gives 0, 2 and 187. A sign, a blank, a
// number too large for unsigned or a suffix such as "-beta" throws. The output is written only
// after the whole text has passed.
void parse_semver(const std::string& text, PackageMetadata& out) {
  unsigned parts[3] = {0, 0, 0};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || next == p) throw std::runtime_error("invalid version: " + text);
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') throw std::runtime_error("invalid version: " + text);
      ++p;
    }
  }
  if (p != end) throw std::runtime_error("invalid version: " + text);
  out.version_major = parts[0];
  out.version_minor = parts[1];
  out.version_patch = parts[2];
}

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = "Pernavik Kiosk";
  w.width = 1080;
  w.height = 1920;
  w.fullscreen = true;
  w.decorations = false;
  w.resizable = false;
  w.zoom_hotkeys_enabled = false;
  w.incognito = false;
  // The engine keeps no form data; a kiosk shared by every customer must not
  // offer one customer's entries to the next.
  w.general_autofill_enabled = false;
  return w;
}

// The page icon's disc (#0058AB) with a white bar of the letter, drawn small
// enough to read at 16 pixels; the edge is smoothed by coverage.
WindowIcon draw_window_icon() {
  WindowIcon icon{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Four bytes a pixel in the order red, green, blue, alpha, row by row from the top.
      uint8_t* px = &icon[(y * 16 + x) * 4];
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // Sixteen sample points a pixel, measured from the icon's centre at (8, 8). The first
          // sample of pixel 0 lies at 0.125 - 8 = -7.875, outside the radius of 7.
          const double dx = x + (sx + 0.5) / 4 - 8, dy = y + (sy + 0.5) / 4 - 8;
          inside += dx * dx + dy * dy <= 7.0 * 7.0;
        }
      }
      // A two-pixel stem, two crossbars and a right edge that closes the upper half. The whole
      // shape lies inside the disc, so its pixels are fully opaque.
      const bool letter = (x >= 6 && x <= 7 && y >= 4 && y <= 11) ||
                          (x >= 8 && x <= 10 && (y == 4 || y == 8)) ||
                          (x == 10 && y >= 5 && y <= 7);
      px[0] = letter ? 0xFF : 0x00;
      px[1] = letter ? 0xFF : 0x58;
      px[2] = letter ? 0xFF : 0xAB;
      // Coverage becomes alpha: 16 samples inside give 255, 8 give 127 and none give 0. The colour
      // itself is not dimmed at the edge.
      px[3] = static_cast<uint8_t>(inside * 255 / 16);
    }
  }
  return icon;
}

}  // namespace

// The given origins join only the image and connection sources; scripts stay limited to the page's
// own origin. base-uri, frame-ancestors and form-action do not fall back to default-src, so they
// have to be spelled out.
Csp production_policy(const std::vector<std::string>& backend_origins) {
  std::vector<std::string> img = {"'self'", "asset:", "https:", "data:", "blob:"};
  std::vector<std::string> connect = {"'self'", "ipc:", "https:", "wss:", "ws:"};
  // The local stand-in of the hosted back end speaks plain HTTP on loopback; its
  // origin, and nothing wider, joins the sources that reach the back end.
  for (const auto& o : backend_origins) {
    img.push_back(o);
    connect.push_back(o);
  }
  return Csp({
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", img},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", connect},
      // Video banners come from the hosted back end's storage over HTTPS.
      {"media-src", {"'self'", "data:", "blob:", "https:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"frame-src", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
      {"form-action", {"'self'"}},
  });
}

AppContext build_app_context(const embed::EmbeddedFileTable& assets) {
  AppContext ctx;
  AppConfiguration& c = ctx.config;
  c.product_name = "Pernavik Kiosk";
  c.version = "0.2.187";
  c.identifier = kIdentifier;
  c.windows = {main_window()};

  const std::vector<std::string> origins(assets.connect_origins.begin(),
                                         assets.connect_origins.end());
  c.csp = production_policy(origins);
#ifdef KIOSK_DEVELOPMENT
  // Works on a copy, so the additions reach dev_csp only and csp keeps the production sources.
  std::vector<CspDirective> dirs = c.csp.directives();
  for (auto& d : dirs) {
    if (d.name == "script-src") d.sources.push_back("'unsafe-eval'");
    if (d.name == "connect-src") d.sources.push_back("http://localhost:*");
  }
  c.dev_csp = Csp(dirs);
  const std::string dev_url = "http://localhost:3003/";
  GError* error = nullptr;
  // Parsed only to check the address; the result is released and the text is what gets stored.
  GUri* uri = g_uri_parse(dev_url.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    // The message is copied before g_clear_error frees the error that owns it.
    const std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("invalid development server address: " + why);
  }
  g_uri_unref(uri);
  c.dev_url = dev_url;
#endif
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.updater = updater::build_updater_config();

  PackageMetadata& p = ctx.package;
  p.name = "Pernavik Kiosk";
  p.version = c.version;
  // Reads the version already set in the configuration, so the text and the three numbers cannot
  // disagree.
  parse_semver(p.version, p);
  p.authors = "Pernavik";
  p.description = "Pernavik Kiosk - Self-Order Terminal";
  p.source_package_name = "pernavik-kiosk";

  ctx.default_window_icon = draw_window_icon();
  // Only the address is kept, so the table must outlive the returned context.
  ctx.assets = &assets;
  return ctx;
}

}  // namespace kiosk
