/*
 * Carries scanned codes from the serial port to the page. The reader thread reads blocks,
 * LineAssembler cuts them into lines, and emit_barcode_scanned() trims each line and emits the
 * event. Configuration and reader are kept together in the ScannerRuntime that
 * app.scanner().with() hands out. A change of configuration is written to the file and then
 * replaces the reader; at start-up the same file decides whether a reader is started.
 */
#include "hardware/barcode/scanner.h"

#include <fmt/format.h>

#include <iostream>
#include <system_error>

#include "hardware/config_files.h"
#include "platform/serial_port.h"

namespace kiosk::barcode {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFileName = "barcode_config.json";
// Passed to each read so that the loop gets back to its stop flag and to the 120 ms idle check
// between bytes.
constexpr auto kReadTimeout = 30ms;
constexpr auto kErrorPause = 200ms;
constexpr size_t kReadBlock = 256;

void log(const std::string& line) { std::cerr << "[바코드] " << line << '\n'; }

// Scanned codes are payment barcodes, voucher numbers and member codes: the log
// shows only their length and last four characters.
std::string masked(const std::string& code) {
  std::string suffix = code.size() > 4 ? code.substr(code.size() - 4) : code;
  return fmt::format("[REDACTED:length={}:suffix={}]", code.size(), suffix);
}

std::string trim_blanks(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Takes an object with the three keys or an array in the order enabled, port, baud rate, such as
// [true, "COM3", 9600]. A missing field or a wrong type rejects the whole configuration; no
// defaults are filled in.
std::optional<ScannerConfig> from_json(const nlohmann::json& j) {
  const nlohmann::json *enabled = nullptr, *port = nullptr, *baud = nullptr;
  if (j.is_object()) {
    auto find = [&j](const char* k) {
      auto it = j.find(k);
      return it == j.end() ? nullptr : &*it;
    };
    enabled = find("enabled");
    port = find("port");
    baud = find("baud_rate");
  } else if (j.is_array() && j.size() == 3) {
    enabled = &j[0];
    port = &j[1];
    baud = &j[2];
  }
  if (!enabled || !port || !baud) return std::nullopt;
  if (!enabled->is_boolean() || !port->is_string() || !baud->is_number_unsigned())
    return std::nullopt;
  uint64_t b = baud->get<uint64_t>();
  // Without this check the cast would wrap 4294967296 to 0.
  if (b > 0xFFFFFFFFull) return std::nullopt;
  return ScannerConfig{enabled->get<bool>(), port->get<std::string>(), static_cast<uint32_t>(b)};
}

// A reader object can outlive its thread, for example when the port did not open, so the pointer
// alone does not mean running.
bool holds_running_reader(const ScannerRuntime& r) { return r.reader && r.reader->running(); }

}  // namespace

nlohmann::ordered_json ScannerStatus::to_json() const {
  nlohmann::ordered_json j = {{"enabled", config.enabled},
                              {"port", config.port},
                              {"baud_rate", config.baud_rate},
                              {"running", running}};
  if (error) j["error"] = *error;
  return j;
}

// Text without a line end stays in pending_ across calls: "12" and then "34\r" give "1234".
// "AB\r\n" gives "AB" and an empty line, which emit_barcode_scanned() drops.
std::vector<std::string> LineAssembler::feed(const uint8_t* bytes, size_t count,
                                             Clock::time_point now) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (b == '\r' || b == '\n') {
      lines.push_back(std::move(pending_));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      pending_.clear();
    } else if (b >= 0x20 && b <= 0x7E) {
      pending_.push_back(static_cast<char>(b));
      // Only kept bytes restart the idle time; dropped control bytes do not delay a pending code.
      last_byte_ = now;
      if (pending_.size() >= kMaxPending) {
        lines.push_back(std::move(pending_));
        pending_.clear();
      }
    }
  }
  return lines;
}

std::optional<std::string> LineAssembler::idle(Clock::time_point now) {
  if (pending_.empty()) return std::nullopt;
  if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte_) < kIdle)
    return std::nullopt;
  std::string line = std::move(pending_);
  pending_.clear();
  return line;
}

BarcodeReader::BarcodeReader(App& app, std::string port, uint32_t baud)
    : app_(app), port_(std::move(port)), baud_(baud) {
  thread_ = std::thread([this] { loop(); });  // throws std::system_error when it cannot start
}

BarcodeReader::~BarcodeReader() { stop(); }

