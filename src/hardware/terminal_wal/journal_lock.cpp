/*
 * Gives the process one mutex per journal, built on first use and shared by every caller, and
 * takes the lock file beside a journal, telling a refused lock from a lock file that could not be
 * opened.
 */
#include "hardware/terminal_wal/journal_lock.h"

namespace kiosk::wal {

JournalMutex& wal_mutex() {
  static JournalMutex m("terminal WAL lock poisoned");
  return m;
}

JournalMutex& evidence_mutex() {
  static JournalMutex m("evidence lock poisoned");
  return m;
}

Failure acquire_os_lock(platform::FileSystem& fs, const std::filesystem::path& journal_path,
                        std::unique_ptr<platform::FileLock>* lock) {
  std::filesystem::path dir = journal_path.parent_path();
  // A bare file name such as "a.jsonl" has no parent folder and is refused.
  if (dir.empty()) return "terminal WAL lock directory is unavailable";
  platform::Status s = fs.lock_file(dir / kLockFileName, lock);
  if (s.is_ok()) return std::nullopt;
  if (s.code() == platform::Status::Code::LockFailed)
    return "terminal WAL OS lock acquisition failed: " + s.message();
  return "terminal WAL OS lock open failed: " + s.message();
}

}  // namespace kiosk::wal
