#pragma once

// The application data folder, where every native file of the kiosk lives. On
// the target this is the roaming application-data folder joined with the
// application identifier; on Linux it is $XDG_DATA_HOME (else ~/.local/share)
// joined with the identifier.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk::platform {

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The process environment.
EnvLookup system_env();

// The folder's path, or nullopt when neither XDG_DATA_HOME (absolute) nor HOME
// is set. A relative XDG_DATA_HOME is ignored, as the XDG rules say.
std::optional<std::filesystem::path> application_data_dir(std::string_view identifier,
                                                          const EnvLookup& env = system_env());

// Creates the folder (and its parents) when missing; the folder itself gets mode
// 0700. False with a reason in `error` when it cannot be created or is not a folder.
bool ensure_private_dir(const std::filesystem::path& dir, std::string& error);

}  // namespace kiosk::platform
