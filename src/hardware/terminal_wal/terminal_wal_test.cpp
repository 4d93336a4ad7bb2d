/*
 * Exercises the log through its public operations and, where a test needs a state they would
 * refuse, through direct calls to append_wal_record and compact_wal_file, which skip the argument
 * checks and locks. The fixture supplies a folder, an environment and a file system that can fail
 * a chosen operation. Tests usually set up lines, cause a fault or a conflict, and then compare
 * both the reply and the bytes left on disk. The later ones cover compaction, failed writes, a
 * lost key and the locks.
 */
#include "hardware/terminal_wal/terminal_wal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hardware/terminal_wal/journal_lock.h"
#include "hardware/terminal_wal/testing/journal_fixture.h"

namespace kiosk::wal {
namespace {

using platform::FaultFileSystem;
using Op = FaultFileSystem::Op;
using testing::JournalFixture;
using testing::lines_of;
using testing::read_text;
using testing::rec;
using testing::write_text;

class TerminalWalTest : public JournalFixture {
 protected:
  // Scopes of the log's lines, in file order.
  std::vector<std::string> scopes_in_file() {
    // A line that doesn't parse is listed as <garbage> instead of being dropped, so stray text
    // makes a comparison fail.
    std::vector<std::string> out;
    for (const auto& l : lines_of(wal_text())) {
      SortedJson v = parse_journal_line(l);
      out.push_back(v.is_null() ? "<garbage>" : v["scope"].get<std::string>());
    }
    return out;
  }
  // Comparing the dumped text is stricter than comparing values: 1 and 1.0 are equal as JSON
  // numbers but dump differently. A failed ASSERT leaves this helper only, and the calling test
  // goes on.
  void expect_reply(const bridge::Outcome& o, const SortedJson& value) {
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value.dump(), value.dump());
  }
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the error begins with the prefix.
  void expect_error(const bridge::Outcome& o, const std::string& prefix) {
    ASSERT_FALSE(o.ok) << o.value.dump();
    EXPECT_EQ(o.error.rfind(prefix, 0), 0u) << o.error;
  }
};

TEST_F(TerminalWalTest, MissingLogThenFirstWriteCreatesFolderAndOneLine) {
  const auto nested = dir_ / "nested" / "app";
  // Even a load creates the folder, because the path is resolved and the lock taken before the log
  // is read.
  expect_reply(terminal_wal_load(env_, nested, "purchase"), nullptr);
  expect_reply(terminal_wal_clear(env_, nested, "purchase", "A"), false);
  expect_reply(terminal_wal_write(env_, nested, "purchase", rec("A")), nullptr);
  auto lines = lines_of(read_text(nested / kWalFileName));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(parse_journal_line(lines[0])["scope"], "purchase");
  EXPECT_EQ(read_text(nested / kWalFileName).back(), '\n');
  struct stat st {};
  // The key is in dir_ and not in nested: the environment's protection was set up for dir_, while
  // the data folder argument decides only where the log goes.
  ASSERT_EQ(::stat((dir_ / platform::SodiumDataProtection::kKeyFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TerminalWalTest, SameOperationUpdatesAndAnotherConflicts) {
  expect_reply(write("purchase", rec("A", 1)), nullptr);
  expect_reply(write("purchase", rec("A", 2)), nullptr);
  expect_reply(load("purchase"), rec("A", 2));

  std::string before = wal_text();
  expect_error(write("purchase", rec("B")), "TERMINAL_WAL_OPERATION_CONFLICT:purchase:A");
  // Ids are compared byte for byte without trimming, so " A" is another operation than "A".
  EXPECT_EQ(write("purchase", rec(" A")).error, "TERMINAL_WAL_OPERATION_CONFLICT:purchase:A");
  // A conflict is found before the append, so a refused write leaves the file as it was.
  EXPECT_EQ(wal_text(), before);
  // Scopes are independent.
  expect_reply(write("refund", rec("B")), nullptr);
}

TEST_F(TerminalWalTest, ClearEndsOnlyItsOperationAndCompacts) {
  expect_reply(write("purchase", rec("A")), nullptr);
  expect_reply(write("refund", rec("R")), nullptr);
  // The wrong ids reply false and leave A live, which the successful clear two lines below depends
  // on.
  expect_reply(clear("purchase", "B"), false);
  expect_reply(clear("purchase", " A"), false);
  expect_reply(clear("purchase", "A"), true);
  // Clearing A appends a null record, and compaction then drops that line together with A's value,
  // so only the refund line is left of three.
  EXPECT_EQ(scopes_in_file(), std::vector<std::string>{"refund"});
  expect_reply(clear("purchase", "A"), false);
  expect_reply(write("purchase", rec("B")), nullptr);
  expect_reply(load("refund"), rec("R"));
}

TEST_F(TerminalWalTest, ClearLeavesLiveRecordWithoutTextIdAlone) {
  // Appended directly, because terminal_wal_write would refuse a record whose id is the number 5.
  // Clear doesn't convert types, so the text "5" doesn't match it, and a write can't establish who
  // owns the scope and stops.
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", SortedJson{{"operationId", 5}}));
  expect_reply(clear("purchase", "5"), false);
  expect_error(write("purchase", rec("A")), "terminal WAL live record has no operation id");
}

TEST_F(TerminalWalTest, ArgumentsAreCheckedBeforeAnyLockOrFile) {
  struct Case {
    bridge::Outcome outcome;
    const char* error;
  };
  // The calls run while the array is being filled, so the lock and folder counts checked after the
  // loop cover all of them.
  const Case cases[] = {
      {load("Purchase"), "invalid terminal WAL scope"},
      {write("nope", rec("A")), "invalid terminal WAL scope or record"},
      {write("purchase", SortedJson::array({1})), "invalid terminal WAL scope or record"},
      {write("purchase", nullptr), "invalid terminal WAL scope or record"},
      {clear("purchase", std::string(129, 'a')), "invalid terminal WAL scope or operation id"},
      {clear("purchase", ""), "invalid terminal WAL scope or operation id"},
      {clear("hq-event:x", "A"), "invalid terminal WAL scope or operation id"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.outcome.error, c.error);
  // Zero locks and zero created folders show that the checks come before with_wal_locks. The
  // counts must be read before the two writes below, which do take the locks.
  EXPECT_EQ(faults_.count(Op::Lock), 0);
  EXPECT_EQ(faults_.count(Op::CreateDirs), 0);
  // A record's id is checked under the locks, before the log is read.
  EXPECT_EQ(write("purchase", SortedJson{{"operationId", "   "}}).error,
            "terminal WAL record has an invalid operation id");
  EXPECT_EQ(write("purchase", SortedJson::object()).error,
            "terminal WAL record has no operation id");
}

TEST_F(TerminalWalTest, ValuesComeBackWithSortedMembers) {
  expect_reply(write("refund", SortedJson::parse(R"({"operationId":"A","b":1,"a":{"z":1,"y":2}})")),
               nullptr);
  // Members are sorted at each level: y comes before z inside a, and operationId moves from first
  // to last.
  EXPECT_EQ(load("refund").value.dump(), R"({"a":{"y":2,"z":1},"b":1,"operationId":"A"})");
}

TEST_F(TerminalWalTest, LatestTombstoneHidesOlderRecord) {
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", rec("A")));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", nullptr));
  expect_reply(load("refund"), nullptr);
}

TEST_F(TerminalWalTest, UnreadableLatestRecordIsQuarantinedThenScopeIsFree) {
  expect_reply(write("refund", rec("R1")), nullptr);
  // A healthy record in another scope, to show later that quarantining refund leaves its neighbour
  // readable.
  expect_reply(write("purchase", rec("P")), nullptr);
  // Corrupt the refund line's protected bytes in place.
  std::string text = wal_text();
  auto lines = lines_of(text);
  SortedJson bad = SortedJson::parse(lines[0]);
  std::string pp = bad["protectedPayload"];
  // Swapping '0' for '1', or anything else for '0', guarantees a real change. The line is still
  // valid JSON, so the damage shows only when the payload is unprotected.
  pp[60] = pp[60] == '0' ? '1' : '0';
  bad["protectedPayload"] = pp;
  write_text(wal_path(), bad.dump() + "\n" + lines[1] + "\n");

  expect_reply(load("refund"), nullptr);
  auto q = lines_of(read_text(quarantine_path()));
  ASSERT_EQ(q.size(), 1u);
  SortedJson entry = SortedJson::parse(q[0]);
  EXPECT_EQ(q[0], entry.dump());
  EXPECT_EQ(entry["scope"], "refund");
  EXPECT_EQ(entry["record"], bad);
  EXPECT_EQ(entry["reason"].get<std::string>().rfind(
                "TERMINAL_WAL_UNREADABLE:refund:terminal WAL DPAPI unprotect failed: ", 0),
            0u);
  // The bad line stays where it was. Quarantine appends a second refund line, which is now the
  // latest of its scope and frees it for R2.
  EXPECT_EQ(scopes_in_file(), (std::vector<std::string>{"refund", "purchase", "refund"}));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].rfind("[terminal_wal] quarantined unreadable refund record: "
                          "TERMINAL_WAL_UNREADABLE:refund:",
                          0),
            0u);
  ASSERT_EQ(card_log_.size(), 1u);
  // The quarantine callback receives the same reason that was stored in the entry, so both records
  // of the event can be matched.
  EXPECT_EQ(card_log_[0], "refund|" + entry["reason"].get<std::string>());

  expect_reply(write("refund", rec("R2")), nullptr);
  expect_reply(load("refund"), rec("R2"));
  expect_reply(load("purchase"), rec("P"));
}

TEST_F(TerminalWalTest, PlainPayloadLineIsQuarantinedWithItsReason) {
  // A null payload in plain text is not accepted as the end of a scope: it is quarantined like any
  // other unprotected payload.
  write_text(wal_path(), SortedJson{{"payload", nullptr}, {"scope", "refund"}}.dump() + "\n");
  expect_reply(load("refund"), nullptr);
  SortedJson entry = SortedJson::parse(lines_of(read_text(quarantine_path()))[0]);
  EXPECT_EQ(entry["reason"],
            "TERMINAL_WAL_UNREADABLE:refund:terminal WAL plaintext payload is forbidden on this "
            "platform");
}

TEST_F(TerminalWalTest, FailedQuarantineLeavesRecordForNextOperation) {
  write_text(wal_path(), SortedJson{{"payload", 1}, {"scope", "refund"}}.dump() + "\n");
  // The fault is tied to the quarantine path, so appends to the log itself still work and only the
  // copying of the bad record fails.
  faults_.set_hook(
      [&](Op op, const std::filesystem::path& p) -> std::optional<FaultFileSystem::Fault> {
        if (op == Op::OpenAppend && p == quarantine_path()) return FaultFileSystem::Fault{EACCES};
        return std::nullopt;
      });
  expect_error(load("refund"),
               "terminal WAL quarantine open failed: Permission denied (os error 13)");
  // No superseding line may be added until the bad record has been saved, or the record would be
  // hidden without a copy. One line before the retry and two after it show that order.
  EXPECT_EQ(scopes_in_file(), std::vector<std::string>{"refund"});
  faults_.clear_faults();
  expect_reply(load("refund"), nullptr);
  EXPECT_EQ(scopes_in_file(), (std::vector<std::string>{"refund", "refund"}));
}

TEST_F(TerminalWalTest, TornLastLineIsSkippedFencedAndQuarantined) {
  expect_reply(write("purchase", rec("A", 1)), nullptr);
  expect_reply(write("purchase", rec("A", 2)), nullptr);
  // A crash in the middle of the second append: half a line, no line feed.
  std::string text = wal_text();
  auto lines = lines_of(text);
  // Half of the second line can't parse as JSON, and without a line feed the next append would run
  // straight on from it.
  std::string torn = lines[1].substr(0, lines[1].size() / 2);
  write_text(wal_path(), lines[0] + "\n" + torn);

  // The fragment is skipped, so version 1, the last complete line, is live again.
  expect_reply(load("purchase"), rec("A", 1));
  expect_reply(write("purchase", rec("A", 3)), nullptr);
  expect_reply(load("purchase"), rec("A", 3));
  // The two added ones stand for line feeds: one after the first line, and one put behind the
  // fragment so that version 3 starts on a line of its own.
  EXPECT_EQ(wal_text().substr(0, lines[0].size() + 1 + torn.size() + 1),
            lines[0] + "\n" + torn + "\n");
  auto q = lines_of(read_text(quarantine_path()));
  // The fragment is saved once, although two loads and a write have run since the tear.
  ASSERT_EQ(q.size(), 1u);
  SortedJson entry = SortedJson::parse(q[0]);
  EXPECT_EQ(entry["tornTail"], torn);
  EXPECT_EQ(entry["record"], nullptr);
  EXPECT_EQ(entry["reason"].get<std::string>().rfind("TERMINAL_WAL_TORN_TAIL:", 0), 0u);
}

TEST_F(TerminalWalTest, CompactionKeepsLatestLiveLineOfKnownScopesInByteOrder) {
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", rec("A")));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", rec("R")));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", nullptr));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "other", rec("O")));
  ASSERT_FALSE(compact_wal_file(env_, wal_path()));
  // The purchase value is hidden by its later null record, and "other" isn't a known scope, so one
  // of four lines survives.
  EXPECT_EQ(scopes_in_file(), std::vector<std::string>{"refund"});

  // An event scope needs a well-formed id after its prefix. This one survives compaction, while
  // "hq-event:bad" is dropped as unknown.
  const std::string key = "hq-event:123e4567-e89b-12d3-a456-426614174000";
  ASSERT_FALSE(append_wal_record(env_, wal_path(), key, SortedJson{{"e", 1}}));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "hq-event:bad", SortedJson{{"e", 1}}));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "cash-receipt", rec("C")));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", rec("R2")));
  std::string text = wal_text();
  // Surrounds the good lines with what compaction has to cope with: text that isn't JSON, an empty
  // line, a plain payload and a torn last line.
  write_text(wal_path(), "garbage\n\n" + text + R"({"scope":"purchase","payload":1})" + "\n{\"sco");
  ASSERT_FALSE(compact_wal_file(env_, wal_path()));
  // The unreadable purchase line is kept for the next operation to quarantine.
  EXPECT_EQ(scopes_in_file(),
            (std::vector<std::string>{"cash-receipt", key, "purchase", "refund"}));
  expect_reply(load("refund"), rec("R2"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", nullptr));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", nullptr));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "cash-receipt", nullptr));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), key, nullptr));
  ASSERT_FALSE(compact_wal_file(env_, wal_path()));
  // Once the latest line of each scope is a null record nothing is worth keeping, and the log
  // becomes an empty file instead of being removed.
  EXPECT_EQ(wal_text(), "");
}

