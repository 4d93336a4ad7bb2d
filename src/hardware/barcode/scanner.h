#pragma once

// The serial barcode scanner: its configuration file barcode_config.json, the
// reader thread that cuts the incoming bytes into codes, and the event
// "barcode-scanned" {"code"} that carries each code to the page.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app.h"

namespace kiosk::barcode {

struct ScannerStatus {
  ScannerConfig config;
  bool running = false;
  std::optional<std::string> error;
  nlohmann::ordered_json to_json() const;
};

// Turns the bytes of the line into codes: CR or LF ends a code, printable ASCII
// is kept, every other byte is dropped, and a code without a line end is taken
// after 120 ms without a new byte.
class LineAssembler {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kIdle{120};
  // A device that sends printable bytes without ever pausing or ending a line
  // still has its text delivered in pieces of this size, never held without end.
  static constexpr size_t kMaxPending = 4096;

  explicit LineAssembler(Clock::time_point start) : last_byte_(start) {}
  // The lines completed by these bytes (untrimmed; empty ones included).
  std::vector<std::string> feed(const uint8_t* bytes, size_t count, Clock::time_point now);
  // The pending line when it has waited long enough, else none.
  std::optional<std::string> idle(Clock::time_point now);

 private:
  std::string pending_;
  Clock::time_point last_byte_;
};

// One running reader thread on one port.
class BarcodeReader {
 public:
  BarcodeReader(App& app, std::string port, uint32_t baud);
  ~BarcodeReader();  // stops and waits
  BarcodeReader(const BarcodeReader&) = delete;
  BarcodeReader& operator=(const BarcodeReader&) = delete;

  // Asks the thread to end and waits until it has closed its port.
  void stop();
  // True while the thread runs (it ends by itself when its port does not open).
  bool running() const { return alive_.load(); }

 private:
  void loop();
  App& app_;
  std::string port_;
  uint32_t baud_;
  std::atomic<bool> keep_going_{true};
  std::atomic<bool> alive_{true};
  std::thread thread_;
};

std::filesystem::path barcode_config_path(const App& app);
std::optional<ScannerConfig> parse_scanner_config(const std::string& text);
std::string scanner_config_json(const ScannerConfig& config);

struct StartResult {
  std::shared_ptr<BarcodeReader> reader;  // null on failure
  std::string error;
};
StartResult start_barcode_reader(App& app, const std::string& port, uint32_t baud);

// Trims the line; a non-empty code is logged masked and sent to the page.
void emit_barcode_scanned(App& app, const std::string& line);

ScannerStatus get_scanner_config(App& app);
ScannerStatus set_scanner_config(App& app, bool enabled, const std::string& port, uint32_t baud);
// Called once when the window exists: starts the reader when the saved
// configuration asks for it. Never fails.
void start_barcode_on_setup(App& app);

}  // namespace kiosk::barcode
