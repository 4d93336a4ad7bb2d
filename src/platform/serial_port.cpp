#include "platform/serial_port.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kiosk::platform {
namespace {

using Clock = std::chrono::steady_clock;

speed_t speed_for(uint32_t baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return B0;
  }
}

// Unix98 pseudo-terminal slaves have no sysfs entry; their majors are fixed.
bool is_pty_slave_major(unsigned major_no) { return major_no >= 136 && major_no <= 143; }

// True when the character device `rdev` belongs to the tty subsystem. Decided
// from sysfs before the device is opened, so that no other kind of device is
// ever opened by a port name.
bool is_tty_device(dev_t rdev) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path sys = fmt::format("/sys/dev/char/{}:{}", major(rdev), minor(rdev));
  fs::path subsystem = fs::read_symlink(sys / "subsystem", ec);
  if (!ec) return subsystem.filename() == "tty";
  return is_pty_slave_major(major(rdev));
}

class TermiosPort final : public SerialPort {
 public:
  TermiosPort(int fd, uint32_t baud) : fd_(fd), baud_(baud) {}
  ~TermiosPort() override { close(); }

  IoStatus write(const uint8_t* data, size_t size, milliseconds timeout) override {
    if (fd_ < 0) return {"port is closed"};
    size_t done = 0;
    auto deadline = Clock::now() + timeout;
    while (done < size) {
      ssize_t n = ::write(fd_, data + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        deadline = Clock::now() + timeout;  // the time-out bounds each stall, not the whole write
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return {os_error_text(errno)};
      IoStatus waited = wait_for(POLLOUT, deadline);
      if (!waited.ok()) return waited;
    }
    return IoStatus::success();
  }

  ReadResult read(uint8_t* buffer, size_t capacity, milliseconds timeout) override {
    if (fd_ < 0) return {ReadOutcome::Failed, 0, "port is closed"};
    auto deadline = Clock::now() + timeout;
    for (;;) {
      ssize_t n = ::read(fd_, buffer, capacity);
      if (n > 0) return {ReadOutcome::Data, static_cast<size_t>(n), {}};
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return {ReadOutcome::Failed, 0, os_error_text(errno)};
      IoStatus waited = wait_for(POLLIN, deadline);
      if (!waited.ok()) {
        if (waited.error == timed_out_text()) return {ReadOutcome::TimedOut, 0, waited.error};
        return {ReadOutcome::Failed, 0, waited.error};
      }
    }
  }

  IoStatus flush(milliseconds timeout) override {
    if (fd_ < 0) return {"port is closed"};
    // tcdrain has no time-out; a line that never empties must not hold the
    // caller for ever, so the output queue is watched against a deadline.
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) {
      if (tcdrain(fd_) != 0) return {os_error_text(errno)};
      return IoStatus::success();
    }
    auto line_time = milliseconds(static_cast<int64_t>(queued) * 10 * 1000 / std::max(baud_, 1u));
    auto deadline = Clock::now() + timeout + line_time;
    while (queued > 0) {
      if (Clock::now() >= deadline) return {timed_out_text()};
      std::this_thread::sleep_for(milliseconds(2));
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return {os_error_text(errno)};
    }
    return IoStatus::success();
  }

  void close() override {
    if (fd_ >= 0) {
      // The exclusive mark stays on the terminal while any other descriptor
      // keeps it open (a virtual line's far end does), so it is taken off here.
      ioctl(fd_, TIOCNXCL);
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  static std::string timed_out_text() { return os_error_text(ETIMEDOUT); }

  IoStatus wait_for(short events, Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {timed_out_text()};
      pollfd p{fd_, events, 0};
      int r = poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return {os_error_text(errno)};
      if (r == 0) return {timed_out_text()};
      if (p.revents & (POLLERR | POLLNVAL)) return {os_error_text(EIO)};
      if (p.revents & events) return IoStatus::success();
      if (p.revents & POLLHUP) return {os_error_text(EIO)};
    }
  }

  int fd_;
  uint32_t baud_;
};

std::string resolve(const std::string& name) {
  if (name.find('/') == std::string::npos) return "/dev/" + name;
  return name;
}

}  // namespace

bool same_serial_device(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  if (a.empty() || b.empty() || stat(resolve(a).c_str(), &sa) != 0 ||
      stat(resolve(b).c_str(), &sb) != 0)
    return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

OpenResult open_serial_port(const std::string& name, uint32_t baud) {
  if (name.empty()) return {nullptr, "the port name is empty"};
  std::string path = resolve(name);
  if (path.front() != '/') return {nullptr, "not a serial port name"};

  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {nullptr, os_error_text(errno)};
  if (!S_ISCHR(st.st_mode) || !is_tty_device(st.st_rdev)) return {nullptr, "not a serial port"};

  speed_t speed = speed_for(baud);
  if (speed == B0) return {nullptr, fmt::format("unsupported baud rate {}", baud)};

  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, os_error_text(errno)};
  // The device must still be the terminal that was checked (the name may have
  // been replaced between the check and the open).
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != st.st_rdev ||
      !isatty(fd)) {
    ::close(fd);
    return {nullptr, "not a serial port"};
  }

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    int e = errno;
    ::close(fd);
    return {nullptr, os_error_text(e)};
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 ||
      tcsetattr(fd, TCSANOW, &tio) != 0) {
    int e = errno;
    ::close(fd);
    return {nullptr, os_error_text(e)};
  }
  // One user of a port at a time, as COM ports behave on the target.
  ioctl(fd, TIOCEXCL);
  return {std::make_unique<TermiosPort>(fd, baud), {}};
}

}  // namespace kiosk::platform
