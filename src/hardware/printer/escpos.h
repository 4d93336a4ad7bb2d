#pragma once

// ESC/POS output: the command set of the receipt printer and a printout in
// progress. The printout only builds bytes and hands them to a ByteSink; the
// sink decides where they go (the serial port, or a recording in tests and
// benchmarks).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"

namespace kiosk::printer {

namespace cmd {
inline constexpr std::string_view kInitialise{"\x1B\x40", 2};
inline constexpr std::string_view kAlignLeft{"\x1B\x61\x00", 3};
inline constexpr std::string_view kAlignCenter{"\x1B\x61\x01", 3};
inline constexpr std::string_view kBoldOn{"\x1B\x45\x01", 3};
inline constexpr std::string_view kBoldOff{"\x1B\x45\x00", 3};
inline constexpr std::string_view kSizeNormal{"\x1D\x21\x00", 3};
inline constexpr std::string_view kSizeDoubleHeight{"\x1D\x21\x01", 3};
inline constexpr std::string_view kSizeDouble{"\x1D\x21\x11", 3};
inline constexpr std::string_view kSizeQuadruple{"\x1D\x21\x33", 3};
inline constexpr std::string_view kCut{"\x1D\x56\x01", 3};
inline constexpr std::string_view kRasterMode3{"\x1D\x76\x30\x03", 4};
inline constexpr std::string_view kStatusRequest{"\x10\x04\x01", 3};
}  // namespace cmd

// Where the bytes of a printout go. Each call is one write of the printout.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual platform::IoStatus write(std::string_view bytes) = 0;
  virtual platform::IoStatus flush() = 0;
};

// The printer port: every write and the flush bounded by the port's time-out.
class SerialSink final : public ByteSink {
 public:
  static constexpr std::chrono::milliseconds kTimeout{5000};
  explicit SerialSink(platform::SerialPort& port) : port_(port) {}
  platform::IoStatus write(std::string_view bytes) override { return port_.write(bytes, kTimeout); }
  platform::IoStatus flush() override { return port_.flush(kTimeout); }

 private:
  platform::SerialPort& port_;
};

// Keeps every write; can be told to fail the n-th write (from 0) or the flush.
class RecordingSink final : public ByteSink {
 public:
  platform::IoStatus write(std::string_view bytes) override;
  platform::IoStatus flush() override;
  std::string bytes() const;  // everything written, in order
  const std::vector<std::string>& writes() const { return writes_; }
  bool flushed() const { return flushed_; }

  int fail_write_at = -1;
  bool fail_flush = false;

 private:
  std::vector<std::string> writes_;
  int attempts_ = 0;
  bool flushed_ = false;
};

// One printout. The first failing write ends it: nothing after it is written and
// the failure text ("Write error: …", "Flush error: …") is kept.
class Printout {
 public:
  explicit Printout(ByteSink& sink) : sink_(sink) {}

  // The text in EUC-KR (characters without a code become "&#N;"), then CR LF.
  void line(std::string_view utf8);
  void blank() { line({}); }
  void command(std::string_view bytes) { write(bytes); }
  void separator();
  // Bytes written as they are (picture data).
  void raw(std::string_view bytes) { write(bytes); }
  // Cut, then flush; only a printout flushed without error counts as printed.
  void finish();
  // Ends the printout with a failure of the layout itself.
  void fail(std::string text);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  void write(std::string_view bytes);
  ByteSink& sink_;
  std::string error_;
};

}  // namespace kiosk::printer
