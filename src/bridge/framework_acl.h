#pragma once

// The framework commands ("plugin:GROUP|COMMAND") that the page may call, and
// who answers each. A key that is not in this list is refused before anything
// of it is read.

#include <string>
#include <string_view>
#include <vector>

namespace kiosk::bridge {

enum class FrameworkRoute {
  Host,    // answered by FrameworkHost (window, app, path, process, opener, resources, updater)
  Events,  // answered by the dispatcher's listener registry
  Unsupported,  // allowed, but would change the window or add a menu or tray
};

struct FrameworkCommand {
  std::string_view key;
  FrameworkRoute route;
  std::string_view why_unsupported;  // for Unsupported only
};

// The allowed list, one row per key.
const std::vector<FrameworkCommand>& framework_commands();

// The row of an allowed key; nullptr when the key is refused.
const FrameworkCommand* find_framework_command(std::string_view key);

// "Command {key} not allowed by ACL"
std::string acl_refusal(std::string_view key);

}  // namespace kiosk::bridge
