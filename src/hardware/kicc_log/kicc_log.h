#pragma once

// The card transaction log: one masked JSON line per exchange with the card
// agent (and per quarantined write-ahead record) in kicc_transactions.jsonl.
// Best-effort: a failure is one "[kicc_log]" line on standard error and never
// reaches the caller.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>

#include "app.h"

namespace kiosk::kicc_log {

// An open log file. Writes land at the end of the file.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Whether the file is empty or ends with "\n" (a torn line otherwise).
  virtual std::error_code ends_with_newline(bool& yes) = 0;
  // Writes all of `bytes` at the end of the file.
  virtual std::error_code append(std::string_view bytes) = 0;
  // Flushes the file to the storage device.
  virtual std::error_code sync() = 0;
};

// The file services the log uses, so tests can inject faults.
class LogFiles {
 public:
  virtual ~LogFiles() = default;
  virtual std::error_code create_directories(const std::filesystem::path& dir) = 0;
  virtual std::unique_ptr<AppendFile> open_append(const std::filesystem::path& file,
                                                  std::error_code& ec) = 0;
};

// The real files of the machine (open with O_APPEND, fsync).
LogFiles& system_files();

inline constexpr const char* kFileName = "kicc_transactions.jsonl";

// Masks `record` (every depth), adds the reply digest, `ts`, `kind`,
// `payment_method` and `amount`, and appends it as one line, flushed to disk
// before it returns.
void append_kicc_log(const App& app, std::string_view kind, std::string_view payment_method,
                     uint32_t amount, nlohmann::json record);
void append_kicc_log(const std::filesystem::path& data_dir, std::string_view kind,
                     std::string_view payment_method, uint32_t amount, nlohmann::json record,
                     LogFiles& files);

// The masking of the log, applied in place at every depth; every other text
// has its card numbers masked (payment/card_numbers.h).
void redact_sensitive_fields(nlohmann::json& value);

// The digest of the agent's reply codes (`raw_response` of a payment result).
nlohmann::json response_diagnostics(const nlohmann::json& reply);

// RFC 3339 in UTC with the fewest of 0, 3, 6 or 9 fraction digits and "+00:00".
std::string rfc3339_utc(int64_t seconds, uint32_t nanos);

}  // namespace kiosk::kicc_log
