#pragma once

#include <cstdint>
#include <string>

namespace kiosk {

// The printer's port and speed: the managed state and the content of printer_config.json.
struct PrinterConfig {
  std::string port = "COM5";
  uint32_t baud_rate = 9600;
};

}  // namespace kiosk
