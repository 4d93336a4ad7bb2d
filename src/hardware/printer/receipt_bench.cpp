// How long the host spends on a typical receipt against the time the bytes take
// on the line at 9600 baud (8N1: ten bit times a byte). Prints figures; not a test.
//
//   receipt_bench [rounds]

#include <fmt/format.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "hardware/printer/receipt.h"
#include "hardware/testing/fixed_clock.h"
#include "platform/serial_port.h"

using namespace kiosk::printer;
using Clock = std::chrono::steady_clock;

namespace {

ReceiptData typical_receipt() {
  ReceiptData d = test_page_data();
  d.order_number = "A-102";
  d.items = {
      {"(ICE)아메리카노", 2, 4500, 4500u, 0u, std::string("샷 추가, 얼음 적게"), std::nullopt},
      {"(HOT)카페 라떼", 1, 5000, 5000u, 0u, std::string("M"), std::nullopt},
      {"바닐라 크림 콜드브루", 1, 5800, 5800u, 500u, std::nullopt, std::nullopt},
      {"치즈 베이글", 1, 3800, 3800u, 0u, std::string("크림치즈 추가"), true},
  };
  d.subtotal = 23600;
  d.discount = 500;
  d.discount_lines = std::vector<ReceiptDiscountLine>{{"멤버십 할인", 500}};
  d.total = 23100;
  d.payments = std::vector<ReceiptPaymentLine>{{"신용카드", 23100}};
  d.card_slip->amount = 23100;
  d.payment_details = std::vector<std::string>{"진동벨 17", "스탬프 적립: +4개 (누적 9/10)"};
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  ReceiptData data = typical_receipt();
  std::tm now = kiosk::testing::saturday_afternoon();

  // Layout and EUC-KR conversion alone, into memory.
  RecordingSink sample;
  {
    Printout out(sample);
    print_receipt(out, data, now);
  }
  auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    RecordingSink sink;
    Printout out(sink);
    print_receipt(out, data, now);
  }
  double layout_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / rounds;

  // The same receipt through the termios port onto a pseudo-terminal whose far
  // end is drained at once (a pseudo-terminal does not pace bytes at the baud rate).
  int master = -1, slave = -1;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    char buf[4096];
    while (draining.load())
      if (read(master, buf, sizeof buf) <= 0) break;
  });
  kiosk::platform::OpenResult opened = kiosk::platform::open_serial_port(name, 9600);
  if (!opened.port) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  int port_rounds = std::max(1, rounds / 10);
  auto t1 = Clock::now();
  for (int i = 0; i < port_rounds; ++i) {
    SerialSink sink(*opened.port);
    Printout out(sink);
    print_receipt(out, data, now);
    if (!out.ok()) {
      std::fprintf(stderr, "%s\n", out.error().c_str());
      return 1;
    }
  }
  double port_us =
      std::chrono::duration<double, std::micro>(Clock::now() - t1).count() / port_rounds;
  opened.port->close();
  draining.store(false);
  close(slave);
  close(master);
  drain.join();

  size_t bytes = sample.bytes().size();
  double line_ms = bytes * 10.0 * 1000.0 / 9600.0;
  fmt::print("typical receipt: {} bytes in {} writes\n", bytes, sample.writes().size());
  fmt::print("host, layout and EUC-KR into memory: {:.1f} us per receipt ({} rounds)\n", layout_us,
             rounds);
  fmt::print("host, through the termios port onto a pty: {:.1f} us per receipt ({} rounds)\n",
             port_us, port_rounds);
  fmt::print("line time at 9600 baud 8N1: {:.0f} ms\n", line_ms);
  fmt::print("host share of the line time: {:.3f}% (layout), {:.3f}% (with the port writes)\n",
             100.0 * layout_us / 1000.0 / line_ms, 100.0 * port_us / 1000.0 / line_ms);
  return 0;
}
