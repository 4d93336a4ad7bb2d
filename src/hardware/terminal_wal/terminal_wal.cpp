/*
 * Loads, writes and clears the single live record of a scope in the log. Each operation checks its
 * arguments first, then goes through with_wal_locks, which takes the in-process mutex before the
 * OS lock, so that the lookup and the append that depends on it run as one step. A write appends a
 * line, and a clear appends a null record and then compacts the file. Failures come back as
 * rejected outcomes carrying their text. The rest builds the journal environment and keeps one
 * shared view per data folder.
 */
#include "hardware/terminal_wal/terminal_wal.h"

#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>

#include "hardware/kicc_log/kicc_log.h"
#include "hardware/terminal_wal/incident_journal.h"
#include "hardware/terminal_wal/journal_lock.h"

namespace kiosk::wal {

using bridge::Outcome;

namespace {

void to_stderr(const std::string& line) { std::cerr << line << std::endl; }

// Takes WAL_LOCK, resolves the log, takes its OS lock and runs `work(path)`.
template <class Work>
Outcome with_wal_locks(JournalEnv& env, const std::filesystem::path& data_dir, Work&& work) {
  // The OS lock is a local of the first lambda, so it is held until work returns and released
  // before control goes back to the mutex. The second lambda turns the mutex's own refusal, as
  // after an escaped exception, into a rejected outcome.
  return wal_mutex().run(
      [&]() -> Outcome {
        std::filesystem::path path;
        if (auto f = terminal_wal_path(env.fs, data_dir, &path)) return Outcome::reject(*f);
        std::unique_ptr<platform::FileLock> lock;
        if (auto f = acquire_os_lock(env.fs, path, &lock)) return Outcome::reject(*f);
        return work(path);
      },
      [](const std::string& text) { return Outcome::reject(text); });
}

// Null stands for a scope without a live record, so a caller of load can't tell a scope that was
// never written from one that was cleared.
Outcome reply_lookup(Lookup found) {
  if (found.is_error()) return Outcome::reject(found.error);
  if (found.kind != Lookup::Kind::Live) return Outcome::reply(nullptr);
  return Outcome::reply(std::move(found.value));
}

}  // namespace

// protection_ is declared before env_ and so exists when env_ is built from it. The lambdas copy
// data_dir because they outlive this call, but the first holds fs by reference, so fs must outlive
// the runtime.
JournalRuntime::JournalRuntime(const std::filesystem::path& data_dir, platform::FileSystem& fs)
    : protection_(fs, data_dir / platform::SodiumDataProtection::kKeyFileName,
                  [&fs, data_dir] { return journals_hold_protected_lines(fs, data_dir); }),
      env_{fs, protection_, now_unix_nanos, to_stderr,
           [data_dir](const std::string& scope, const std::string& reason) {
             kicc_log::append_kicc_log(data_dir, "terminal_wal_quarantined", scope, 0,
                                       SortedJson{{"reason", reason}, {"scope", scope}},
                                       kicc_log::system_files());
           }} {}

namespace {
// Atomic because log_host_journal_appends stores it without the mutex that guards the views.
std::atomic<bool> log_appends{false};
}  // namespace

JournalView& host_journal_view(const std::filesystem::path& data_dir) {
  // Never destroyed: a journal command still running on a worker thread when
  // the process ends must not meet a view that static destruction has freed.
  static auto* mutex = new std::mutex;
  static auto* views = new std::map<std::filesystem::path, std::unique_ptr<JournalView>>;
  std::lock_guard<std::mutex> guard(*mutex);
  // A new key yields an empty pointer, so the view is built just once per path. Paths are compared
  // as given: two spellings of one folder get two views.
  auto& view = (*views)[data_dir];
  if (!view) view = std::make_unique<JournalView>(data_dir / kWalFileName);
  // Copied on every call, so a view made before logging was switched on picks it up at the next
  // request.
  view->log_appends = log_appends.load();
  return *view;
}

void log_host_journal_appends() { log_appends = true; }

bool journals_hold_protected_lines(platform::FileSystem& fs,
                                   const std::filesystem::path& data_dir) {
  // Both journals count, because a new key would leave the protected lines of either one
  // unreadable.
  return holds_protected_lines(fs, data_dir / kWalFileName) ||
         holds_protected_lines(fs, data_dir / incident::kEvidenceFolder / incident::kEvidenceFile);
}

Failure terminal_wal_path(platform::FileSystem& fs, const std::filesystem::path& data_dir,
                          std::filesystem::path* path) {
  // With an empty folder the joined path would be the bare file name, and the log would land in
  // the working directory.
  if (data_dir.empty())
    return "terminal WAL directory resolution failed: the application data folder is not known";
  platform::Status s = fs.create_dirs(data_dir);
  if (!s.is_ok()) return "terminal WAL directory creation failed: " + s.message();
  *path = data_dir / kWalFileName;
  return std::nullopt;
}

Outcome terminal_wal_load(JournalEnv& env, const std::filesystem::path& data_dir,
                          const std::string& scope) {
  if (!is_wal_scope(scope)) return Outcome::reject("invalid terminal WAL scope");
  return with_wal_locks(env, data_dir, [&](const std::filesystem::path& path) {
    return reply_lookup(load_or_quarantine(env, path, scope));
  });
}

Outcome terminal_wal_write(JournalEnv& env, const std::filesystem::path& data_dir,
                           const std::string& scope, SortedJson record) {
  // A null record must be refused here, since append_wal_record takes null as the mark that ends a
  // scope.
  if (!is_wal_scope(scope) || !record.is_object())
    return Outcome::reject("invalid terminal WAL scope or record");
  return with_wal_locks(env, data_dir, [&](const std::filesystem::path& path) {
    std::string error;
    auto id = operation_id(record, &error, "record");
    if (!id) return Outcome::reject(error);
    Lookup live = load_or_quarantine(env, path, scope, Want::OperationId);
    if (live.is_error()) return Outcome::reject(live.error);
    if (live.kind == Lookup::Kind::Live) {
      auto live_id = operation_id(live.value, &error, "live record");
      if (!live_id) return Outcome::reject(error);
      // The same id may replace its own record, as when version 2 of A follows version 1. A
      // different id is refused until the live one is cleared, and the error names the live id.
      if (*live_id != *id)
        return Outcome::reject("TERMINAL_WAL_OPERATION_CONFLICT:" + scope + ":" + *live_id);
    }
    if (auto f = append_wal_record(env, path, scope, std::move(record))) return Outcome::reject(*f);
    return Outcome::reply(nullptr);
  });
}

Outcome terminal_wal_clear(JournalEnv& env, const std::filesystem::path& data_dir,
                           const std::string& scope, const std::string& operation_id) {
  if (!is_wal_scope(scope) || operation_id.empty() || operation_id.size() > kMaxOperationIdBytes)
    return Outcome::reject("invalid terminal WAL scope or operation id");
  return with_wal_locks(env, data_dir, [&](const std::filesystem::path& path) {
    Lookup live = load_or_quarantine(env, path, scope, Want::OperationId);
    if (live.is_error()) return Outcome::reject(live.error);
    if (live.kind != Lookup::Kind::Live) return Outcome::reply(false);
    auto it = live.value.is_object() ? live.value.find("operationId") : live.value.end();
    // The type is tested before get_ref, which throws on a value that isn't a string.
    if (it == live.value.end() || !it->is_string() ||
        it->get_ref<const std::string&>() != operation_id)
      return Outcome::reply(false);
    if (auto f = append_wal_record(env, path, scope, nullptr)) return Outcome::reject(*f);
    // The appended null record has already ended the operation, so a failed compaction is only
    // logged and the reply stays true.
    if (auto f = compact_wal_file(env, path)) {
      if (env.log_line) env.log_line("[terminal_wal] post-clear compaction failed: " + *f);
    }
    return Outcome::reply(true);
  });
}

}  // namespace kiosk::wal
