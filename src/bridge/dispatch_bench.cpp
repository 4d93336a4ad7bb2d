// Cost of one invocation through the dispatcher, from invoke() to the reply on
// the main thread, for each placement; and the same with the host's envelope.
// Prints figures; not part of the tests.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bridge/dispatch_harness.h"
#include "bridge/page_script.h"

using namespace kiosk::bridge;
using kiosk::OrderedJson;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<Command>& rows() {
  static const std::vector<Command> table = {
      {"in_place", Runs::InPlace,
       [](const Args& a, kiosk::App&) { return Outcome::reply(a.integer("n")); }},
      {"task", Runs::Task,
       [](const Args& a, kiosk::App&) { return Outcome::reply(a.integer("n")); }},
      {"blocking", Runs::Blocking,
       [](const Args& a, kiosk::App&) { return Outcome::reply(a.integer("n")); }},
  };
  return table;
}

void measure(testing::Harness& h, const char* cmd, int rounds) {
  std::vector<double> micros;
  micros.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    Outcome o = h.call(cmd, OrderedJson{{"n", i}});
    std::string wire = reply_envelope(o).dump();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!o.ok || wire.empty()) {
      fmt::print("{}: failed: {}\n", cmd, o.error);
      return;
    }
  }
  std::sort(micros.begin(), micros.end());
  fmt::print("{:<10} rounds {:>6}  median {:>8.1f} us  p99 {:>8.1f} us\n", cmd, rounds,
             micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
}

}  // namespace

int main() {
  testing::Harness h(&rows());
  for (const char* cmd : {"in_place", "task", "blocking"}) measure(h, cmd, 20000);
  // A burst of task calls outstanding at once, as a busy page might send them.
  auto start = Clock::now();
  int replies = 0;
  const int burst = 20000;
  for (int i = 0; i < burst; ++i)
    h.dispatcher().invoke("task", OrderedJson{{"n", i}}, testing::trusted_caller(),
                          [&](const Outcome&) { ++replies; });
  h.queue().pump_until([&] { return replies == burst; }, std::chrono::seconds(60));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  fmt::print("burst of {} task calls answered in {:.1f} ms ({:.0f} calls/s)\n", burst, ms,
             burst / (ms / 1000));
}
