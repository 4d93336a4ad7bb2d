#pragma once

// Where the receipt printer is (port and speed, printer_config.json), the status
// probe, the four configuration commands and the print commands.
//
// The port is never kept open between commands: each command and each print
// opens it, uses it and closes it. The PrinterConfig lock is held for a whole
// print, so a configuration change never interleaves with one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "hardware/config_files.h"
#include "hardware/printer/order_ticket.h"
#include "hardware/printer/receipt_records.h"
#include "platform/serial_port.h"

namespace kiosk::printer {

struct PrinterStatus {
  bool connected = false;
  std::string port;
  uint32_t baud_rate = 0;
  std::optional<std::string> error;
  nlohmann::ordered_json to_json() const;
};

std::filesystem::path printer_config_path(const ConfigFolders& folders);
// The configuration from the text of a printer_config.json; none when it does not fit.
std::optional<PrinterConfig> parse_printer_config(const std::string& text);
std::string printer_config_json(const PrinterConfig& config);
void save_printer_config(const ConfigFolders& folders, const PrinterConfig& config);

// The port at the printer's settings, or "프린터 연결 실패 ({port}): {reason}".
platform::OpenResult open_printer_port(const std::string& port, uint32_t baud);
// Sends DLE EOT 1 and waits briefly for any answer byte.
bool probe_printer_status(platform::SerialPort& port);

// The names of the serial ports in the order the port list gives them.
using PortLister = std::function<std::vector<std::string>()>;
// The machine's serial ports as the port list gives them.
std::vector<std::string> system_port_names();

PrinterStatus init_printer(App& app, const ConfigFolders& folders, const PortLister& list);
PrinterStatus check_printer(App& app);
PrinterStatus set_printer_config(App& app, const ConfigFolders& folders, const std::string& port,
                                 uint32_t baud);
// Never probes the port the serial barcode scanner is configured on.
PrinterStatus auto_detect_printer(App& app, const ConfigFolders& folders, const PortLister& list);

// Print commands: empty on success, else the failure text.
using PrintResult = std::optional<std::string>;
PrintResult print_receipt_now(App& app, const ReceiptData& data);
PrintResult print_test_page_now(App& app);
PrintResult print_order_ticket_now(App& app, const OrderTicket& ticket);
PrintResult probe_printer_now(const std::string& port, uint32_t baud);

}  // namespace kiosk::printer
