// The writer of the journals' crash test.
//
//   wal_crash_writer stream DIR SEED COUNT CRASH_STEP
//     Runs the seeded stream of writes, clears, evidence puts and acknowledgements
//     against DIR, printing "ACK i" once operation i has answered success. At file
//     step CRASH_STEP (1-based; 0 = never) the process kills itself with SIGKILL;
//     a write step is first cut short, leaving a torn line. It prints
//     "CRASH op path" just before. On a normal end it
//     prints "STEPS n", the number of file steps taken.
//
//   wal_crash_writer hammer DIR TAG COUNT
//     Writes COUNT versions of the one shared operation of scope "purchase" and
//     puts COUNT evidence events, as fast as it can, for the two-process test;
//     small files compact often meanwhile.
//
// Exit status 0 when every operation answered success, 1 otherwise.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "hardware/terminal_wal/incident_journal.h"
#include "hardware/terminal_wal/terminal_wal.h"
#include "hardware/terminal_wal/testing/crash_stream.h"
#include "platform/fault_file_system.h"

using namespace kiosk;
using wal::testing::StreamOp;

namespace {

void say(const std::string& line) {
  std::string l = line + "\n";
  ssize_t ignored = ::write(1, l.data(), l.size());
  (void)ignored;
}

bridge::Outcome run_op(wal::JournalEnv& env, const std::filesystem::path& dir, const StreamOp& op) {
  switch (op.kind) {
    case StreamOp::Kind::Write:
      return wal::terminal_wal_write(env, dir, op.scope, wal::testing::stream_record(op));
    case StreamOp::Kind::Clear: {
      auto o = wal::terminal_wal_clear(env, dir, op.scope, op.id);
      if (o.ok && o.value != true) return bridge::Outcome::reject("clear did not end the record");
      return o;
    }
    case StreamOp::Kind::Put:
      return incident::terminal_incident_put(env, dir, wal::testing::stream_event(op));
    case StreamOp::Kind::Ack:
      return incident::terminal_incident_acknowledge(env, dir, {op.id});
  }
  return bridge::Outcome::reject("unknown operation");
}

int stream(const std::filesystem::path& dir, uint32_t seed, int count, long crash_step) {
  platform::FaultFileSystem faults(platform::local_file_system());
  long steps = 0;
  faults.set_hook(
      [&](platform::FaultFileSystem::Op op,
          const std::filesystem::path& path) -> std::optional<platform::FaultFileSystem::Fault> {
        // A look at a file's stamp changes nothing on disk: dying there is dying
        // just before the next step, so such steps are not crash points.
        if (op == platform::FaultFileSystem::Op::Stamp) return std::nullopt;
        if (++steps != crash_step) return std::nullopt;
        say("CRASH " + std::to_string(static_cast<int>(op)) + " " + path.string());
        size_t keep = op == platform::FaultFileSystem::Op::Append ? 1 + (crash_step * 37) % 240 : 0;
        return platform::FaultFileSystem::Fault{EIO, keep, true};
      });
  // As in the host: lookups of the log served from memory kept in step with
  // the appends, so that a kill finds what the copy in memory never wrote.
  wal::JournalView view(dir / wal::kWalFileName);
  wal::JournalRuntime rt(dir, view, faults);
  // Small, so that threshold compactions happen often in a short stream.
  rt.env().compact_threshold = 4096;
  auto ops = wal::testing::make_stream(seed, count);
  for (size_t i = 0; i < ops.size(); ++i) {
    auto o = run_op(rt.env(), dir, ops[i]);
    if (!o.ok) {
      say("FAIL " + std::to_string(i) + " " + o.error);
      return 1;
    }
    say("ACK " + std::to_string(i));
  }
  say("STEPS " + std::to_string(steps));
  return 0;
}

int hammer(const std::filesystem::path& dir, const std::string& tag, int count) {
  // Each writer's copy in memory must notice the other's appends and compactions.
  wal::JournalView view(dir / wal::kWalFileName);
  wal::JournalRuntime rt(dir, view);
  // Frequent compactions: a writer that replaced the file under the other's
  // append would lose that append.
  rt.env().compact_threshold = 8192;
  int failures = 0;
  for (int i = 1; i <= count; ++i) {
    nlohmann::json rec = {{"operationId", "shared"}, {"writer", tag}, {"version", i}};
    auto o = wal::terminal_wal_write(rt.env(), dir, "purchase", rec);
    if (!o.ok) {
      say("FAIL write " + o.error);
      ++failures;
    }
    char id[40];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", i, static_cast<unsigned>(tag[0]));
    nlohmann::json event = {
        {"event_id", id}, {"store_id", wal::testing::kCrashStore}, {"writer", tag}};
    o = incident::terminal_incident_put(rt.env(), dir, event);
    if (!o.ok) {
      say("FAIL put " + o.error);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "stream" && argc == 6)
    return stream(argv[2], static_cast<uint32_t>(std::stoul(argv[3])), std::stoi(argv[4]),
                  std::stol(argv[5]));
  if (mode == "hammer" && argc == 5) return hammer(argv[2], argv[3], std::stoi(argv[4]));
  fprintf(stderr,
          "usage: wal_crash_writer stream DIR SEED COUNT CRASH_STEP | hammer DIR TAG COUNT\n");
  return 2;
}
