// How much of a card approval is spent in our own code and how much waiting
// for the agent. Runs request_payment against the agent simulator on a free
// port and splits each approval into the HTTP exchange (waiting for the agent)
// and everything else (request text, decoding, parsing, mapping, the card log
// line with its fsync).
//
//   build/payment_approval_bench [approvals]     (default 300)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hardware/kicc_log/kicc_log.h"
#include "hardware/payment/commands.h"
#include "hardware/payment/payment_testing.h"

using namespace kiosk;
using Clock = std::chrono::steady_clock;

namespace {

// Measures the time spent inside the HTTP exchange of the wrapped client.
class TimedHttp : public payment::AgentHttp {
 public:
  explicit TimedHttp(std::shared_ptr<payment::AgentHttp> inner) : inner_(std::move(inner)) {}
  payment::HttpResult get(const std::string& url, std::chrono::milliseconds timeout,
                          payment::ErrorBody error_body) override {
    auto t0 = Clock::now();
    auto r = inner_->get(url, timeout, error_body);
    last = Clock::now() - t0;
    last_body = r.body;
    return r;
  }
  Clock::duration last{};
  std::string last_body;

 private:
  std::shared_ptr<payment::AgentHttp> inner_;
};

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double median, p95, mean;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], sum / v.size()};
}

void print(const char* what, const Stats& s) {
  std::printf("  %-38s median %9.1f us   p95 %9.1f us   mean %9.1f us\n", what, s.median, s.p95,
              s.mean);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 300;
  if (n < 10) n = 10;
  payment::testing::CardAgentSim sim;
  payment::testing::TempDir dir;
  App app(dir.path(), nullptr);
  auto timed = std::make_shared<TimedHttp>(payment::curl_agent_http());
  payment::EasyCardClient agent(timed, sim.port());

  for (int i = 0; i < 20; ++i) payment::request_payment(app, {4500, "card", 0u}, agent);  // warm-up

  std::vector<double> total, wait, ours, log_only;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    auto r = payment::request_payment(app, {4500, "card", 0u}, agent);
    auto t = Clock::now() - t0;
    if (!r.success) {
      std::fprintf(stderr, "approval failed: %s\n", r.message.c_str());
      return 1;
    }
    total.push_back(us(t));
    wait.push_back(us(timed->last));
    ours.push_back(us(t - timed->last));
  }
  // The card log line alone (masking, serialising, append, fsync) on the same disk.
  auto record = payment::payment_success_response(
      {{"SUC", "00"}, {"RS04", "0000"}, {"RS09", "12345678"}, {"RQ04", "949019******1234"}},
      "결제 승인 완료");
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    kicc_log::append_kicc_log(app, "approval", "card", 4500, nlohmann::json(record.to_json()));
    log_only.push_back(us(Clock::now() - t0));
  }

  // The same approval's work in memory only: text, address, decoding, reading,
  // mapping and the masked log record, without HTTP and without the file.
  std::vector<double> cpu;
  const std::string body = timed->last_body;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    std::string url = payment::request_url(sim.port(), payment::build_credit_approval(4500, 0u));
    auto outcome = payment::parse_jsonp(payment::decode_agent_body(body).text);
    auto r = payment::payment_success_response(outcome.reply(), "결제 승인 완료");
    nlohmann::json line(r.to_json());
    kicc_log::redact_sensitive_fields(line);
    std::string text = line.dump() + url;
    cpu.push_back(us(Clock::now() - t0));
    if (text.empty()) return 1;
  }

  std::printf("card approval through request_payment, %d runs, simulator on 127.0.0.1:%u\n", n,
              sim.port());
  print("whole command", stats(total));
  print("waiting for the agent (HTTP)", stats(wait));
  print("our own code (total - HTTP)", stats(ours));
  print("  the card log line (with fsync)", stats(log_only));
  print("  request, reply and record in memory", stats(cpu));
  Stats s = stats(ours), t = stats(total);
  std::printf("our share of the median approval: %.1f%%\n", 100.0 * s.median / t.median);
  return 0;
}
