/*
 * Runs the put, list and acknowledge commands on journal files on disk and reads those files back.
 * The small wrappers in the fixture go through the full commands, locks included; where a test
 * needs a damaged or very large journal it writes the file more directly. The fixture's faults_
 * counts file operations and makes chosen ones fail, which shows how often a lock was taken or a
 * compaction begun. Events made by event() carry no state unless a test adds one, so they are not
 * routine and the size limit does not touch them.
 */
#include "hardware/terminal_wal/incident_journal.h"

#include <gtest/gtest.h>

#include "hardware/terminal_wal/testing/journal_fixture.h"

namespace kiosk::incident {
namespace {

using platform::FaultFileSystem;
using Op = FaultFileSystem::Op;
using wal::testing::lines_of;
using wal::testing::read_text;
using wal::testing::with_first_byte_flipped;
using wal::testing::write_text;

const std::string kStore = "11111111-1111-1111-1111-111111111111";
const std::string kOtherStore = "22222222-2222-2222-2222-222222222222";

// Puts n in hexadecimal into the first and last group: uuid(10) is
// 0000000a-0000-4000-8000-00000000000a. The 36 characters and the closing zero fit the buffer.
std::string uuid(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", n, n);
  return buf;
}

// Members of extra replace the defaults of the same name, so {"amount", 5000} gives another
// content under the same id.
SortedJson event(const std::string& id, const std::string& store = kStore,
                 SortedJson extra = SortedJson::object()) {
  SortedJson e = {{"event_id", id}, {"store_id", store}, {"amount", 4500}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

class EvidenceJournalTest : public wal::testing::JournalFixture {
 protected:
  EvidenceJournalTest() { env_.quarantine_torn_tail = false; }

  std::filesystem::path journal() const { return dir_ / kEvidenceFolder / kEvidenceFile; }
  bridge::Outcome put(const SortedJson& e) { return terminal_incident_put(env_, dir_, e); }
  bridge::Outcome list(const std::string& store = kStore) {
    return terminal_incident_list(env_, dir_, store);
  }
  bridge::Outcome ack(const std::vector<std::string>& ids) {
    return terminal_incident_acknowledge(env_, dir_, ids);
  }
  std::vector<std::string> listed_ids(const std::string& store = kStore) {
    auto o = list(store);
    EXPECT_TRUE(o.ok) << o.error;
    std::vector<std::string> ids;
    for (const auto& e : o.value) ids.push_back(e["event_id"]);
    return ids;
  }
  // The lone line feeds do not count: after one put the file begins with an empty line, yet this
  // gives 1.
  size_t record_lines() { return lines_of(read_text(journal())).size(); }
};

TEST_F(EvidenceJournalTest, PutIsIdempotentAndRefusesAnotherContentUnderTheSameId) {
  ASSERT_TRUE(put(event(uuid(1))).ok);
  ASSERT_TRUE(put(event(uuid(1))).ok);
  EXPECT_EQ(record_lines(), 1u);
  // Every record is preceded by a lone line feed.
  EXPECT_EQ(read_text(journal()).substr(0, 2), "\n{");
  EXPECT_EQ(put(event(uuid(1), kStore, {{"amount", 5000}})).error,
            "evidence event id already exists");
  // The JSON library's own comparison takes 4500 and 4500.0 as equal; for evidence the integer and
  // the floating point number are different contents.
  EXPECT_EQ(put(event(uuid(1), kStore, {{"amount", 4500.0}})).error,
            "evidence event id already exists");
  EXPECT_EQ(record_lines(), 1u);
}

TEST_F(EvidenceJournalTest, IdentifiersAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    SortedJson event;
    const char* error;
  };
  const Case cases[] = {
      {SortedJson::array(), "missing event id"},
      {SortedJson{{"store_id", kStore}}, "missing event id"},
      {SortedJson{{"event_id", 5}, {"store_id", kStore}}, "missing event id"},
      {SortedJson{{"event_id", uuid(1)}}, "invalid evidence identifiers"},
      {SortedJson{{"event_id", uuid(1)}, {"store_id", 7}}, "invalid evidence identifiers"},
      {SortedJson{{"event_id", "x"}, {"store_id", kStore}}, "invalid evidence identifiers"},
      {SortedJson{{"event_id", uuid(1)}, {"store_id", "store"}}, "invalid evidence identifiers"},
  };
  for (const auto& c : cases) EXPECT_EQ(put(c.event).error, c.error) << c.event.dump();
  // Not even the line feed that goes ahead of a record was written.
  EXPECT_EQ(read_text(journal()), "");
  EXPECT_EQ(list("not-a-uuid").error, "invalid store id");
  // A put checks its event under the lock, so the seven refused puts took seven. The list with the
  // bad store id was turned away earlier and added none.
  EXPECT_EQ(faults_.count(Op::Lock), static_cast<int>(std::size(cases)));
}

TEST_F(EvidenceJournalTest, ListSortsByOccurredAtWithoutFirstAndFiltersTheStore) {
  // Listing before any put succeeds with an empty array, and leaves the folder behind.
  auto listed = list();
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value, SortedJson::array());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / kEvidenceFolder));

