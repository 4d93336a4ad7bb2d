/*
 * Finds, checks and drives the receipt printer through a serial port that each operation opens for
 * itself. At startup init_printer reads the saved settings, and auto_detect_printer scans ports
 * and speeds when none can be used. Both leave the result in the PrinterConfig behind
 * app.printer(), which check_printer and the ordinary print commands then read. Those prints share
 * one path that opens the port, lays out the slip, closes the port and turns the Printout's error
 * into the result. probe_printer_now stands apart: it takes its port and speed from the caller and
 * leaves the configuration alone.
 */
#include "hardware/printer/printer.h"

#include <fmt/format.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "hardware/printer/receipt.h"
#include "platform/serial_list.h"

namespace kiosk::printer {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFileName = "printer_config.json";
// Tried in this order on each port. A silent port costs about 600 ms a speed (100 ms pause, 500 ms
// read), so about 3 s for all five.
constexpr uint32_t kDetectBauds[] = {9600, 115200, 19200, 38400, 57600};
constexpr const char* kNotFound = "프린터를 찾을 수 없습니다. COM 포트와 연결 상태를 확인해주세요.";
constexpr const char* kSavedUnreachable =
    "저장된 프린터에 연결할 수 없습니다. 프린터 전원/케이블을 확인해주세요.";

void log(const std::string& line) { std::cerr << "[프린터] " << line << '\n'; }

PrinterStatus connected(const std::string& port, uint32_t baud) {
  return {true, port, baud, std::nullopt};
}

}  // namespace

std::vector<std::string> system_port_names() {
  std::vector<std::string> names;
  for (const platform::SerialPortInfo& p : platform::list_serial_ports()) names.push_back(p.name);
  return names;
}

// The "error" key is present even on success, as null, so a reader can rely on all four keys.
nlohmann::ordered_json PrinterStatus::to_json() const {
  return {{"connected", connected},
          {"port", port},
          {"baud_rate", baud_rate},
          {"error", error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr)}};
}

std::filesystem::path printer_config_path(const ConfigFolders& folders) {
  return config_file_path(folders, kFileName);
}

// Unknown keys are ignored. With exceptions switched off, text that is not JSON gives a discarded
// value, which fails the object test like any other wrong type.
std::optional<PrinterConfig> parse_printer_config(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto port = j.find("port");
  auto baud = j.find("baud_rate");
  if (port == j.end() || !port->is_string()) return std::nullopt;
  // Only a whole non-negative JSON integer counts: 9600.0 and "9600" do not.
  if (baud == j.end() || !baud->is_number_unsigned()) return std::nullopt;
  return PrinterConfig{port->get<std::string>(), static_cast<uint32_t>(baud->get<uint64_t>())};
}

// ordered_json keeps insertion order, so baud_rate comes before port in the file.
std::string printer_config_json(const PrinterConfig& config) {
  nlohmann::ordered_json j;
  j["baud_rate"] = config.baud_rate;
  j["port"] = config.port;
  return j.dump(2);
}

// A failed write is only logged: callers get no result, and their PrinterStatus does not change
// because of it.
void save_printer_config(const ConfigFolders& folders, const PrinterConfig& config) {
  auto path = printer_config_path(folders);
  platform::Status s =
      write_config_file(platform::local_file_system(), path, printer_config_json(config));
  if (s.is_ok())
    log(fmt::format("설정 저장 완료: {}", path.string()));
  else
    log(fmt::format("설정 저장 실패 ({}): {}", path.string(), s.message()));
}

platform::OpenResult open_printer_port(const std::string& port, uint32_t baud) {
  platform::OpenResult r = platform::open_serial_port(port, baud);
  if (!r.port) r.error = fmt::format("프린터 연결 실패 ({}): {}", port, r.error);
  return r;
}

// Any byte counts as an answer; its value is not examined. The port stays open in both cases, so
// the caller has to close it.
bool probe_printer_status(platform::SerialPort& port) {
  if (!port.write(cmd::kStatusRequest, 500ms).ok()) return false;
  port.flush(500ms);
  std::this_thread::sleep_for(100ms);
  uint8_t answer = 0;
  return port.read(&answer, 1, 500ms).outcome == platform::ReadOutcome::Data;
}

// The first port and speed that answer win and the rest are not tried. When nothing answers, the
// returned COM5 at 9600 is only a status: the stored configuration and the file stay as they were.
PrinterStatus auto_detect_printer(App& app, const ConfigFolders& folders, const PortLister& list) {
  // Calling an empty std::function would throw, so a missing lister counts as a machine without
  // ports.
  std::vector<std::string> ports = list ? list() : std::vector<std::string>{};
  ScannerConfig scanner = app.scanner().snapshot().config;
  for (const std::string& name : ports) {
    // The scanner's port is in use by the reader, and a probe sent to a scanner
    // would only disturb it.
    if (scanner.enabled && !scanner.port.empty() &&
        platform::same_serial_device(name, scanner.port))
      continue;
    for (uint32_t baud : kDetectBauds) {
      platform::OpenResult opened = open_printer_port(name, baud);
      if (!opened.port) continue;
      log(fmt::format("스캔 중: {} @ {}bps", name, baud));
      if (!probe_printer_status(*opened.port)) {
        opened.port->close();
        continue;
      }
      log(fmt::format("감지 성공: {} @ {}bps", name, baud));
      // Memory and file change under one lock, so no print can start between the two with the old
      // settings.
      app.printer().with([&](PrinterConfig& c) {
        c = PrinterConfig{name, baud};
        save_printer_config(folders, c);
      });
      opened.port->close();
      return connected(name, baud);
    }
  }
  return {false, "COM5", 9600, std::string(kNotFound)};
}

