/*
 * Lays out the order ticket and the printer test slip as a sequence of Printout calls. A ticket is
 * first copied into printable form, then sent as optional picture, heading, number, items and WiFi
 * block, and closed by finish. Modes such as bold, size and alignment stay on in the printer until
 * changed, so each block switches back what it turned on. A separate pair of functions chooses the
 * picture number from the time and a process-wide counter.
 */
#include "hardware/printer/order_ticket.h"

#include <fmt/format.h>

#include <atomic>
#include <iostream>

namespace kiosk::printer {
namespace {

std::atomic<uint64_t> message_picture_counter{0};

std::string le16(size_t v) {
  // Low byte first, as the raster command expects its sizes; values above 65535 lose their upper
  // bits.
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

void picture_block(Printout& out, const Picture& p, size_t number) {
  out.command(cmd::kAlignCenter);
  size_t row = p.width / 8;
  size_t expected = row * p.height;
  // The raster header announces row * height bytes, so the size must be checked before it is sent;
  // with too little data the printer would take the following text as picture. A picture of 384 by
  // 100 dots needs 48 * 100 = 4800 bytes.
  if (p.size != expected) {
    out.fail(
        fmt::format("Invalid receipt bitmap size: expected {} bytes, got {}", expected, p.size));
    return;
  }
  out.raw(std::string(cmd::kRasterMode3) + le16(row) + le16(p.height));
  // Data goes out in pieces of at most 1024 bytes, each a write of its own: 4800 bytes make four
  // full pieces and one of 704.
  for (size_t at = 0; at < p.size; at += 1024)
    out.raw(std::string_view(reinterpret_cast<const char*>(p.bytes) + at,
                             std::min<size_t>(1024, p.size - at)));
  out.blank();
  if (out.ok())
    std::cerr << fmt::format("[Printer] order ticket message selected: {:02}\n", number + 1);
}

void order_lines(Printout& out, const std::vector<OrderTicketItem>& items) {
  out.command(cmd::kAlignLeft);
  out.separator();
  out.command(cmd::kBoldOn);
  out.line("[ 주문 내역 ]");
  out.command(cmd::kBoldOff);
  for (const OrderTicketItem& item : items) {
    std::string qty = "x" + std::to_string(item.qty);
    size_t qty_width = display_width(qty);
    // Name, one space and quantity fill 42 columns: "x2" leaves 39 for the name. The test keeps
    // the unsigned subtraction from wrapping.
    size_t name_width = qty_width > 41 ? 0 : 41 - qty_width;
    out.line(pad_end(truncate_to_width(item.name, name_width), name_width) + " " + qty);
    if (item.options) {
      // Options that hold only white space, or became empty when filtered, print no line.
      std::string options = trim(*item.options);
      if (!options.empty()) out.line("  - " + options);
    }
  }
  out.separator();
  // The items were left-aligned; the text after them relies on centring being restored here.
  out.command(cmd::kAlignCenter);
  out.blank();
}

// Every text of the ticket as the printer can show it, so that the columns
// count what is printed.
OrderTicket printable(OrderTicket t) {
  t.order_number = printable_text(t.order_number);
  // Absent values stay absent, so the fallback for the store name still applies later.
  for (std::optional<std::string>* s : {&t.store_name, &t.wifi_ssid, &t.wifi_password})
    if (*s) **s = printable_text(**s);
  for (OrderTicketItem& item : t.items) {
    item.name = printable_text(item.name);
    if (item.options) *item.options = printable_text(*item.options);
  }
  return t;
}

}  // namespace

// The result depends on the arguments alone and lies in 0 to 11. The shifts and odd
// multiplications keep different inputs different up to the final remainder, where two may meet.
size_t message_picture_for(uint64_t t, uint64_t c) {
  uint64_t x = t ^ (c * 0x9E3779B97F4A7C15ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return static_cast<size_t>(x % 12);
}

size_t pick_message_picture(uint64_t unix_ns) {
  // fetch_add hands each caller its own count, even across threads, so tickets made at the same
  // nanosecond still feed different values to the mix.
  return message_picture_for(unix_ns, message_picture_counter.fetch_add(1));
}

void print_order_ticket(Printout& out, const OrderTicket& ticket, const Picture* picture,
                        std::optional<size_t> picture_number, const std::tm& now) {
  const OrderTicket t = printable(ticket);
  out.command(cmd::kInitialise);
  if (picture != nullptr) {
    // The number serves only the log line; the picture itself comes from the pointer.
    picture_block(out, *picture, picture_number.value_or(0));
    if (!out.ok()) return;
  }
  out.command(cmd::kAlignCenter);
  out.command(cmd::kBoldOn);
  // The fallback is for an absent name; one that is present but empty prints an empty line.
  out.line(t.store_name ? *t.store_name : "Pernavik Coffee");
  out.command(cmd::kBoldOff);
  out.blank();
  out.line("주 문 번 호");
  out.blank();
  out.command(cmd::kBoldOn);
  out.command(cmd::kSizeQuadruple);
  out.line(t.order_number);
  out.command(cmd::kSizeNormal);
  out.command(cmd::kBoldOff);
  out.blank();
  out.line(format_local(now, "%Y-%m-%d %H:%M"));
  out.blank();
  if (!t.items.empty()) order_lines(out, t.items);
  out.line("음료가 준비되면 번호를 불러드립니다");

  // Absent and blank values both end up empty here, and the block appears when at least one of the
  // two is left.
  std::string ssid = trim(t.wifi_ssid.value_or(""));
  std::string password = trim(t.wifi_password.value_or(""));
  if (!ssid.empty() || !password.empty()) {
    out.blank();
    out.command(cmd::kBoldOn);
    out.line("[ WiFi 안내 ]");
    out.command(cmd::kBoldOff);
    if (!ssid.empty()) out.line("WiFi : " + ssid);
    // The store's guest network password: printed for customers on purpose.
    if (!password.empty()) out.line("PW   : " + password);
  }
  for (int i = 0; i < 4; ++i) out.blank();
  out.finish();
}

// The port text is not filtered first, so a character without a EUC-KR code prints as a numeric
// reference.
void print_probe_slip(Printout& out, const std::string& port, uint32_t baud, const std::tm& now) {
  out.command(cmd::kInitialise);
  out.command(cmd::kAlignCenter);
  out.command(cmd::kBoldOn);
  out.command(cmd::kSizeDouble);
  out.line("PRINTER TEST");
  out.command(cmd::kSizeNormal);
  out.command(cmd::kBoldOff);
  out.blank();
  out.command(cmd::kBoldOn);
  out.command(cmd::kSizeQuadruple);
  out.line(port);
  out.line(std::to_string(baud));
  out.command(cmd::kSizeNormal);
  out.command(cmd::kBoldOff);
  out.blank();
  out.line(format_local(now, "%Y-%m-%d %H:%M:%S"));
  for (int i = 0; i < 3; ++i) out.blank();
  out.finish();
}

}  // namespace kiosk::printer