  ASSERT_TRUE(put(event(uuid(1), kStore, {{"occurred_at", "2025-01-02T00:00:00Z"}})).ok);
  ASSERT_TRUE(put(event(uuid(2), kStore, {{"occurred_at", "2025-01-01T00:00:00Z"}})).ok);
  ASSERT_TRUE(put(event(uuid(3))).ok);
  ASSERT_TRUE(put(event(uuid(4), kOtherStore)).ok);
  // A time that is not text is treated like a missing one.
  ASSERT_TRUE(put(event(uuid(5), kStore, {{"occurred_at", 7}})).ok);
  // Without a text occurred_at first, most recently written first among them.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{uuid(5), uuid(3), uuid(2), uuid(1)}));
  EXPECT_EQ(listed_ids(kOtherStore), std::vector<std::string>{uuid(4)});
  // Index 3 is uuid(1), the latest time. Comparing the dumps shows that the event comes back
  // exactly as it was put.
  auto back = list().value[3];
  EXPECT_EQ(back.dump(), event(uuid(1), kStore, {{"occurred_at", "2025-01-02T00:00:00Z"}}).dump());
}

TEST_F(EvidenceJournalTest, ListReturnsFiftyEarliestThenTheRestAfterAcknowledgement) {
  std::vector<std::string> first;
  for (int i = 0; i < 60; ++i) {
    char at[32];
    // Times run against the order of writing: event 59 gets second 00 and event 0 gets second 59.
    // The 50 earliest are therefore 59 down to 10, and 9 to 0 are left for the second list.
    std::snprintf(at, sizeof at, "2025-01-01T00:%02d:00Z", 59 - i);
    ASSERT_TRUE(put(event(uuid(i), kStore, {{"occurred_at", at}})).ok);
  }
  auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), uuid(59));
  // Fifty is also the most that one acknowledgement takes, so a full list can be handed back
  // whole.
  ASSERT_TRUE(ack(ids).ok);
  ids = listed_ids();
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids.back(), uuid(0));
}

TEST_F(EvidenceJournalTest, AcknowledgementRules) {
  ASSERT_TRUE(put(event(uuid(1))).ok);
  std::vector<std::string> too_many;
  // One more than the limit, with each id valid in itself, so only the number can be the reason
  // for the refusal.
  for (int i = 0; i < 51; ++i) too_many.push_back(uuid(100 + i));
  EXPECT_EQ(ack(too_many).error, "invalid evidence acknowledgement");
  // The good id stands first: had ids been written as they were checked, uuid(1) would be gone
  // from the list below.
  EXPECT_EQ(ack({uuid(1), "bad"}).error, "invalid evidence acknowledgement");
  EXPECT_EQ(record_lines(), 1u);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{uuid(1)});

  // Upper-case ids keep their case: the lower-case acknowledgement is another key.
  std::string upper = "ABCDEF00-0000-4000-8000-0000000000AB";
  ASSERT_TRUE(put(event(upper)).ok);
  std::string lower = upper;
  for (auto& c : lower) c = static_cast<char>(std::tolower(c));
  ASSERT_TRUE(ack({lower}).ok);
  EXPECT_EQ(listed_ids().size(), 2u);

  // An id never stored gets a tombstone and can be put later; ack then re-put works.
  ASSERT_TRUE(ack({uuid(9)}).ok);
  ASSERT_TRUE(put(event(uuid(9))).ok);
  ASSERT_TRUE(ack({uuid(1)}).ok);
  ASSERT_TRUE(put(event(uuid(1), kStore, {{"amount", 1}})).ok);
  // The three are the upper-case id, uuid(9) and the new uuid(1).
  EXPECT_EQ(listed_ids().size(), 3u);
  // An empty acknowledgement is accepted and appends nothing.
  EXPECT_TRUE(ack({}).ok);
}

