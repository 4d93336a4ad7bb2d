/*
 * Finds the application's data folder from the environment and makes sure it exists with
 * owner-only access. The lookup is passed in as a function, so callers can replace the process
 * environment; the path is computed without touching the disk, and ensure_private_dir does the
 * creating.
 */
#include "platform/app_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kiosk::platform {

EnvLookup system_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::filesystem::path> application_data_dir(std::string_view identifier,
                                                          const EnvLookup& env) {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return std::filesystem::path(*xdg) / identifier;
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / identifier;
  }
  return std::nullopt;
}

bool ensure_private_dir(const std::filesystem::path& dir, std::string& error) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) {
      error = "cannot create " + dir.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  // The last folder is made with mkdir so that it has mode 0700 from its first moment; its parents
  // get the default mode. EEXIST is not yet success, since the name may belong to a file, which
  // the stat below finds out.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir.string() + " is not a folder";
    return false;
  }
  // An existing folder made by an older build with a wider mode is narrowed.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    error = "cannot restrict " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kiosk::platform
