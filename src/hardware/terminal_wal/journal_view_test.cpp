// The host's copy of the log in memory: served without reading the file, kept
// in step by appends, clears and compactions, forgotten after a failed step,
// and always answering what a reader of the file alone would answer.

#include "hardware/terminal_wal/journal_view.h"

#include <gtest/gtest.h>

#include <set>

#include "hardware/terminal_wal/testing/journal_fixture.h"

namespace kiosk::wal {
namespace {

using platform::FaultFileSystem;
using Op = FaultFileSystem::Op;
using testing::JournalFixture;
using testing::rec;

const char* const kScopes[] = {"purchase", "refund", "offline-order-queue",
                               "offline-order-archive"};

class JournalViewTest : public JournalFixture {
 protected:
  JournalViewTest() { env_.view = &view_; }

  // Counts whole reads of the log by anyone from now on (the view's, a
  // compaction's, a fresh reader's); the key file is read on every call.
  void count_reads() {
    faults_.set_hook([this](Op op, const std::filesystem::path& p) {
      if (op == Op::OpenRead && p == wal_path()) ++reads_;
      return std::optional<FaultFileSystem::Fault>();
    });
  }

  // Every scope as the view serves it equals what a reader of the file alone
  // finds, as after a restart.
  void expect_same_as_the_file(const std::string& where) {
    JournalEnv fresh = env_;
    fresh.view = nullptr;
    for (const char* scope : kScopes) {
      auto served = load(scope);
      auto on_disk = terminal_wal_load(fresh, dir_, scope);
      ASSERT_TRUE(served.ok) << where << ": " << served.error;
      ASSERT_TRUE(on_disk.ok) << where << ": " << on_disk.error;
      EXPECT_EQ(served.value, on_disk.value) << where << ", scope " << scope;
    }
  }

  JournalView view_{dir_ / kWalFileName};
  int reads_ = 0;
};

TEST_F(JournalViewTest, AppendsAreServedFromMemoryAfterOneReadAtStart) {
  // A log written before this process: the first lookup reads it once.
  JournalEnv before = env_;
  before.view = nullptr;
  ASSERT_TRUE(terminal_wal_write(before, dir_, "refund", rec("R", 1)).ok);
  ASSERT_TRUE(terminal_wal_write(before, dir_, "purchase", rec("P", 1)).ok);
  EXPECT_EQ(load("refund").value, rec("R", 1));
  EXPECT_EQ(view_.file_reads(), 1u);

  count_reads();
  for (int v = 2; v <= 5; ++v) {
    ASSERT_TRUE(write("purchase", rec("P", v)).ok);
    EXPECT_EQ(load("purchase").value, rec("P", v));
  }
  // A write still checks the live operation, from memory.
  EXPECT_EQ(write("purchase", rec("Q")).error, "TERMINAL_WAL_OPERATION_CONFLICT:purchase:P");
  EXPECT_EQ(load("offline-order-queue").value, nullptr);
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(view_.file_reads(), 1u);
  EXPECT_EQ(view_.appends("purchase"), 4u);
  EXPECT_EQ(view_.appends("refund"), 0u);
  expect_same_as_the_file("after appends");
}

// A write and a clear check the live operation from the view without copying
// the record: whatever the live record holds, they answer as from the file.
TEST_F(JournalViewTest, TheLiveOperationCheckAnswersAsTheFileDoes) {
  const SortedJson lives[] = {rec("P"), SortedJson{{"operationId", 5}, {"big", "x"}},
                              SortedJson{{"other", "P"}}};
  for (const SortedJson& live : lives) {
    SCOPED_TRACE(live.dump());
    JournalEnv plain = env_;
    plain.view = nullptr;
    ASSERT_TRUE(append_wal_record(plain, wal_path(), "refund", live) == std::nullopt);
    auto from_view = write("refund", rec("Q"));
    auto from_file = terminal_wal_write(plain, dir_, "refund", rec("Q"));
    EXPECT_EQ(from_view.ok, from_file.ok);
    EXPECT_EQ(from_view.error, from_file.error);
    for (const char* id : {"Q", "P"}) {
      ASSERT_TRUE(append_wal_record(plain, wal_path(), "refund", live) == std::nullopt);
      const bool same = live.contains("operationId") && live["operationId"] == id;
      EXPECT_EQ(terminal_wal_clear(env_, dir_, "refund", id).value, same) << id;
      EXPECT_EQ(load("refund").value, same ? SortedJson(nullptr) : live) << id;
    }
    ASSERT_TRUE(append_wal_record(plain, wal_path(), "refund", nullptr) == std::nullopt);
  }
}

TEST_F(JournalViewTest, ClearsAndCompactionsKeepTheViewInStep) {
  ASSERT_TRUE(write("purchase", rec("A")).ok);
  ASSERT_TRUE(write("refund", rec("R")).ok);
  ASSERT_TRUE(write("offline-order-queue", rec("Q", 1)).ok);
  // A clear appends a tombstone and compacts; the threshold compacts before a value.
  EXPECT_EQ(clear("purchase", "A").value, true);
  env_.compact_threshold = 1;
  ASSERT_TRUE(write("offline-order-queue", rec("Q", 2)).ok);
  ASSERT_TRUE(write("purchase", rec("B")).ok);
  env_.compact_threshold = kCompactThresholdBytes;
  EXPECT_EQ(view_.file_reads(), 1u);
  expect_same_as_the_file("after compactions");
  EXPECT_EQ(load("offline-order-queue").value, rec("Q", 2));
  EXPECT_EQ(load("purchase").value, rec("B"));
  EXPECT_EQ(view_.file_reads(), 1u);
}

TEST_F(JournalViewTest, CompactionFromMemoryWritesWhatTheFileWouldGive) {
  // Lines from before the view (one of a scope compaction drops), a tombstone,
  // and lines sealed through the view.
  JournalEnv plain = env_;
  plain.view = nullptr;
  ASSERT_FALSE(append_wal_record(plain, wal_path(), "refund", rec("R")));
  ASSERT_FALSE(append_wal_record(plain, wal_path(), "other", rec("O")));
  ASSERT_FALSE(append_wal_record(plain, wal_path(), "cash-receipt", rec("C")));
  ASSERT_TRUE(write("purchase", rec("A", 1)).ok);
  ASSERT_TRUE(write("purchase", rec("A", 2)).ok);
  ASSERT_TRUE(write("offline-order-queue", rec("Q")).ok);
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "cash-receipt", nullptr));
  const auto copy = dir_ / "copy.jsonl";
  std::filesystem::copy_file(wal_path(), copy);
  ASSERT_FALSE(compact_wal_file(plain, copy));

