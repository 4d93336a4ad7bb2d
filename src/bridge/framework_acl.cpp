/*
 * Holds the fixed list of framework commands the page may call and looks keys up in it. Each row
 * pairs a full key with the route that answers it and, for unsupported ones, the reason given to
 * the page. A lookup yields a row or null; null means refusal, for which the last function builds
 * the text. The list is constant after its first use, so rows can be shared by pointer and read
 * from any thread without a lock.
 */
#include "bridge/framework_acl.h"

#include <fmt/format.h>

namespace kiosk::bridge {
namespace {

// One-letter names keep each row of the table below on one line, so the routes can be compared
// down the column.
constexpr FrameworkRoute H = FrameworkRoute::Host;
constexpr FrameworkRoute E = FrameworkRoute::Events;
constexpr FrameworkRoute U = FrameworkRoute::Unsupported;

// The reasons are string literals, which live as long as the program, so the views stored in the
// rows stay valid. They complete a message such as "plugin:menu|new is not supported: ...".
constexpr std::string_view kWindowFixed = "the kiosk window cannot be changed";
constexpr std::string_view kNoMenu = "the kiosk has no menu";
constexpr std::string_view kNoTray = "the kiosk has no tray icon";
// Image commands have a reason of their own because images would be used only by the menu and the
// tray, and the kiosk has neither.
constexpr std::string_view kNoImage = "the kiosk has no menu or tray icon to show an image in";

}  // namespace

// The table is built on the first call, and C++ guarantees that this happens once even if several
// threads call at the same time. Being local, it is also ready for code that runs before main.
const std::vector<FrameworkCommand>& framework_commands() {
  // Adding a row with H or E opens that command to the page, so this is a permission decision, not
  // just a lookup entry. Each key must appear once, with the exact spelling the page sends. The
  // third column stays empty for H and E and is filled for U. The groups are not uniform: in
  // webview and window, the two toggle commands are U while the other rows are H, so check the
  // route of each row rather than copying its neighbour's.
  static const std::vector<FrameworkCommand> rows = {
      // app
      {"plugin:app|bundle_type", H, {}},
      {"plugin:app|identifier", H, {}},
      {"plugin:app|name", H, {}},
      {"plugin:app|register_listener", H, {}},
      {"plugin:app|remove_listener", H, {}},
      {"plugin:app|supports_multiple_windows", H, {}},
      {"plugin:app|framework_version", H, {}},
      {"plugin:app|version", H, {}},
      // event
      {"plugin:event|emit", E, {}},
      {"plugin:event|emit_to", E, {}},
      {"plugin:event|listen", E, {}},
      {"plugin:event|unlisten", E, {}},
      // image
      {"plugin:image|from_bytes", U, kNoImage},
      {"plugin:image|from_path", U, kNoImage},
      {"plugin:image|new", U, kNoImage},
      {"plugin:image|rgba", U, kNoImage},
      {"plugin:image|size", U, kNoImage},
      // menu
      {"plugin:menu|append", U, kNoMenu},
      {"plugin:menu|create_default", U, kNoMenu},
      {"plugin:menu|get", U, kNoMenu},
      {"plugin:menu|insert", U, kNoMenu},
      {"plugin:menu|is_checked", U, kNoMenu},
      {"plugin:menu|is_enabled", U, kNoMenu},
      {"plugin:menu|items", U, kNoMenu},
      {"plugin:menu|new", U, kNoMenu},
      {"plugin:menu|popup", U, kNoMenu},
      {"plugin:menu|prepend", U, kNoMenu},
      {"plugin:menu|remove", U, kNoMenu},
      {"plugin:menu|remove_at", U, kNoMenu},
      {"plugin:menu|set_accelerator", U, kNoMenu},
      {"plugin:menu|set_as_app_menu", U, kNoMenu},
      {"plugin:menu|set_as_help_menu_for_nsapp", U, kNoMenu},
      {"plugin:menu|set_as_window_menu", U, kNoMenu},
      {"plugin:menu|set_as_windows_menu_for_nsapp", U, kNoMenu},
      {"plugin:menu|set_checked", U, kNoMenu},
      {"plugin:menu|set_enabled", U, kNoMenu},
      {"plugin:menu|set_icon", U, kNoMenu},
      {"plugin:menu|set_text", U, kNoMenu},
      {"plugin:menu|text", U, kNoMenu},
      // path
      {"plugin:path|basename", H, {}},
      {"plugin:path|dirname", H, {}},
      {"plugin:path|extname", H, {}},
      {"plugin:path|is_absolute", H, {}},
      {"plugin:path|join", H, {}},
      {"plugin:path|normalize", H, {}},
      {"plugin:path|resolve", H, {}},
      {"plugin:path|resolve_directory", H, {}},
      // resources
      {"plugin:resources|close", H, {}},
      // tray
      {"plugin:tray|get_by_id", U, kNoTray},
      {"plugin:tray|new", U, kNoTray},
      {"plugin:tray|remove_by_id", U, kNoTray},
      {"plugin:tray|set_icon", U, kNoTray},
      {"plugin:tray|set_icon_as_template", U, kNoTray},
      {"plugin:tray|set_icon_with_as_template", U, kNoTray},
      {"plugin:tray|set_menu", U, kNoTray},
      {"plugin:tray|set_show_menu_on_left_click", U, kNoTray},
      {"plugin:tray|set_temp_dir_path", U, kNoTray},
      {"plugin:tray|set_title", U, kNoTray},
      {"plugin:tray|set_tooltip", U, kNoTray},
      {"plugin:tray|set_visible", U, kNoTray},
      // webview
      {"plugin:webview|get_all_webviews", H, {}},
      {"plugin:webview|internal_toggle_devtools", U, kWindowFixed},
      {"plugin:webview|webview_position", H, {}},
      {"plugin:webview|webview_size", H, {}},
      // window: read-only queries
      {"plugin:window|activity_name", H, {}},
      {"plugin:window|available_monitors", H, {}},
      {"plugin:window|current_monitor", H, {}},
      {"plugin:window|cursor_position", H, {}},
      {"plugin:window|get_all_windows", H, {}},
      {"plugin:window|inner_position", H, {}},
      {"plugin:window|inner_size", H, {}},
      {"plugin:window|internal_toggle_maximize", U, kWindowFixed},
      {"plugin:window|is_always_on_top", H, {}},
      {"plugin:window|is_closable", H, {}},
      {"plugin:window|is_decorated", H, {}},
      {"plugin:window|is_enabled", H, {}},
      {"plugin:window|is_focused", H, {}},
      {"plugin:window|is_fullscreen", H, {}},
      {"plugin:window|is_maximizable", H, {}},
      {"plugin:window|is_maximized", H, {}},
      {"plugin:window|is_minimizable", H, {}},
      {"plugin:window|is_minimized", H, {}},
      {"plugin:window|is_resizable", H, {}},
      {"plugin:window|is_visible", H, {}},
      {"plugin:window|monitor_from_point", H, {}},
      {"plugin:window|outer_position", H, {}},
      {"plugin:window|outer_size", H, {}},
      {"plugin:window|primary_monitor", H, {}},
      {"plugin:window|scale_factor", H, {}},
      {"plugin:window|scene_identifier", H, {}},
      {"plugin:window|theme", H, {}},
      {"plugin:window|title", H, {}},
      // process
      {"plugin:process|exit", H, {}},
      {"plugin:process|restart", H, {}},
      // opening links
      {"plugin:shell|open", H, {}},
      // updater
      {"plugin:updater|check", H, {}},
      {"plugin:updater|download", H, {}},
      {"plugin:updater|download_and_install", H, {}},
      {"plugin:updater|install", H, {}},
  };
  // Returned by reference, so pointers to rows taken from it stay valid until the program ends.
  return rows;
}

// Compares whole keys byte by byte, with no trimming or case folding: "plugin:window|title" is
// found, while "plugin:Window|title" and "plugin:window|title " give null. The caller must test
// for null before it reads the route.
const FrameworkCommand* find_framework_command(std::string_view key) {
  // A linear scan is enough for about a hundred short keys. The loop variable has to be a
  // reference, since the address of a copy would dangle after the return.
  for (const auto& row : framework_commands())
    if (row.key == key) return &row;
  // Null covers unknown, misspelled and empty keys alike; the lookup does not tell them apart.
  return nullptr;
}

// Puts the key into the text exactly as received, so a stray blank or wrong letter shows up in the
// message. The page sees this same text when the key is listed but the caller is not trusted, so
// it names no cause. The tests compare the whole string.
std::string acl_refusal(std::string_view key) {
  return fmt::format("Command {} not allowed by ACL", key);
}

}  // namespace kiosk::bridge
