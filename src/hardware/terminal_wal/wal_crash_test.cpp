// Crash safety of the journals, tested with real processes: a writer killed with
// SIGKILL at many file steps of a stream of writes, clears, compactions and
// evidence puts, then the journals reopened; and two writers at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "hardware/terminal_wal/incident_journal.h"
#include "hardware/terminal_wal/journal_lock.h"
#include "hardware/terminal_wal/testing/crash_stream.h"
#include "hardware/terminal_wal/testing/journal_fixture.h"

namespace kiosk::wal {
namespace {

using testing::lines_of;
using testing::make_temp_dir;
using testing::read_text;
using testing::StreamModel;
using Op = platform::FaultFileSystem::Op;

const std::string kWriter = std::string(KIOSK_BINARY_DIR) + "/wal_crash_writer";

struct Run {
  std::vector<std::string> out;  // the writer's lines
  int status = 0;
};

// Starts each argument list as a writer process at once, then waits for all.
std::vector<Run> run_writers(const std::vector<std::vector<std::string>>& argvs) {
  struct Child {
    pid_t pid;
    int fd;
  };
  std::vector<Child> children;
  for (const auto& args : argvs) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipefd[1], 1);
      ::close(pipefd[0]);
      ::close(pipefd[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kWriter.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(kWriter.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(pipefd[1]);
    children.push_back({pid, pipefd[0]});
  }
  std::vector<Run> runs;
  for (auto& c : children) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(c.fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(c.fd);
    Run r;
    ::waitpid(c.pid, &r.status, 0);
    r.out = lines_of(text);
    runs.push_back(std::move(r));
  }
  return runs;
}

bool lock_is_free(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDWR);
  if (fd < 0) return true;  // never created: nothing can block
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

SortedJson live_or_null(const StreamModel& m, const std::string& scope) {
  auto it = m.wal.find(scope);
  return it == m.wal.end() ? SortedJson(nullptr) : it->second;
}

// Reopens the journals after a run that acknowledged `acked` operations and
// checks them against the model before and after the operation in flight.
void verify_after_crash(const std::filesystem::path& dir, const std::vector<testing::StreamOp>& ops,
                        size_t acked, const std::string& where) {
  StreamModel before, after;
  for (size_t i = 0; i < acked; ++i) before.apply(ops[i]);
  after = before;
  if (acked < ops.size()) after.apply(ops[acked]);

  EXPECT_TRUE(lock_is_free(dir / kLockFileName)) << where;
  EXPECT_TRUE(lock_is_free(dir / incident::kEvidenceFolder / kLockFileName)) << where;

  const std::string wal_before = read_text(dir / kWalFileName);
  JournalRuntime rt(dir);
  std::vector<std::string> diagnostics;
  rt.env().log_line = [&](const std::string& l) { diagnostics.push_back(l); };
  for (const auto& scope : testing::kCrashScopes) {
    auto o = terminal_wal_load(rt.env(), dir, scope);
    ASSERT_TRUE(o.ok) << where << ": " << o.error;
    EXPECT_TRUE(o.value == live_or_null(before, scope) || o.value == live_or_null(after, scope))
        << where << " scope " << scope << " holds " << o.value.dump() << ", acknowledged "
        << live_or_null(before, scope).dump();
  }
  auto listed = incident::terminal_incident_list(rt.env(), dir, testing::kCrashStore);
  ASSERT_TRUE(listed.ok) << where << ": " << listed.error;
  std::set<std::string> ids;
  for (const auto& e : listed.value) ids.insert(e["event_id"].get<std::string>());
  EXPECT_TRUE(ids == before.evidence || ids == after.evidence) << where;

  // The next start writes on a line of its own; a torn fragment is quarantined.
  auto probe = terminal_wal_write(rt.env(), dir, "cash-receipt", testing::rec("probe"));
  ASSERT_TRUE(probe.ok) << where << ": " << probe.error;
  auto back = terminal_wal_load(rt.env(), dir, "cash-receipt");
  EXPECT_EQ(back.value, testing::rec("probe")) << where;
  const std::string quarantine = read_text(dir / kQuarantineFileName);
  bool torn = !wal_before.empty() && wal_before.back() != '\n' &&
              parse_journal_line(wal_before.substr(wal_before.rfind('\n') + 1)).is_null();
  EXPECT_EQ(torn, quarantine.find("TERMINAL_WAL_TORN_TAIL:") != std::string::npos) << where;
  // The next compaction sweeps away what an interrupted one left behind.
  ASSERT_TRUE(terminal_wal_clear(rt.env(), dir, "cash-receipt", "probe").ok) << where;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_NE(e.path().extension(), ".tmp") << where << ": left behind " << e.path();
  // A crash never makes a complete record unreadable.
  EXPECT_EQ(quarantine.find("TERMINAL_WAL_UNREADABLE:"), std::string::npos) << where;
}

// Kills the writer at evenly spread file steps of the whole stream.
void crash_at_many_steps(uint32_t seed, int count, int points) {
  const auto ops = testing::make_stream(seed, count);
  const auto probe_dir = make_temp_dir("kiosk-crash");
  auto full = run_writers(
      {{"stream", probe_dir.string(), std::to_string(seed), std::to_string(count), "0"}});
  std::filesystem::remove_all(probe_dir);
  ASSERT_TRUE(WIFEXITED(full[0].status) && WEXITSTATUS(full[0].status) == 0)
      << (full[0].out.empty() ? "" : full[0].out.back());
  ASSERT_EQ(full[0].out.back().rfind("STEPS ", 0), 0u);
  const long steps = std::stol(full[0].out.back().substr(6));
  ASSERT_GT(steps, points);

  int torn_runs = 0, mid_compaction = 0;
  for (int p = 0; p < points; ++p) {
    // Spread points over all steps, shifted per seed so seeds cover different ones.
    long step = 1 + (p * steps + static_cast<long>(seed % 7) * steps / 7 / points) / points;
    const auto dir = make_temp_dir("kiosk-crash");
    auto run = run_writers({{"stream", dir.string(), std::to_string(seed), std::to_string(count),
                             std::to_string(step)}});
    const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
    ASSERT_TRUE(WIFSIGNALED(run[0].status) && WTERMSIG(run[0].status) == SIGKILL) << where;
    size_t acked = 0;
    for (const auto& l : run[0].out) {
      if (l.rfind("CRASH ", 0) == 0) {
        // Inside a compaction: writing the temporary file, or replacing the log with it.
        mid_compaction +=
            l.find(".tmp") != std::string::npos ||
            l.rfind("CRASH " + std::to_string(static_cast<int>(Op::SyncDir)) + " ", 0) == 0;
        continue;
      }
      ASSERT_EQ(l.rfind("ACK ", 0), 0u) << where << ": " << l;
      ++acked;
    }
    const std::string wal = read_text(dir / kWalFileName);
    torn_runs += !wal.empty() && wal.back() != '\n';
    verify_after_crash(dir, ops, acked, where);
    std::filesystem::remove_all(dir);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(torn_runs, 0) << "no crash point left a torn line";
  EXPECT_GT(mid_compaction, 0) << "no crash point fell inside a compaction";
}

TEST(WalCrashTest, KilledWriterLosesNothingAcknowledgedSeed1) { crash_at_many_steps(1, 36, 40); }
TEST(WalCrashTest, KilledWriterLosesNothingAcknowledgedSeed2) { crash_at_many_steps(2, 36, 40); }
TEST(WalCrashTest, KilledWriterLosesNothingAcknowledgedSeed3) { crash_at_many_steps(3, 36, 40); }

TEST(WalCrashTest, TwoWritersNeverInterleaveOrLoseALine) {
  const auto dir = make_temp_dir("kiosk-two");
  const int count = 60;
  auto runs = run_writers({{"hammer", dir.string(), "a", std::to_string(count)},
                           {"hammer", dir.string(), "b", std::to_string(count)}});
  for (const auto& r : runs)
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)
        << (r.out.empty() ? "" : r.out.front());

  JournalRuntime rt(dir);
  // Every line of the log is whole and decodes; the shared operation's live
  // record is the last version of one of the two writers.
  for (const auto& l : lines_of(read_text(dir / kWalFileName))) {
    SortedJson v = parse_journal_line(l);
    ASSERT_FALSE(v.is_null()) << "not a whole line: " << l.substr(0, 80);
    DecodedRecord d = decode_record_payload(rt.env().protection, v, "purchase");
    ASSERT_EQ(d.kind, DecodedRecord::Kind::Value) << d.error;
  }
  auto live = terminal_wal_load(rt.env(), dir, "purchase");
  ASSERT_TRUE(live.ok) << live.error;
  EXPECT_EQ(live.value["version"], count);

  const auto journal = dir / incident::kEvidenceFolder / incident::kEvidenceFile;
  std::set<std::string> keys;
  for (const auto& l : lines_of(read_text(journal))) {
    SortedJson v = parse_journal_line(l);
    ASSERT_FALSE(v.is_null()) << "not a whole line: " << l.substr(0, 80);
    keys.insert(v["scope"].get<std::string>());
  }
  // No event of either writer was lost to the other's compaction.
  EXPECT_EQ(keys.size(), static_cast<size_t>(2 * count));
  for (const auto& key : keys) {
    auto found = find_latest_record(rt.env(), journal, key);
    EXPECT_EQ(found.kind, Lookup::Kind::Live) << key << ": " << found.error;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kiosk::wal
