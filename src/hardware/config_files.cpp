/*
 * Chooses the folder for configuration files and replaces a file in steps: create a temporary,
 * append, sync, close, rename. The first error is kept, the steps after it are skipped except the
 * close, and the temporary file is removed.
 */
#include "hardware/config_files.h"

#include <fmt/format.h>
#include <unistd.h>

namespace kiosk {

ConfigFolders ConfigFolders::of(const App& app) {
  std::error_code ec;
  // On Linux this link names the running program. If it cannot be read, exe_dir stays empty and
  // beside_executable() falls back to ".".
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

platform::Status write_config_file(platform::FileSystem& fs, const std::filesystem::path& path,
                                   std::string_view contents) {
  // The process id keeps two processes from writing to the same temporary file.
  std::filesystem::path tmp = fmt::format("{}.{}.tmp", path.string(), getpid());
  // A temporary file left by an earlier crash of this same process id.
  fs.remove_file(tmp);
  std::unique_ptr<platform::WritableFile> file;
  platform::Status s = fs.create_exclusive(tmp, &file);
  if (!s.is_ok()) return s;
  s = file->append(contents);
  // Synced before the rename, so the final name cannot come to point at contents that are not on
  // disk yet.
  if (s.is_ok()) s = file->sync();
  platform::Status closed = file->close();
  if (s.is_ok()) s = closed;
  if (s.is_ok()) s = platform::replace_durably(fs, tmp, path);
  if (!s.is_ok()) fs.remove_file(tmp);
  return s;
}

}  // namespace kiosk
