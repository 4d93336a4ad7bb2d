#pragma once

// A serial port at 8 data bits, no parity, one stop bit and no flow control. On
// the target the ports are COM names; on Linux they are tty devices (termios).
//
// Only serial devices are ever opened: a name that the port list gives, or a
// character device that is a terminal. Any other path (a regular file, a FIFO,
// a device such as a watchdog whose mere opening acts) is refused before it is
// opened, because port names come from the page and from configuration files.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace kiosk::platform {

using std::chrono::milliseconds;

// The outcome of one I/O step: empty error means success.
struct IoStatus {
  std::string error;  // "{system message} (os error {code})" or a plain sentence
  bool ok() const { return error.empty(); }
  static IoStatus success() { return {}; }
};

enum class ReadOutcome {
  Data,      // at least one byte was read
  TimedOut,  // nothing arrived within the time-out (never reported as zero bytes)
  Failed,    // the device reported an error or went away
};

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::TimedOut;
  size_t count = 0;   // bytes read when Data
  std::string error;  // when Failed (and a description when TimedOut)
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Writes all bytes or fails; waits at most `timeout` for the line to take each part.
  virtual IoStatus write(const uint8_t* data, size_t size, milliseconds timeout) = 0;
  IoStatus write(std::string_view bytes, milliseconds timeout) {
    return write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), timeout);
  }
  // Reads up to `capacity` bytes, waiting at most `timeout` for the first one.
  virtual ReadResult read(uint8_t* buffer, size_t capacity, milliseconds timeout) = 0;
  // Waits until everything written has left the port (at most `timeout` beyond
  // the line time of what is still queued).
  virtual IoStatus flush(milliseconds timeout) = 0;
  virtual void close() = 0;
};

struct OpenResult {
  std::unique_ptr<SerialPort> port;  // null on failure
  std::string error;                 // the reason when port is null
};

// Opens `name` at `baud` 8N1 without flow control. Bare names ("ttyUSB0") are
// looked up under /dev; every name must lead to a terminal character device
// (the devices the port list gives are such).
OpenResult open_serial_port(const std::string& name, uint32_t baud);

// True when the two names lead to the same device (or are equal as texts).
bool same_serial_device(const std::string& a, const std::string& b);

}  // namespace kiosk::platform
