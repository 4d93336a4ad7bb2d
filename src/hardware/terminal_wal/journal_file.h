#pragma once

// File operations of the journals: the backward scan for a scope's latest line,
// the sealed durable append, compaction through a temporary file and an atomic
// replace, and the quarantine of an unreadable latest record. Callers hold the
// journal's mutex and OS lock around every call.
//
// Invariants, stated once:
// - The state of a scope is its latest line; older lines never count.
// - An append returns success only after its line is on the storage device.
// - Every record starts on a line of its own: an append after a torn last line
//   first ends that line.
// - Compaction leaves the file either as it was or as the new content, never a mix.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "hardware/terminal_wal/wal_record.h"
#include "platform/data_protection.h"
#include "platform/file_system.h"

namespace kiosk::wal {

inline constexpr const char* kWalFileName = "terminal_operations_v1.jsonl";
inline constexpr const char* kQuarantineFileName = "terminal_operations_v1.quarantine.jsonl";
inline constexpr uint64_t kCompactThresholdBytes = 8388608;  // 8 MiB

class JournalView;

// What the file operations run against. Tests replace each piece.
struct JournalEnv {
  platform::FileSystem& fs;
  platform::DataProtection& protection;
  std::function<int64_t()> now_nanos = now_unix_nanos;
  // One diagnostic line (standard error in the product).
  std::function<void(const std::string&)> log_line;
  // The card transaction log's line for a quarantined record (scope, reason).
  std::function<void(const std::string& scope, const std::string& reason)> card_log;
  // An append of a value that would bring the file to this size compacts first.
  uint64_t compact_threshold = kCompactThresholdBytes;
  // Whether a torn last line found by an append is copied to the quarantine file
  // beside the journal before the append ends it.
  bool quarantine_torn_tail = true;
  // The host's copy of one journal file in memory (journal_view.h), which
  // lookups of that file are served from and its appends and compactions keep
  // in step; none: every lookup reads the file.
  JournalView* view = nullptr;
};

// The outcome of looking a scope up.
struct Lookup {
  enum class Kind {
    Live,        // `value` holds the live record
    Empty,       // no line, or a tombstone
    Unreadable,  // the latest line does not decode; `error` is TERMINAL_WAL_UNREADABLE:...
    Failed,      // the file or the key could not be used; `error` says why
  };
  Kind kind = Kind::Empty;
  SortedJson value;
  std::string error;

  static Lookup live(SortedJson v) { return {Kind::Live, std::move(v), {}}; }
  static Lookup empty() { return {}; }
  static Lookup failed(std::string e) { return {Kind::Failed, nullptr, std::move(e)}; }
  bool is_error() const { return kind == Kind::Unreadable || kind == Kind::Failed; }
};

// Calls `visit(line)` for each piece between line feeds, last piece first, until
// it returns false.
void for_each_line_backward(std::string_view content,
                            const std::function<bool(std::string_view)>& visit);

// A line read as a JSON object with a text member `scope`, else null.
SortedJson parse_journal_line(std::string_view line);

// What a lookup needs of a live record: all of it, or only its operation id,
// which a write checks and which the host's view hands out without copying a
// record of hundreds of kilobytes (a live value then holds at least the
// record's "operationId" member, when it has one).
enum class Want { Record, OperationId };

Lookup find_latest_record(JournalEnv& env, const std::filesystem::path& path,
                          std::string_view scope, Want want = Want::Record);
Lookup load_or_quarantine(JournalEnv& env, const std::filesystem::path& path,
                          std::string_view scope, Want want = Want::Record);
// `value` is taken, as the host's view keeps it.
Failure append_wal_record(JournalEnv& env, const std::filesystem::path& path,
                          std::string_view scope, SortedJson value);
Failure compact_wal_file(JournalEnv& env, const std::filesystem::path& path);

// True when a journal file holds a protected line, or cannot be read to tell.
bool holds_protected_lines(platform::FileSystem& fs, const std::filesystem::path& path);

}  // namespace kiosk::wal
