/*
 * Replaces a file through a flushed temporary file and a rename, and reads whole files into a
 * string. Failures come back as text in FileStatus, where an empty text means success. Fd closes
 * its descriptor on each early return, and release hands it over where the result of close
 * matters.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiosk::platform {
namespace {

std::string os_error(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

FileStatus replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  // For "a/b.json" and process 42 this is "a/b.json.42.tmp". It lies in the target's folder
  // because rename cannot cross file systems.
  std::string tmp = fmt::format("{}.{}.tmp", path.string(), getpid());
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return {"create " + tmp + ": " + os_error(errno)};
  // The message is built first, since close and unlink may overwrite errno.
  auto fail = [&](const char* step) {
    FileStatus s{fmt::format("{} {}: {}", step, tmp, os_error(errno))};
    ::close(fd.release());
    ::unlink(tmp.c_str());
    return s;
  };
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    // write may take fewer bytes than asked: after 4096 of 10000, the next round offers the
    // remaining 5904.
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("fsync");
  // Releasing before the close keeps the destructor from closing the same number again.
  if (::close(fd.release()) != 0) {
    FileStatus s{fmt::format("close {}: {}", tmp, os_error(errno))};
    ::unlink(tmp.c_str());
    return s;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    FileStatus s{fmt::format("rename to {}: {}", path.string(), os_error(errno))};
    ::unlink(tmp.c_str());
    return s;
  }
  // From here on the new contents are already in place; an error now means only that the rename
  // may not have reached the disk.
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() < 0) return {"open folder " + dir.string() + ": " + os_error(errno)};
  if (::fsync(dirfd.get()) != 0) return {"fsync folder " + dir.string() + ": " + os_error(errno)};
  return {};
}

FileStatus read_whole_file(const std::filesystem::path& path, std::string& out) {
  out.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {os_error(errno)};
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {os_error(errno)};
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return {};
}

}  // namespace kiosk::platform