TEST_F(TerminalWalTest, CompactionFailureAtEachStepLeavesTheFileAndNoTemp) {
  struct Case {
    Op op;
    const char* error;
  };
  const Case cases[] = {
      {Op::ReadFile, "terminal WAL compact read failed: Input/output error (os error 5)"},
      {Op::CreateExclusive,
       "terminal WAL compact temp open failed: Input/output error (os error 5)"},
      {Op::Append, "terminal WAL compact durable write failed: Input/output error (os error 5)"},
      {Op::Sync, "terminal WAL compact durable write failed: Input/output error (os error 5)"},
      {Op::Close, "terminal WAL compact durable write failed: Input/output error (os error 5)"},
      {Op::Rename, "terminal WAL compact replace failed: Input/output error (os error 5)"},
  };
  // Three lines of which compaction would keep one, so a replacement that slipped through would
  // change the text compared below.
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", rec("A")));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", nullptr));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", rec("R")));
  const std::string before = wal_text();
  for (const auto& c : cases) {
    // The append fault alone keeps 10 bytes, so that a partly written temporary file has to be
    // cleaned up too.
    faults_.fail_nth(c.op, 1, EIO, c.op == Op::Append ? 10 : 0);
    // An unexpected success becomes "ok", which matches none of the listed errors.
    EXPECT_EQ(compact_wal_file(env_, wal_path()).value_or("ok"), c.error);
    faults_.clear_faults();
    EXPECT_EQ(wal_text(), before);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      ++files;
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
    }
    // A lock file would make it three, but compact_wal_file is called directly here and takes no
    // OS lock.
    EXPECT_EQ(files, 2u) << c.error;  // the log and the key
  }
}