// Can be called again, since a joined thread is no longer joinable. On the reader thread itself it
// only sets the flag, because a thread cannot join itself.
void BarcodeReader::stop() {
  keep_going_.store(false);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void BarcodeReader::loop() {
  // Clears alive_ on every way out of loop(), the early return included. It is declared before the
  // port, so it is destroyed after it and the flag drops last.
  struct Alive {
    std::atomic<bool>& flag;
    ~Alive() { flag.store(false); }
  } alive{alive_};

  platform::OpenResult opened = platform::open_serial_port(port_, baud_);
  if (!opened.port) {
    log(fmt::format("리더 스레드 포트 열기 실패 ({}): {}", port_, opened.error));
    return;
  }
  log(fmt::format("시리얼 리더 시작: {} @ {}", port_, baud_));
  LineAssembler lines(LineAssembler::Clock::now());
  uint8_t buffer[kReadBlock];
  while (keep_going_.load()) {
    platform::ReadResult r = opened.port->read(buffer, sizeof buffer, kReadTimeout);
    if (r.outcome == platform::ReadOutcome::Failed) {
      log("읽기 오류: " + r.error);
      auto until = LineAssembler::Clock::now() + kErrorPause;
      // The pause is slept in 10 ms slices so that stop() need not wait for all of it.
      while (keep_going_.load() && LineAssembler::Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    } else if (r.outcome == platform::ReadOutcome::Data) {
      for (const std::string& line : lines.feed(buffer, r.count, LineAssembler::Clock::now()))
        emit_barcode_scanned(app_, line);
    }
    // Checked after every read, whatever its outcome, since a code without a line end is completed
    // by time and not by data.
    if (auto line = lines.idle(LineAssembler::Clock::now())) emit_barcode_scanned(app_, *line);
  }
  log("시리얼 리더 종료: " + port_);
  opened.port->close();
}

std::filesystem::path barcode_config_path(const App& app) {
  return config_file_path(ConfigFolders::of(app), kFileName);
}

std::optional<ScannerConfig> parse_scanner_config(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return from_json(j);
}

std::string scanner_config_json(const ScannerConfig& c) {
  nlohmann::ordered_json j;
  j["enabled"] = c.enabled;
  j["port"] = c.port;
  j["baud_rate"] = c.baud_rate;
  return j.dump(2);
}

// Opens the port once as a test so that the caller gets the error text; the reader thread can only
// log its own failure. The test port has to be closed before the thread opens the same port again.
StartResult start_barcode_reader(App& app, const std::string& port, uint32_t baud) {
  platform::OpenResult test = platform::open_serial_port(port, baud);
  if (!test.port)
    return {nullptr, fmt::format(" 바코드 포트 열기 실패 ({}): {}", port, test.error)};
  test.port->close();
  std::this_thread::sleep_for(50ms);
  try {
    return {std::make_shared<BarcodeReader>(app, port, baud), {}};
  } catch (const std::system_error& e) {
    return {nullptr, fmt::format(" 바코드 리더 스레드 시작 실패 ({}): {}", port, e.what())};
  }
}

void emit_barcode_scanned(App& app, const std::string& line) {
  if (line.empty()) return;
  std::string code = trim_blanks(line);
  if (code.empty()) return;
  log("스캔 방출: " + masked(code));
  app.emit("barcode-scanned", {{"code", code}});
}

ScannerStatus get_scanner_config(App& app) {
  return app.scanner().with([](ScannerRuntime& r) {
    return ScannerStatus{r.config, holds_running_reader(r), std::nullopt};
  });
}

// A failed save is only logged: the new configuration still takes effect for this run. No reader
// is started when scanning is disabled or the port name is empty.
ScannerStatus set_scanner_config(App& app, bool enabled, const std::string& port, uint32_t baud) {
  ScannerConfig config{enabled, port, baud};
  auto path = barcode_config_path(app);
  platform::Status saved =
      write_config_file(platform::local_file_system(), path, scanner_config_json(config));
  if (saved.is_ok())
    log("설정 저장 완료: " + path.string());
  else
    log(fmt::format("설정 저장 실패 ({}): {}", path.string(), saved.message()));

  return app.scanner().with([&](ScannerRuntime& r) {
    // The old reader is waited for, so that its port is free again before the
    // new reader's test opening (a port has one user at a time).
    if (r.reader) {
      r.reader->stop();
      r.reader.reset();
    }
    r.config = config;
    std::optional<std::string> error;
    if (enabled && !port.empty()) {
      StartResult started = start_barcode_reader(app, port, baud);
      if (started.reader)
        r.reader = std::move(started.reader);
      else
        error = started.error;
    }
    // alive_ starts out true, so a reader just created counts as running even before its thread
    // has opened the port.
    return ScannerStatus{r.config, holds_running_reader(r), error};
  });
}

// A file that cannot be read or parsed leaves the runtime as it was, without a log line.
void start_barcode_on_setup(App& app) {
  std::string text;
  if (!platform::local_file_system().read_file(barcode_config_path(app), &text).is_ok()) return;
  std::optional<ScannerConfig> config = parse_scanner_config(text);
  if (!config) return;
  app.scanner().with([&](ScannerRuntime& r) {
    // Stored even when no reader starts, so get_scanner_config() reports the saved values.
    r.config = *config;
    if (!config->enabled || config->port.empty()) return;
    StartResult started = start_barcode_reader(app, config->port, config->baud_rate);
    if (started.reader)
      r.reader = std::move(started.reader);
    else
      log("자동 시작 실패: " + started.error);
  });
}

}  // namespace kiosk::barcode
