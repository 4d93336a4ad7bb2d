/*
 * Implements the file interface with Linux system calls and turns errno into a Status. Opens go
 * through open_retry; writable files and locks own their descriptor until they are closed or
 * destroyed, while reads and folder syncs close theirs before they return. Blocking calls
 * interrupted by a signal are repeated, except close. replace_durably sits on top and uses only
 * the interface, so it also works with a wrapped file system.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace kiosk::platform {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// Callers branch on the two named codes; every other errno becomes IoError, with the number kept
// in the Status.
Status Status::from_errno(int err) {
  return error(err == ENOENT   ? Code::NotFound
               : err == EEXIST ? Code::Exists
                               : Code::IoError,
               os_error_text(err), err);
}

namespace {

// Must run right after the failed call, since later library calls may overwrite errno.
Status last_error() { return Status::from_errno(errno); }

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  // Closes a file the caller left open, but drops any error; call close() to learn of one.
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status append(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      // No progress and no errno: reported as an I/O error, since trying again could loop forever.
      if (n == 0) return Status::from_errno(EIO);
      // If write takes 6 of 10 bytes, the next round sends the other 4. After an error, the bytes
      // already written stay in the file.
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Status::ok();
  }

  Status sync() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return last_error();
    }
    return Status::ok();
  }

  Status truncate(uint64_t size) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return last_error();
    }
    return Status::ok();
  }

  Status close() override {
    int fd = fd_;
    // Given up before the call, so neither a second close() nor the destructor can close a number
    // that the system has since handed to another file.
    fd_ = -1;
    // Linux has released the descriptor even when close reports EINTR, so this counts as success
    // and is not repeated.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_error();
    return Status::ok();
  }

 private:
  int fd_;
};

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

// O_CLOEXEC keeps descriptors out of programs started by this process; an inherited lock
// descriptor could hold its lock after this process ends. The mode matters only together with
// O_CREAT.
int open_retry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class LocalFileSystem final : public FileSystem {
 public:
  using FileSystem::read_file;
  Status read_file(const std::filesystem::path& path, std::string* out, bool* opened) override {
    // A failed open leaves the output empty; a failed read leaves the bytes read until then.
    out->clear();
    if (opened != nullptr) *opened = false;
    int fd = open_retry(path.c_str(), O_RDONLY);
    if (fd < 0) return last_error();
    if (opened != nullptr) *opened = true;
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Taken before the close below, which may change errno.
        Status s = last_error();
        ::close(fd);
        return s;
      }
      if (n == 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return Status::ok();
  }

  Status read_range(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                    std::string* out) override {
    out->clear();
    int fd = open_retry(path.c_str(), O_RDONLY);
    if (fd < 0) return last_error();
    // The full length is allocated before anything is read, so the caller's length, not the file's
    // size, sets the memory used.
    out->resize(length);
    size_t got = 0;
    while (got < length) {
      ssize_t n = ::pread(fd, out->data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        Status s = last_error();
        ::close(fd);
        return s;
      }
      // End of file. With 100 bytes in the file, offset 90 and length 20, the first read gives 10,
      // the second 0, and the output shrinks to 10.
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    out->resize(got);
    ::close(fd);
    return Status::ok();
  }

  Status file_size(const std::filesystem::path& path, uint64_t* size) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_error();
    *size = static_cast<uint64_t>(st.st_size);
    return Status::ok();
  }

  Status file_stamp(const std::filesystem::path& path, FileStamp* stamp) override {
    struct stat st {};
    *stamp = FileStamp{};
    // The stamp was reset above, so a missing file returns success with exists false; other errors
    // leave the same empty stamp but a failed Status.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? Status::ok() : last_error();
    auto nanos = [](const struct timespec& t) {
      return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    *stamp = {true,
              static_cast<uint64_t>(st.st_dev),
              static_cast<uint64_t>(st.st_ino),
              static_cast<uint64_t>(st.st_size),
              nanos(st.st_mtim),
              nanos(st.st_ctim)};
    return Status::ok();
  }

  Status open_append(const std::filesystem::path& path,
                     std::unique_ptr<WritableFile>* file) override {
    // O_APPEND makes the kernel place each write at the current end of the file, even if another
    // descriptor has extended it.
    int fd = open_retry(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) return last_error();
    *file = std::make_unique<PosixWritableFile>(fd);
    return Status::ok();
  }

  Status create_exclusive(const std::filesystem::path& path,
                          std::unique_ptr<WritableFile>* file) override {
    // O_EXCL makes the check for the name and the creation one step, so two creators cannot both
    // succeed.
    int fd = open_retry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return last_error();
    *file = std::make_unique<PosixWritableFile>(fd);
    return Status::ok();
  }

  Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return Status::ok();
  }

  Status link_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Unlike rename, link fails with EEXIST when the new name is taken, which from_errno turns
    // into Exists.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    return Status::ok();
  }

  Status remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return last_error();
    return Status::ok();
  }

  Status list_dir(const std::filesystem::path& dir, std::vector<std::string>* names) override {
    names->clear();
    // An empty path, such as the parent of a bare file name, means the current folder.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return last_error();
    // readdir returns null both at the end and on error; only errno tells them apart, so it must
    // start at zero.
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    Status s = errno != 0 ? last_error() : Status::ok();
    ::closedir(d);
    return s;
  }

  Status sync_dir(const std::filesystem::path& dir) override {
    int fd = open_retry(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return last_error();
    Status s;
    while (::fsync(fd) != 0) {
      if (errno != EINTR) {
        s = last_error();
        break;
      }
    }
    ::close(fd);
    return s;
  }

  Status create_dirs(const std::filesystem::path& dir) override {
    struct stat existing {};
    if (::stat(dir.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return Status::ok();
    std::filesystem::path partial;
    for (const auto& part : dir) {
      partial /= part;
      // For a/b/c this makes a, then a/b, then a/b/c. EEXIST is accepted without asking what holds
      // the name, so the check after the loop must confirm that the result is a folder.
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return last_error();
    if (!S_ISDIR(st.st_mode)) return Status::from_errno(ENOTDIR);
    return Status::ok();
  }

  // A flock belongs to the opened file, and each call opens its own, so a second call in the same
  // process also waits until the first lock is destroyed.
  Status lock_file(const std::filesystem::path& path, std::unique_ptr<FileLock>* lock) override {
    int fd = open_retry(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return last_error();
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Saved because the close may overwrite it before the Status is made.
      int err = errno;
      ::close(fd);
      return Status::error(Status::Code::LockFailed, os_error_text(err), err);
    }
    *lock = std::make_unique<PosixFileLock>(fd);
    return Status::ok();
  }
};

}  // namespace

FileSystem& local_file_system() {
  // The class has no fields, so all callers can share this one instance.
  static LocalFileSystem fs;
  return fs;
}

Status replace_durably(FileSystem& fs, const std::filesystem::path& tmp,
                       const std::filesystem::path& target) {
  Status s = fs.rename_file(tmp, target);
  if (!s.is_ok()) return s;
  // The sync must follow the rename, because it is the changed folder entry that has to reach the
  // device. A target without a folder part gives an empty parent, which sync_dir takes as the
  // current folder.
  return fs.sync_dir(target.parent_path());
}

}  // namespace kiosk::platform