TEST_F(TerminalWalTest, ThresholdCompactionRunsBeforeAValueAndNotBeforeATombstone) {
  auto size_now = [&] { return static_cast<uint64_t>(wal_text().size()); };
  for (int i = 0; i < 5; ++i)
    ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", rec("R", i)));
  // The next value brings the file to the threshold: it compacts first.
  env_.compact_threshold = size_now() + 1;
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", rec("P")));
  // The five refund lines shrink to the latest, with i = 4, before purchase is appended.
  // Compacting after the append would have put purchase first, since compaction sorts by scope.
  EXPECT_EQ(scopes_in_file(), (std::vector<std::string>{"refund", "purchase"}));
  expect_reply(load("refund"), rec("R", 4));

  // The normal threshold is put back so that the next five lines pile up: with the two already
  // there, before is 7.
  env_.compact_threshold = kCompactThresholdBytes;
  for (int i = 0; i < 5; ++i)
    ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", rec("R", i)));
  size_t before = lines_of(wal_text()).size();
  env_.compact_threshold = size_now() + 1;
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", nullptr));
  // The null record is simply added as the eighth line, although the threshold is reached.
  EXPECT_EQ(lines_of(wal_text()).size(), before + 1);

  // A failed threshold compaction does not stop the append.
  faults_.fail_nth(Op::CreateExclusive, 1, ENOSPC);
  // The file is still over the threshold, so this write tries to compact, fails on the temporary
  // file, logs it and appends the ninth line.
  expect_reply(write("cash-receipt", rec("C")), nullptr);
  faults_.clear_faults();
  EXPECT_EQ(lines_of(wal_text()).size(), before + 2);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(),
            "[terminal_wal] threshold compaction failed: terminal WAL compact temp open failed: No "
            "space left on device (os error 28)");
  expect_reply(load("cash-receipt"), rec("C"));
}

