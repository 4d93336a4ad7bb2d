#pragma once

// Replacing a small file so that a crash or a power cut leaves either the old
// contents or the new, never a torn mix: write a temporary file beside it, flush
// it to disk, rename it over the old one, then flush the folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace kiosk::platform {

struct FileStatus {
  std::string error;  // "{system message} (os error {code})" with the step that failed
  bool ok() const { return error.empty(); }
};

FileStatus replace_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The whole file as text; a missing or unreadable file is a failure.
FileStatus read_whole_file(const std::filesystem::path& path, std::string& out);

}  // namespace kiosk::platform
