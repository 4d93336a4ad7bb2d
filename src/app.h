#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "hardware/barcode/scanner_runtime.h"
#include "hardware/printer/printer_config.h"

namespace kiosk {

// A value owned by the application for the life of the process, guarded by one
// mutex. with() holds the lock for the whole callback.
template <class T>
class Managed {
 public:
  explicit Managed(T initial = T{}) : value_(std::move(initial)) {}
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  T snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  T value_;
};

// Sends one event to every listener of the page. May be called from any thread;
// the implementation hands the delivery to the main loop.
using EventEmitter = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// The application handle given to command bodies: where native files live, how
// events leave, and the two managed states.
class App {
 public:
  App(std::filesystem::path data_dir, EventEmitter emitter)
      : data_dir_(std::move(data_dir)), emitter_(std::move(emitter)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The application data folder; every native file lives here.
  const std::filesystem::path& data_dir() const { return data_dir_; }

  void emit(std::string_view event, const nlohmann::json& payload) const {
    if (emitter_) emitter_(event, payload);
  }

  Managed<PrinterConfig>& printer() { return printer_; }
  Managed<ScannerRuntime>& scanner() { return scanner_; }

 private:
  std::filesystem::path data_dir_;
  EventEmitter emitter_;
  Managed<PrinterConfig> printer_;
  Managed<ScannerRuntime> scanner_;
};

}  // namespace kiosk