TEST_F(TerminalWalTest, FailedDurableWriteIsNeverReportedAsSuccess) {
  expect_reply(write("purchase", rec("A", 1)), nullptr);
  struct Case {
    Op op;
    size_t keep;
    int err;
    const char* error;
  };
  // The first three cases fail while appending and the last three while the log is measured or
  // read, so a write must report errors from both halves of its work.
  const Case cases[] = {
      {Op::OpenAppend, 0, EACCES,
       "terminal WAL append open failed: Permission denied (os error 13)"},
      {Op::Append, 40, ENOSPC,
       "terminal WAL durable write failed: No space left on device (os error 28)"},
      {Op::Sync, 0, EIO, "terminal WAL durable write failed: Input/output error (os error 5)"},
      {Op::FileSize, 0, EIO, "terminal WAL metadata read failed: Input/output error (os error 5)"},
      {Op::OpenRead, 0, EACCES, "terminal WAL open failed: Permission denied (os error 13)"},
      {Op::ReadFile, 0, EIO, "terminal WAL read failed: Input/output error (os error 5)"},
  };
  // The live version is one behind at the start of each round. The first round fails to write 2,
  // finds 1 still live, then writes 2 and moves on to 3.
  int version = 2;
  for (const auto& c : cases) {
    // For the sync case the line may already be in the file when the error comes, so the load
    // below also shows that an append which failed late doesn't become the live record.
    faults_.fail_nth(c.op, 1, c.err, c.keep);
    EXPECT_EQ(write("purchase", rec("A", version)).error, c.error);
    faults_.clear_faults();
    // The last acknowledged version is still the live one, and the log takes
    // the next write on a line of its own.
    expect_reply(load("purchase"), rec("A", version - 1));
    expect_reply(write("purchase", rec("A", version)), nullptr);
    expect_reply(load("purchase"), rec("A", version));
    ++version;
  }
}