TEST_F(EvidenceJournalTest, AcknowledgementCompactsAJournalOverOneMebibyte) {
  const std::string big(150000, 'x');
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(put(event(uuid(i), kStore, {{"blob", big}})).ok);
  // Six blobs make only 900,000 bytes, but a record takes more room in its protected form, which
  // brings the file past 1,048,576.
  ASSERT_GT(read_text(journal()).size(), kAcknowledgeCompactBytes);
  ASSERT_TRUE(ack({uuid(0), uuid(1), uuid(2)}).ok);
  // Compaction dropped the three acknowledged events and their tombstones as well.
  EXPECT_EQ(record_lines(), 3u);
  EXPECT_LT(read_text(journal()).size(), kAcknowledgeCompactBytes);

  // A failed compaction still acknowledges, and says so on standard error.
  ASSERT_TRUE(put(event(uuid(7), kStore, {{"blob", big}})).ok);
  faults_.fail_nth(Op::CreateExclusive, 1, EIO);
  ASSERT_TRUE(ack({uuid(3)}).ok);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(),
            "[terminal_incident] compaction failed: terminal WAL compact temp open failed: "
            "Input/output error (os error 5)");
  // Events 4, 5 and 7 are left: event 3 counts as acknowledged although its lines are still in the
  // file.
  EXPECT_EQ(listed_ids().size(), 3u);
}

TEST_F(EvidenceJournalTest, FullJournalCompactsFirstAndThenRefusesRoutineEventsOpenly) {
  const std::string big(500000, 'x');
  // Appends records directly until the file first exceeds 16 MiB. The threshold is raised
  // meanwhile so that the appends do not compact by themselves, and is put back afterwards for the
  // commands under test.
  auto fill = [&](int first, bool acknowledged) {
    env_.compact_threshold = UINT64_MAX;
    for (int n = first; read_text(journal()).size() <= kRoutineLimitBytes; ++n) {
      const std::string key = "hq-event:" + uuid(n);
      ASSERT_FALSE(wal::append_wal_record(env_, journal(), key,
                                          event(uuid(n), kOtherStore, {{"blob", big}})));
      // A tombstone straight after each event leaves nothing live, so a compaction can empty the
      // file.
      if (acknowledged) {
        ASSERT_FALSE(wal::append_wal_record(env_, journal(), key, nullptr));
      }
    }
    env_.compact_threshold = wal::kCompactThresholdBytes;
  };
  // Every compaction writes one temporary file.
  auto compactions = [&] { return faults_.count(Op::CreateExclusive); };
  std::filesystem::path path;
  // Called for the folder it creates, which the direct writes in fill need.
  ASSERT_FALSE(incident_journal_path(faults_, dir_, &path));
  // Acknowledged events fill the file: compaction makes room again.
  fill(0, true);
  ASSERT_TRUE(put(event(uuid(1000), kStore, {{"state", "approved"}})).ok);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{uuid(1000)});
  EXPECT_LT(read_text(journal()).size(), kAcknowledgeCompactBytes);

  // Live events fill it: a routine event is refused with its own error after
  // one compaction, and the next ones without another while the file has not
  // grown; an unusual one is still stored.
  fill(2000, false);
  const size_t lines = record_lines();
  const std::string full =
      "evidence journal full: routine events are not stored while the journal holds more "
      "than 16 MiB";
  int before = compactions();
  EXPECT_EQ(put(event(uuid(1001), kStore, {{"state", "requested"}})).error, full);
  EXPECT_EQ(compactions(), before + 1);
  EXPECT_EQ(put(event(uuid(1003), kStore, {{"state", "approved"}})).error, full);
  EXPECT_EQ(compactions(), before + 1);
  EXPECT_EQ(record_lines(), lines);

  // A re-put of events the journal holds answers success and compacts nothing.
  before = compactions();
  // Event 1000 is routine, but the lookup finds it before the size is looked at. The blob event is
  // not routine in any case.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(put(event(uuid(1000), kStore, {{"state", "approved"}})).ok);
    EXPECT_TRUE(put(event(uuid(2000), kOtherStore, {{"blob", big}})).ok);
  }
  EXPECT_EQ(compactions(), before);
  EXPECT_EQ(record_lines(), lines);

  // Not a routine state, so it is appended and takes the file past the remembered size.
  EXPECT_TRUE(put(event(uuid(1002), kStore, {{"state", "timeout"}})).ok);
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{uuid(1002), uuid(1000)}));
  // The journal has grown since: one compaction more, then none again.
  before = compactions();
  // The first refusal compacts and remembers the new size; the second finds the file no larger
  // than that.
  EXPECT_EQ(put(event(uuid(1004), kStore, {{"state", "approved"}})).error, full);
  EXPECT_EQ(put(event(uuid(1005), kStore, {{"state", "approved"}})).error, full);
  EXPECT_EQ(compactions(), before + 1);
}

