#pragma once

// The terminal write-ahead log: one live record per scope, owned by one
// operation id, kept in terminal_operations_v1.jsonl in the application data
// folder. A payment operation is written here before the card terminal is
// asked for money, so that a crash never leaves a charge without a record.

#include <filesystem>
#include <string>

#include "bridge/command.h"
#include "hardware/terminal_wal/journal_file.h"
#include "hardware/terminal_wal/journal_view.h"
#include "platform/data_protection.h"

namespace kiosk::wal {

// The product's journal environment for an application data folder: the local
// file system, the sodium protection with its key beside the journals, and
// diagnostics on standard error.
class JournalRuntime {
 public:
  explicit JournalRuntime(const std::filesystem::path& data_dir,
                          platform::FileSystem& fs = platform::local_file_system());
  // The same, with lookups of the log served from `view` and kept in step there.
  JournalRuntime(const std::filesystem::path& data_dir, JournalView& view,
                 platform::FileSystem& fs = platform::local_file_system())
      : JournalRuntime(data_dir, fs) {
    env_.view = &view;
  }
  JournalEnv& env() { return env_; }

 private:
  platform::SodiumDataProtection protection_;
  JournalEnv env_;
};

// The host's view of the log in `data_dir`, made on first use (which reads the
// file) and kept for the life of the process. The host is the log's only
// writer; the view still notices any other change of the file (journal_view.h).
JournalView& host_journal_view(const std::filesystem::path& data_dir);
// Under test automation: every durable append to a host's log is written to
// standard error with its count, for the benchmarks that count queue writes.
void log_host_journal_appends();

// The journals whose protected lines depend on the key in `data_dir`.
bool journals_hold_protected_lines(platform::FileSystem& fs, const std::filesystem::path& data_dir);

// Creates the folder and names the log file.
Failure terminal_wal_path(platform::FileSystem& fs, const std::filesystem::path& data_dir,
                          std::filesystem::path* path);

bridge::Outcome terminal_wal_load(JournalEnv& env, const std::filesystem::path& data_dir,
                                  const std::string& scope);
bridge::Outcome terminal_wal_write(JournalEnv& env, const std::filesystem::path& data_dir,
                                   const std::string& scope, SortedJson record);
bridge::Outcome terminal_wal_clear(JournalEnv& env, const std::filesystem::path& data_dir,
                                   const std::string& scope, const std::string& operation_id);

}  // namespace kiosk::wal