TEST_F(TerminalWalTest, FirstAppendSyncsTheFolderSoTheNewFileSurvives) {
  expect_reply(write("purchase", rec("A")), nullptr);
  EXPECT_GE(faults_.count(Op::SyncDir), 1);
  faults_.fail_nth(Op::SyncDir, 1, EIO);
  // With the log gone the next append creates it anew and has to sync the folder again. A file
  // whose folder entry may not survive a crash can't be acknowledged, so the write fails.
  std::filesystem::remove(wal_path());
  EXPECT_EQ(write("purchase", rec("B")).error,
            "terminal WAL durable write failed: Input/output error (os error 5)");
}

TEST_F(TerminalWalTest, MissingKeyIsNeverTreatedAsCorruption) {
  expect_reply(write("purchase", rec("A")), nullptr);
  const auto key = dir_ / platform::SodiumDataProtection::kKeyFileName;
  const std::string key_bytes = read_text(key);
  const std::string log_before = wal_text();
  // The log still holds a protected line while its key is gone. Creating a new key now would make
  // that line unreadable for good.
  std::filesystem::remove(key);

  auto expect_key_error = [&](const bridge::Outcome& o) {
    expect_error(o, "terminal WAL protection key unavailable: protection key ");
  };
  expect_key_error(load("purchase"));
  expect_key_error(write("purchase", rec("A", 2)));
  expect_key_error(clear("purchase", "A"));
  // Another scope would need a new key: refused while protected lines exist.
  expect_key_error(write("refund", rec("R")));
  EXPECT_FALSE(std::filesystem::exists(key));
  // No quarantine file and an unchanged log show that a key problem isn't blamed on the record,
  // which is still good once the key returns.
  EXPECT_FALSE(std::filesystem::exists(quarantine_path()));
  EXPECT_EQ(wal_text(), log_before);

  write_text(key, "short");  // unreadable key: not replaced either
  expect_key_error(load("purchase"));
  EXPECT_EQ(read_text(key), "short");

  // With the original bytes back the record reads as before, so nothing done while the key was
  // missing has harmed it.
  write_text(key, key_bytes);
  expect_reply(load("purchase"), rec("A"));
}

