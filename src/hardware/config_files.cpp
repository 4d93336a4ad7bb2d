#include "hardware/config_files.h"

namespace kiosk {

ConfigFolders ConfigFolders::of(const App& app) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return {app.data_dir(), ec ? std::filesystem::path() : exe.parent_path()};
}

std::filesystem::path ConfigFolders::primary() const {
  if (!data_dir.empty()) return data_dir;
  return beside_executable();
}

std::filesystem::path ConfigFolders::beside_executable() const {
  return exe_dir.empty() ? std::filesystem::path(".") : exe_dir;
}

std::filesystem::path config_file_path(const ConfigFolders& folders, const char* name) {
  std::filesystem::path dir = folders.primary();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir / name;
}

}  // namespace kiosk
