#pragma once

// The application context: every value the host needs to open the kiosk, fixed
// when the program is built and never changed while it runs.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "embed/csp.h"
#include "embed/embedded_files.h"
#include "updater/updater_settings.h"

namespace kiosk {

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // a path inside the packed front-end files
  std::string title;
  double width = 0;
  double height = 0;
  bool center = false;
  bool fullscreen = false;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool javascript_disabled = false;
  bool general_autofill_enabled = false;
};

struct PackageMetadata {
  std::string name;
  std::string version;
  unsigned version_major = 0, version_minor = 0, version_patch = 0;
  std::string authors;
  std::string description;
  std::string source_package_name;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  embed::Csp csp;  // the production policy, delivered with every page
  // The policy of pages from the development server. Only a development build
  // has one; a release build cannot serve it.
  std::optional<embed::Csp> dev_csp;
  std::optional<std::string> dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  updater::UpdaterConfig updater;
};

// 16 by 16 pixels, 8-bit RGBA, rows top to bottom.
using WindowIcon = std::array<uint8_t, 16 * 16 * 4>;

struct AppContext {
  AppConfiguration config;
  PackageMetadata package;
  WindowIcon default_window_icon{};
  const embed::EmbeddedFileTable* assets = nullptr;
};

// The origin the page is served under. Local storage is keyed by it: changing it
// loses the device credential and the offline queues.
inline constexpr const char* kAppOrigin = "kiosk://app";

// Names the application data folder and the single-instance socket.
inline constexpr const char* kIdentifier = "com.pernavik.kiosk";

// Builds the context around the packed files. Throws std::runtime_error when a
// fixed value fails to parse (never with the values of this build).
AppContext build_app_context(const embed::EmbeddedFileTable& assets);

// The production policy, with the back-end origins the front end was built for
// added to its connect and image sources.
embed::Csp production_policy(const std::vector<std::string>& backend_origins);

}  // namespace kiosk
