// Benchmark of the terminal write-ahead log (not a test):
//   - one durable write through terminal_wal_write (locks, backward scan, seal,
//     append, fdatasync) against a bare open-append-write-fdatasync of the same
//     bytes in the same folder, the physical floor;
//   - a compaction of 10,000 records.
//
//   wal_bench [FOLDER]   (default: the temporary folder)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hardware/terminal_wal/terminal_wal.h"

using namespace kiosk;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Stats {
  double median, p90, mean;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {v[v.size() / 2], v[v.size() * 9 / 10], sum / static_cast<double>(v.size())};
}

void print(const char* what, const Stats& s) {
  std::printf("%-44s median %7.3f ms   p90 %7.3f ms   mean %7.3f ms\n", what, s.median, s.p90,
              s.mean);
}

nlohmann::json purchase_record(int version) {
  return {{"operationId", "bench-0001"},
          {"state", "dispatching"},
          {"amount", 12500},
          {"clientOrderId", "c0f1e2d3-0000-4000-8000-000000000001"},
          {"version", version},
          {"items", nlohmann::json::array({{{"menuId", "m-1"}, {"qty", 2}, {"price", 4500}},
                                           {{"menuId", "m-7"}, {"qty", 1}, {"price", 3500}}})}};
}

// Writes `lines` in one go, for setting up a large journal quickly.
void write_file(const std::filesystem::path& p, const std::string& content) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    std::perror("write");
  ::fsync(fd);
  ::close(fd);
}

Stats time_compaction(wal::JournalEnv& env, const std::filesystem::path& path,
                      const std::string& content, int rounds) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    write_file(path, content);
    auto start = Clock::now();
    if (auto f = wal::compact_wal_file(env, path))
      std::fprintf(stderr, "compaction: %s\n", f->c_str());
    t.push_back(ms_since(start));
  }
  return stats(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  std::string tmpl = base + "/kiosk-wal-bench-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = tmpl;
  wal::JournalRuntime rt(dir);
  auto& env = rt.env();
  const int kWrites = 300;
  std::printf("folder: %s\n", dir.c_str());

  // The floor: the same line's bytes appended and synced, nothing else.
  std::string line;
  wal::seal_record(env.protection, "purchase", purchase_record(1), wal::now_unix_nanos(), &line);
  line.push_back('\n');
  const auto bare_path = dir / "bare.jsonl";

  // Durable writes are versions of one operation, the log cleared every 20
  // writes as a sale would (the clear's own time is not counted). The two kinds
  // of write alternate, so that the disk's and the machine's drift hits both.
  std::vector<double> durable, bare;
  for (int i = 0; i < kWrites; ++i) {
    if (i % 20 == 0 && i > 0) wal::terminal_wal_clear(env, dir, "purchase", "bench-0001");
    if (i % 20 == 0) ::unlink(bare_path.c_str());
    auto start = Clock::now();
    wal::JournalRuntime per_command(dir);  // as the command does: nothing kept between commands
    auto o = wal::terminal_wal_write(per_command.env(), dir, "purchase", purchase_record(i));
    durable.push_back(ms_since(start));
    if (!o.ok) {
      std::fprintf(stderr, "write failed: %s\n", o.error.c_str());
      return 1;
    }

    start = Clock::now();
    int fd = ::open(bare_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        ::fdatasync(fd) != 0)
      std::perror("bare write");
    ::close(fd);
    bare.push_back(ms_since(start));
  }

  std::printf("line: %zu bytes (payload %zu bytes)\n", line.size(),
              purchase_record(1).dump().size());
  Stats d = stats(durable), b = stats(bare);
  print("durable write (terminal_wal_write)", d);
  print("bare write + fdatasync, same bytes", b);
  std::printf("%-44s %.2fx (median)\n", "durable / bare", d.median / b.median);

  // Compaction of 10,000 records: evidence events, all live (every line is
  // decoded and rewritten), and log lines of the six scopes (all but six dropped).
  const auto journal = dir / "events.jsonl";
  std::string events, versions;
  const char* scopes[] = {"refund",
                          "purchase",
                          "cash-receipt",
                          "purchase-archive",
                          "offline-order-queue",
                          "offline-order-archive"};
  for (int i = 0; i < 10000; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", i, i);
    nlohmann::json e = {{"event_id", id},
                        {"store_id", "11111111-2222-3333-4444-555555555555"},
                        {"state", "approved"},
                        {"amount", 4500},
                        {"occurred_at", "2025-03-07T01:25:06.123Z"}};
    std::string l;
    wal::seal_record(env.protection, std::string("hq-event:") + id, e, wal::now_unix_nanos(), &l);
    events += "\n" + l + "\n";
    wal::seal_record(env.protection, scopes[i % 6], purchase_record(i), wal::now_unix_nanos(), &l);
    versions += l + "\n";
  }
  std::printf("compaction input: %zu bytes of events, %zu bytes of log versions\n", events.size(),
              versions.size());
  print("compaction, 10,000 live evidence records", time_compaction(env, journal, events, 5));
  print("compaction, 10,000 log lines into 6 scopes", time_compaction(env, journal, versions, 5));

  std::filesystem::remove_all(dir);
  return 0;
}