TEST_F(TerminalWalTest, CompactionWithoutKeyKeepsEveryLine) {
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "purchase", rec("A")));
  ASSERT_FALSE(append_wal_record(env_, wal_path(), "refund", nullptr));
  std::filesystem::remove(dir_ / platform::SodiumDataProtection::kKeyFileName);
  ASSERT_FALSE(compact_wal_file(env_, wal_path()));
  // With the key, compaction would drop the null refund record. Without it the payloads can't be
  // read, so both lines are kept.
  EXPECT_EQ(scopes_in_file(), (std::vector<std::string>{"purchase", "refund"}));
}

TEST(JournalMutexTest, EscapedFailureBreaksTheMutexForGood) {
  JournalMutex m("terminal WAL lock poisoned");
  auto rejected = [](const std::string& t) { return Failure(t); };
  // A failure that is returned is an ordinary result and leaves the mutex usable. Only an
  // exception that leaves the work poisons it.
  EXPECT_EQ(m.run([] { return Failure("plain error"); }, rejected), Failure("plain error"));
  EXPECT_FALSE(m.poisoned());
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void.
  EXPECT_THROW(m.run([]() -> Failure { throw std::runtime_error("boom"); }, rejected),
               std::runtime_error);
  EXPECT_TRUE(m.poisoned());
  bool ran = false;
  EXPECT_EQ(m.run(
                [&] {
                  ran = true;
                  return Failure();
                },
                rejected),
            Failure("terminal WAL lock poisoned"));
  // After poisoning, the work is not started at all: the caller gets only the text given to the
  // constructor, passed through rejected.
  EXPECT_FALSE(ran);
}

TEST_F(TerminalWalTest, LockFileStaysAndOsLockErrorsAreReported) {
  expect_reply(write("purchase", rec("A")), nullptr);
  // The lock file outlives the operation that took it, so its presence alone doesn't mean that the
  // log is locked.
  EXPECT_TRUE(std::filesystem::exists(dir_ / kLockFileName));
  faults_.fail_nth(Op::Lock, 1, EACCES);
  EXPECT_EQ(load("purchase").error,
            "terminal WAL OS lock open failed: Permission denied (os error 13)");
  std::unique_ptr<platform::FileLock> lock;
  // A bare file name has no parent folder in which a lock file could be placed, so the call fails
  // with its own message.
  EXPECT_EQ(acquire_os_lock(faults_, "journal.jsonl", &lock),
            Failure("terminal WAL lock directory is unavailable"));
}

}  // namespace
}  // namespace kiosk::wal