TEST_F(EvidenceJournalTest, UnreadableRecordIsSkippedByListRefusedByPutAndEndedByAck) {
  ASSERT_TRUE(put(event(uuid(1))).ok);
  ASSERT_TRUE(put(event(uuid(2))).ok);
  std::string text = read_text(journal());
  auto lines = lines_of(text);
  SortedJson bad = SortedJson::parse(lines[0]);
  // Only the sealed content is damaged. The line is still valid JSON with its key readable, so it
  // is found but cannot be opened.
  bad["protectedPayload"] = with_first_byte_flipped(bad["protectedPayload"].get<std::string>());
  write_text(journal(), "\n" + bad.dump() + "\n" + lines[1] + "\n");

  EXPECT_EQ(listed_ids(), std::vector<std::string>{uuid(2)});
  // With the stored content unreadable, put cannot tell a repeat from a conflict, so it refuses
  // rather than appending.
  auto refused = put(event(uuid(1)));
  EXPECT_EQ(refused.error.rfind("TERMINAL_WAL_UNREADABLE:hq-event:" + uuid(1) +
                                    ":terminal WAL DPAPI unprotect failed: ",
                                0),
            0u)
      << refused.error;
  EXPECT_FALSE(std::filesystem::exists(dir_ / kEvidenceFolder / wal::kQuarantineFileName));
  // The tombstone is now the newest record under the key, so the damaged line is no longer
  // consulted and the id is free again.
  ASSERT_TRUE(ack({uuid(1)}).ok);
  ASSERT_TRUE(put(event(uuid(1))).ok);
  EXPECT_EQ(listed_ids().size(), 2u);
}

TEST_F(EvidenceJournalTest, MissingKeyFailsClearlyInsteadOfListingNothing) {
  ASSERT_TRUE(put(event(uuid(1))).ok);
  std::filesystem::remove(dir_ / platform::SodiumDataProtection::kKeyFileName);
  // Unlike one damaged record, a missing key fails the whole list. The acknowledgement fails too,
  // because a tombstone also has to be protected.
  for (const auto& o : {list(), put(event(uuid(2))), ack({uuid(1)})})
    EXPECT_EQ(o.error.rfind("terminal WAL protection key unavailable: ", 0), 0u) << o.error;
  // A fresh key could not open the record already stored.
  EXPECT_FALSE(std::filesystem::exists(dir_ / platform::SodiumDataProtection::kKeyFileName));
}

TEST_F(EvidenceJournalTest, TornRecordNeverSwallowsTheNextOne) {
  ASSERT_TRUE(put(event(uuid(1))).ok);
  std::string text = read_text(journal());
  // Skips the leading line feed, so the torn copy starts at the brace, directly after the whole
  // record's line.
  write_text(journal(), text + text.substr(1, 80));  // a torn second copy, no line end
  ASSERT_TRUE(put(event(uuid(2))).ok);
  // The line feed of the second put ends the torn piece. That piece is skipped without hiding the
  // whole record of uuid(1) above it.
  EXPECT_EQ(listed_ids().size(), 2u);
}

TEST_F(EvidenceJournalTest, LineFeedFailureIsReportedBare) {
  // The first file opened for appending is the one for the lone line feed. Its error is the
  // system's text alone, without the prefixes that other journal errors carry.
  faults_.fail_nth(Op::OpenAppend, 1, EACCES);
  EXPECT_EQ(put(event(uuid(1))).error, "Permission denied (os error 13)");
  // Listing fails here as well, since it too creates the folder first.
  faults_.fail_nth(Op::CreateDirs, 1, EACCES);
  EXPECT_EQ(list().error, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace kiosk::incident