// A saved printer that does not open is reported as unreachable and does not start a scan;
// detection runs only when no usable settings were read.
PrinterStatus init_printer(App& app, const ConfigFolders& folders, const PortLister& list) {
  std::string text;
  bool legacy = false;
  platform::FileSystem& fs = platform::local_file_system();
  bool read = fs.read_file(printer_config_path(folders), &text).is_ok();
  // The copy beside the executable is read only when the data folder's file cannot be read. A file
  // that reads but does not parse goes on to detection instead.
  if (!read) {
    read = fs.read_file(folders.beside_executable() / kFileName, &text).is_ok();
    legacy = read;
  }
  std::optional<PrinterConfig> saved = read ? parse_printer_config(text) : std::nullopt;
  if (!saved) {
    log("저장된 설정 없음, 자동감지 시작");
    PrinterStatus found = auto_detect_printer(app, folders, list);
    if (found.connected)
      log(fmt::format("자동감지 성공: {} @ {}bps", found.port, found.baud_rate));
    else
      log(fmt::format("자동감지 실패: Some(\"{}\")", found.error.value_or("")));
    return found;
  }
  log(fmt::format("저장된 설정 로드: {} @ {}bps{}", saved->port, saved->baud_rate,
                  legacy ? " (레거시 exe 옆 위치)" : ""));
  // Copied before the port is tried, so the settings move to the data folder even while the
  // printer is off.
  if (legacy) save_printer_config(folders, *saved);
  // Set before opening as well, so later prints use the saved port once the printer is back.
  app.printer().with([&](PrinterConfig& c) { c = *saved; });

  platform::OpenResult opened = open_printer_port(saved->port, saved->baud_rate);
  if (!opened.port) {
    log("저장된 설정 포트 열기 실패 — 설정은 유지: " + opened.error);
    return {false, saved->port, saved->baud_rate, std::string(kSavedUnreachable)};
  }
  // The answer only goes to the log. An open port is enough to report connected, even if the
  // printer ignores status requests.
  bool answered = probe_printer_status(*opened.port);
  log(fmt::format("저장된 설정 적용 (포트 열림, 상태응답={})", answered ? "true" : "false"));
  opened.port->close();
  return connected(saved->port, saved->baud_rate);
}

// Nothing is sent: connected here means only that the port opens at the stored speed.
PrinterStatus check_printer(App& app) {
  return app.printer().with([](PrinterConfig& c) {
    platform::OpenResult opened = open_printer_port(c.port, c.baud_rate);
    if (!opened.port) return PrinterStatus{false, c.port, c.baud_rate, opened.error};
    opened.port->close();
    return connected(c.port, c.baud_rate);
  });
}

PrinterStatus set_printer_config(App& app, const ConfigFolders& folders, const std::string& port,
                                 uint32_t baud) {
  return app.printer().with([&](PrinterConfig& c) {
    // The new values stay in force even when the port does not open, so the
    // settings panel keeps showing what staff chose.
    c = PrinterConfig{port, baud};
    platform::OpenResult opened = open_printer_port(port, baud);
    // Returning before the save keeps the last settings that opened in the file, while memory
    // already holds the new ones.
    if (!opened.port) return PrinterStatus{false, port, baud, opened.error};
    save_printer_config(folders, c);
    opened.port->close();
    return connected(port, baud);
  });
}

namespace {

// Opens the configured printer under the PrinterConfig lock and runs one printout.
PrintResult print_on_configured(App& app, const std::function<void(Printout&)>& lay_out) {
  return app.printer().with([&](PrinterConfig& c) -> PrintResult {
    platform::OpenResult opened = open_printer_port(c.port, c.baud_rate);
    if (!opened.port) return opened.error;
    SerialSink sink(*opened.port);
    Printout out(sink);
    // Write failures collect in `out` instead of ending the layout, so the port is closed first
    // and the error is read afterwards.
    lay_out(out);
    opened.port->close();
    if (!out.ok()) return out.error();
    return std::nullopt;
  });
}

}  // namespace

PrintResult print_receipt_now(App& app, const ReceiptData& data) {
  return print_on_configured(app,
                             [&](Printout& out) { print_receipt(out, data, now_moment().local); });
}

PrintResult print_test_page_now(App& app) {
  ReceiptData sample = test_page_data();
  return print_on_configured(
      app, [&](Printout& out) { print_receipt(out, sample, now_moment().local); });
}

PrintResult print_order_ticket_now(App& app, const OrderTicket& ticket) {
  return print_on_configured(app, [&](Printout& out) {
    // Read inside the lock with the port already open, so a ticket that waited for another print
    // shows its own printing time.
    Moment now = now_moment();
    const Picture* picture = nullptr;
    std::optional<size_t> number;
    // The shared picture counter advances only for tickets that ask for a picture.
    if (ticket.message_image) {
      number = pick_message_picture(now.unix_ns);
      picture = &message_pictures()[*number];
    }
    print_order_ticket(out, ticket, picture, number, now.local);
  });
}

// Works without the PrinterConfig lock and saves nothing, so staff can try a port before choosing
// it.
PrintResult probe_printer_now(const std::string& port, uint32_t baud) {
  platform::OpenResult opened = open_printer_port(port, baud);
  if (!opened.port) return opened.error;
  SerialSink sink(*opened.port);
  Printout out(sink);
  print_probe_slip(out, port, baud, now_moment().local);
  opened.port->close();
  if (!out.ok()) return out.error();
  return std::nullopt;
}

}  // namespace kiosk::printer
