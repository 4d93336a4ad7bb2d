#pragma once

// Where the small configuration files of the devices live: the application data
// folder, else the running executable's folder, else the current directory.

#include <filesystem>
#include <string>
#include <string_view>

#include "app.h"
#include "platform/file_system.h"

namespace kiosk {

struct ConfigFolders {
  std::filesystem::path data_dir;  // the application data folder (may be empty)
  std::filesystem::path exe_dir;   // the running executable's folder (may be empty)
  static ConfigFolders of(const App& app);
  // The first of the folders that is known ("." when none is).
  std::filesystem::path primary() const;
  // The executable's folder, else the current directory.
  std::filesystem::path beside_executable() const;
};

// The file `name` in the primary folder, which is created with its parents
// first; a failure to create it shows in the read or write that follows.
std::filesystem::path config_file_path(const ConfigFolders& folders, const char* name);

// Replaces the file through a temporary file beside it and an atomic rename, so
// that a crash leaves the old contents or the new, never a torn file.
platform::Status write_config_file(platform::FileSystem& fs, const std::filesystem::path& path,
                                   std::string_view contents);

}  // namespace kiosk