  count_reads();
  ASSERT_FALSE(compact_wal_file(env_, wal_path()));
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(wal_text(), testing::read_text(copy));
  expect_same_as_the_file("after a compaction from memory");
}

TEST_F(JournalViewTest, AFailedStepIsNeverCoveredByTheCopyInMemory) {
  ASSERT_TRUE(write("purchase", rec("A", 1)).ok);
  struct Case {
    const char* name;
    std::vector<std::pair<Op, int>> faults;  // each step's first call fails
    size_t keep;                             // bytes of a short append
  };
  // The last two leave the line in the file although the write failed (its
  // undoing failed too): the view must then find it as a restart would.
  const Case cases[] = {
      {"open", {{Op::OpenAppend, EACCES}}, 0},
      {"short write", {{Op::Append, ENOSPC}}, 40},
      {"sync", {{Op::Sync, EIO}}, 0},
      {"sync, undo fails", {{Op::Sync, EIO}, {Op::Truncate, EIO}}, 0},
      {"close", {{Op::Close, EIO}}, 0},
      {"compaction's replace", {{Op::Rename, EIO}}, 0},
  };
  int version = 2;
  for (const auto& c : cases) {
    faults_.set_hook([&, fired = std::set<Op>()](Op op, const std::filesystem::path& p) mutable
                     -> std::optional<FaultFileSystem::Fault> {
      if (p != wal_path()) return std::nullopt;
      for (const auto& [fop, err] : c.faults)
        if (fop == op && fired.insert(op).second) return FaultFileSystem::Fault{err, c.keep, false};
      return std::nullopt;
    });
    if (c.faults[0].first == Op::Rename) {
      // A compaction that fails leaves the file; the clear it follows stands.
      ASSERT_TRUE(write("refund", rec("R")).ok);
      EXPECT_EQ(clear("refund", "R").value, true) << c.name;
    } else {
      EXPECT_FALSE(write("purchase", rec("A", version)).ok) << c.name;
    }
    faults_.clear_faults();
    expect_same_as_the_file(c.name);
    ASSERT_TRUE(write("purchase", rec("A", ++version)).ok) << c.name;
    expect_same_as_the_file(std::string(c.name) + ", then a write");
  }
}

TEST_F(JournalViewTest, AnyOtherChangeOfTheFileIsReadAgain) {
  ASSERT_TRUE(write("purchase", rec("A", 1)).ok);
  ASSERT_TRUE(write("refund", rec("R", 1)).ok);
  ASSERT_EQ(load("purchase").value, rec("A", 1));
  const uint64_t before = view_.file_reads();

  // Another writer's append, and another writer's compaction (a new file of
  // possibly the same size).
  JournalEnv other = env_;
  other.view = nullptr;
  ASSERT_TRUE(terminal_wal_write(other, dir_, "purchase", rec("A", 2)).ok);
  EXPECT_EQ(load("purchase").value, rec("A", 2));
  ASSERT_TRUE(terminal_wal_clear(other, dir_, "refund", "R").ok);
  EXPECT_EQ(load("refund").value, nullptr);
  EXPECT_EQ(view_.file_reads(), before + 2);

  // A log removed by hand is an empty log, and a new one is read once.
  std::filesystem::remove(wal_path());
  EXPECT_EQ(load("purchase").value, nullptr);
  ASSERT_TRUE(write("purchase", rec("B")).ok);
  EXPECT_EQ(load("purchase").value, rec("B"));
  expect_same_as_the_file("after a removal");

  // An unreadable latest line, written by hand, is quarantined as before and
  // the scope is then free.
  testing::write_text(wal_path(), SortedJson{{"payload", 1}, {"scope", "refund"}}.dump() + "\n");
  EXPECT_EQ(load("refund").value, nullptr);
  EXPECT_EQ(card_log_.size(), 1u);
  ASSERT_TRUE(write("refund", rec("R2")).ok);
  expect_same_as_the_file("after a quarantine");
}

}  // namespace
}  // namespace kiosk::wal
