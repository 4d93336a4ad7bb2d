#pragma once

#include <atomic>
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

// The managed scanner state: the configuration plus the running flag shared with
// the reader thread, when one has been started. The reader loops while the flag
// is true and ends when it is cleared.
struct ScannerRuntime {
  ScannerConfig config;
  std::shared_ptr<std::atomic<bool>> running;
};

}  // namespace kiosk
