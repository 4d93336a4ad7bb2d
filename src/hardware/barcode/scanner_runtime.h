#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kiosk {

// The content of barcode_config.json.
struct ScannerConfig {
  bool enabled = false;
  std::string port;
  uint32_t baud_rate = 9600;
};

namespace barcode {
class BarcodeReader;
}

// The managed scanner state: the configuration plus the reader thread, when one
// has been started. Dropping the reader stops its thread and waits for it.
struct ScannerRuntime {
  ScannerConfig config;
  std::shared_ptr<barcode::BarcodeReader> reader;
};

}  // namespace kiosk
