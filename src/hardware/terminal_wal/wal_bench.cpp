// Benchmark of the terminal write-ahead log (not a test):
//   - one durable write through terminal_wal_write (locks, backward scan, seal,
//     append, fdatasync) against a bare open-append-write-fdatasync of the same
//     bytes in the same folder, the physical floor;
//   - the offline order queue at a depth of 150 orders (about 430 KB of
//     record) written and loaded through the host's copy in memory, against a
//     bare write of the record's bytes, with the sealing alone beside it;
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

#include "bridge/repeated_keys.h"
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

// Milliseconds of the physical floor: `bytes` appended and synced, nothing else.
double bare_write(const std::filesystem::path& path, const std::string& bytes) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fdatasync(fd) != 0)
    std::perror("bare write");
  ::close(fd);
  return ms_since(start);
}

// A queue record of `depth` orders as the checkout queues them (about 2.9 KB each).
nlohmann::json queue_record(int depth, int version) {
  nlohmann::json orders = nlohmann::json::array();
  for (int n = 0; n < depth; ++n) {
    nlohmann::json lines = nlohmann::json::array();
    for (int l = 0; l < 3; ++l) {
      nlohmann::json options = nlohmann::json::array();
      for (int o = 0; o < 3 - l; ++o)
        options.push_back({{"choice_id", "7c9e6679-7425-40de-944b-0000000001" + std::to_string(l) +
                                             std::to_string(o)},
                           {"choice_name", "아이스"},
                           {"group_id", "7c9e6679-7425-40de-944b-00000000002" + std::to_string(o)},
                           {"group_name", "온도"},
                           {"price", 500}});
      lines.push_back({{"menu_id", "7c9e6679-7425-40de-944b-00000000000" + std::to_string(l)},
                       {"menu_name", "아이스 아메리카노"},
                       {"quantity", 2},
                       {"selected_options", options},
                       {"total_price", 10600},
                       {"unit_price", 5300}});
    }
    nlohmann::json raw = nlohmann::json::object();
    for (const char* k :
         {"RQ01", "RQ04", "RQ07", "MSG", "SUC", "RS04", "RS07", "RS08", "RS09", "RS12"})
      raw[k] = "5361-48**-****-1234";
    nlohmann::json receipt = {
        {"discount", 0},
        {"discountLines", nlohmann::json::array()},
        {"items",
         nlohmann::json::array(
             {{{"name", "아이스 아메리카노"},
               {"options", "아이스, 1샷, 톨"},
               {"qty", 2},
               {"unitPrice", 5300}},
              {{"name", "카페라떼"}, {"options", "오트, 바닐라"}, {"qty", 1}, {"unitPrice", 5800}},
              {{"name", "소금빵"}, {"qty", 1}, {"unitPrice", 3500}}})},
        {"subtotal", 19900},
        {"total", 19900},
        {"version", 1}};
    orders.push_back(
        {{"createdAt", "2026-01-01T00:00:00.000Z"},
         {"id", "a0eebc99-9c0b-4ef8-bb6d-" + std::to_string(100000000000 + n)},
         {"lanDelivery",
          {{"attempts", 0}, {"lastError", "POS_RECEIPT_NOT_CONFIRMED"}, {"state", "pending"}}},
         {"offlineOrderNumber", "OFF-123"},
         {"params",
          {{"cardInfo",
            {{"kicc_terminal",
              {{"approval_no", "10000123"},
               {"card_name", "신한카드"},
               {"card_no", "5361-48**-****-1234"},
               {"evidence_status", "complete"},
               {"payment_method", "credit"},
               {"raw", raw},
               {"transaction_date", "260101120000"},
               {"transaction_id", "000000000123"}}},
             {"receipt_snapshot", receipt}}},
           {"deviceOrderToken", std::string(64, 'f')},
           {"items", lines},
           {"paymentMethod", "card"},
           {"pickupType", "takeout"},
           {"storeId", "6cebf258-e375-44b1-9b23-24cdb796384b"},
           {"subtotal", 19900},
           {"total", 19900}}},
         {"syncAttempts", 0}});
  }
  return {{"operationId", "kiosk-offline-order-queue-v1"},
          {"orders", orders},
          {"updatedAt", std::to_string(version)},
          {"version", 1}};
}

// The queue at `depth` through the host's copy in memory: a write and a load
// per round, each a fresh runtime as the command table makes it, against the
// bare write of the record's bytes and the sealing alone.
void queue_at_depth(const std::filesystem::path& dir, int depth, int rounds) {
  wal::JournalView view(dir / wal::kWalFileName);
  std::vector<double> write, load, seal, dump, read, bare, bare_line;
  const auto bare_path = dir / "bare-queue.jsonl";
  size_t bytes = 0, line_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    nlohmann::json record = queue_record(depth, r);
    auto dumped = Clock::now();
    std::string text = record.dump();
    dump.push_back(ms_since(dumped));
    // The page's message for that write, as the host reads it before the command runs.
    const std::string message =
        nlohmann::json{{"cmd", "terminal_wal_write"},
                       {"args", {{"scope", "offline-order-queue"}, {"record", record}}}}
            .dump();
    std::vector<std::string> repeated;
    auto reading = Clock::now();
    auto read_back = bridge::read_sorted_json(message, &repeated);
    read.push_back(ms_since(reading));
    if (!read_back) std::fprintf(stderr, "the message did not read\n");
    bytes = text.size();
    wal::JournalRuntime rt(dir, view);
    auto start = Clock::now();
    auto o = wal::terminal_wal_write(rt.env(), dir, "offline-order-queue", record);
    write.push_back(ms_since(start));
    if (!o.ok) std::fprintf(stderr, "queue write failed: %s\n", o.error.c_str());
    start = Clock::now();
    o = wal::terminal_wal_load(rt.env(), dir, "offline-order-queue");
    load.push_back(ms_since(start));
    std::string line;
    start = Clock::now();
    wal::seal_record(rt.env().protection, "offline-order-queue", record, wal::now_unix_nanos(),
                     &line);
    seal.push_back(ms_since(start));
    text.push_back('\n');
    bare.push_back(bare_write(bare_path, text));
    // The line as the file holds it: the hex of the sealed payload doubles it.
    line.push_back('\n');
    line_bytes = line.size();
    bare_line.push_back(bare_write(bare_path, line));
  }
  ::unlink(bare_path.c_str());
  std::printf("queue of %d orders: record %zu bytes, sealed line %zu bytes, %d rounds\n", depth,
              bytes, line_bytes, rounds);
  print("  write through the host's view", stats(write));
  print("  load through the host's view", stats(load));
  print("  sealing alone (JSON, protection, hex)", stats(seal));
  print("  of which the record's JSON text", stats(dump));
  print("  the bridge's read of the page's message", stats(read));
  print("  bare write + fdatasync, record bytes", stats(bare));
  print("  bare write + fdatasync, sealed line bytes", stats(bare_line));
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

    bare.push_back(bare_write(bare_path, line));
  }

  std::printf("line: %zu bytes (payload %zu bytes)\n", line.size(),
              purchase_record(1).dump().size());
  Stats d = stats(durable), b = stats(bare);
  print("durable write (terminal_wal_write)", d);
  print("bare write + fdatasync, same bytes", b);
  std::printf("%-44s %.2fx (median)\n", "durable / bare", d.median / b.median);

  queue_at_depth(dir, 150, 40);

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
