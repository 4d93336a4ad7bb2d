#pragma once

// The host's copy in memory of the write-ahead log's latest line per scope, so
// that a load, and a write's check of the live operation, do not read and scan
// the whole file each time: at depth the offline order queue makes that file
// megabytes long, and the commands run on the thread that draws the page.
//
// The file stays the only truth. The view is read from it on first use, kept in
// step by the appends and compactions made through it, and trusted only while
// the file's stamp (identity, size, change times) is the one those left: any
// other change of the file, by another process or by hand, makes the next
// lookup read the file again. A step that failed part-way forgets the copy,
// since the file may then hold more than its caller was told. Every call runs
// under the journal's mutex and OS lock, like the file operations themselves.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "hardware/terminal_wal/journal_file.h"

namespace kiosk::wal {

class JournalView {
 public:
  explicit JournalView(std::filesystem::path path) : path_(std::move(path)) {}
  JournalView(const JournalView&) = delete;
  JournalView& operator=(const JournalView&) = delete;

  // The journal file this view copies; other files pass it by.
  const std::filesystem::path& path() const { return path_; }

  // What find_latest_record would answer, from memory when the file is as the
  // view last saw it.
  Lookup find(JournalEnv& env, std::string_view scope, Want want = Want::Record);

  // Whether the file is still as the view last saw it. Asked before a change,
  // so that the view follows only changes made on top of what it holds.
  bool current(JournalEnv& env);
  // After a durable append of `line` (without its line feed), which seals
  // `value` (null: a tombstone) for `scope`.
  void appended(JournalEnv& env, std::string_view scope, SortedJson value, std::string line);
  // What a compaction of the file writes, from memory (only while current): the
  // latest line of every scope that survives, in byte order of the scopes.
  Failure compacted(JournalEnv& env, std::string* out);
  // After a compaction made while the view was current: the same records in
  // a new file.
  void rewritten(JournalEnv& env);
  // After a step that failed: the next lookup reads the file again.
  void forget() { loaded_ = false; }

  // Whether each durable append is written to the diagnostics (with its count),
  // so that a driven host can be measured by what it writes.
  bool log_appends = false;

  // Durable appends made through this view since the process started, per scope.
  uint64_t appends(std::string_view scope) const;
  // Whole reads of the file the view has made (its start and every re-read).
  uint64_t file_reads() const { return file_reads_; }

 private:
  struct Latest {
    std::string line;          // the latest line as the file holds it
    bool sealed_here = false;  // written by this process, so already in compact form
    bool decoded = false;
    SortedJson value;  // once decoded: the record, or null for no live record
  };

  Lookup reload(JournalEnv& env, const platform::FileStamp& stamp);
  void restamp(JournalEnv& env);

  std::filesystem::path path_;
  bool loaded_ = false;
  platform::FileStamp stamp_;
  std::map<std::string, Latest, std::less<>> latest_;
  std::map<std::string, uint64_t, std::less<>> appends_;
  uint64_t file_reads_ = 0;
};

}  // namespace kiosk::wal
