#pragma once

// Files as the journals need them, behind an interface so that tests can put a
// fault (a short write, a failed fsync, a full disk) at any single step.
//
// Durability contract of the Linux implementation: WritableFile::sync() returns
// only after the bytes written so far are on the storage device (fdatasync), and
// sync_dir() makes a completed create or rename in that folder survive a power cut.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace kiosk::platform {

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `data` at the end of the file (partial writes are continued).
  virtual Status append(std::string_view data) = 0;
  virtual Status sync() = 0;
  // Cuts the file back to `size` bytes (an append that failed half-way is undone).
  virtual Status truncate(uint64_t size) = 0;
  virtual Status close() = 0;
};

// Held while an exclusive whole-file lock is taken; the destructor unlocks and
// closes the lock file.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// What tells one state of a file from another without reading it: its identity
// (a rename puts another file in its place) and its size and change times.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_nanos = 0;
  int64_t changed_nanos = 0;
  bool operator==(const FileStamp&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Whole file into `out`; NotFound when it does not exist. `opened`, when
  // given, tells a failure to open the file (false) from one while reading it.
  virtual Status read_file(const std::filesystem::path& path, std::string* out, bool* opened) = 0;
  Status read_file(const std::filesystem::path& path, std::string* out) {
    return read_file(path, out, nullptr);
  }
  // At most `length` bytes from `offset`; fewer at the end of the file.
  virtual Status read_range(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                            std::string* out) = 0;
  virtual Status file_size(const std::filesystem::path& path, uint64_t* size) = 0;
  // A missing file is a stamp with `exists` false, not an error.
  virtual Status file_stamp(const std::filesystem::path& path, FileStamp* stamp) = 0;
  // Opens for appending, creating the file (mode 0600) when missing.
  virtual Status open_append(const std::filesystem::path& path,
                             std::unique_ptr<WritableFile>* file) = 0;
  // Creates a new file (mode 0600); Exists when the name is taken.
  virtual Status create_exclusive(const std::filesystem::path& path,
                                  std::unique_ptr<WritableFile>* file) = 0;
  // Replaces `to` with `from` in one step (rename within one folder).
  virtual Status rename_file(const std::filesystem::path& from,
                             const std::filesystem::path& to) = 0;
  // Gives `from` a second name `to`; Exists when `to` is taken. Used to publish a
  // finished file under a name that must never be overwritten.
  virtual Status link_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Status remove_file(const std::filesystem::path& path) = 0;
  // The names of the folder's entries.
  virtual Status list_dir(const std::filesystem::path& dir, std::vector<std::string>* names) = 0;
  // Flushes the folder's entries (creates, renames) to the storage device.
  virtual Status sync_dir(const std::filesystem::path& dir) = 0;
  // Creates the folder with all missing parents (new folders get mode 0700).
  virtual Status create_dirs(const std::filesystem::path& dir) = 0;
  // Waits, without a time limit, for an exclusive lock on the whole file,
  // creating the file when missing and never truncating it. The lock ends with
  // the FileLock, or with the process.
  virtual Status lock_file(const std::filesystem::path& path, std::unique_ptr<FileLock>* lock) = 0;
};

// The machine's file system.
FileSystem& local_file_system();

// Atomic replace with write-through: `tmp`, already written and synced, takes
// the place of `target`, and the folder is synced so that the new name survives
// a power cut. On failure `target` is as it was.
Status replace_durably(FileSystem& fs, const std::filesystem::path& tmp,
                       const std::filesystem::path& target);

}  // namespace kiosk::platform
