#pragma once

// The two locks around every journal operation: a process-wide mutex, then an
// exclusive lock on the lock file beside the journal, held for the whole
// operation. The mutex is always taken first and released last, and no
// operation holds the locks of both journals, so they cannot deadlock.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/terminal_wal/wal_record.h"
#include "platform/file_system.h"

namespace kiosk::wal {

inline constexpr const char* kLockFileName = "terminal_operations_v1.lock";

// A mutex that stays broken once an operation escaped it with an exception:
// the journal may be half-way through a step, so no later operation of this
// process is let in. Ordinary error texts do not break it.
class JournalMutex {
 public:
  explicit JournalMutex(std::string poisoned_text) : poisoned_text_(std::move(poisoned_text)) {}

  // Runs `work` under the mutex; `work` returns Failure (or any type built from
  // an error text through `on_poisoned`).
  template <class Work, class OnPoisoned>
  auto run(Work&& work, OnPoisoned&& on_poisoned) -> decltype(work()) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (poisoned_) return on_poisoned(poisoned_text_);
    try {
      return work();
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() {
    std::lock_guard<std::mutex> guard(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::string poisoned_text_;
};

JournalMutex& wal_mutex();       // "terminal WAL lock poisoned"
JournalMutex& evidence_mutex();  // "evidence lock poisoned"

// Waits for the exclusive lock on the lock file in the folder of `journal_path`.
Failure acquire_os_lock(platform::FileSystem& fs, const std::filesystem::path& journal_path,
                        std::unique_ptr<platform::FileLock>* lock);

}  // namespace kiosk::wal
