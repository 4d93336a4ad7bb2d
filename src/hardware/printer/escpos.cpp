/*
 * Every byte of a printout passes through one private write, which does nothing once an error is
 * stored, so callers may run a whole layout and test ok() at the end. finish sends the cut and
 * then flushes, provided no error stands by then.
 */
#include "hardware/printer/escpos.h"

#include "hardware/printer/layout.h"
#include "platform/euc_kr.h"

namespace kiosk::printer {

platform::IoStatus RecordingSink::write(std::string_view bytes) {
  // Failed attempts count as well: with 1 here the second write fails and a third would succeed.
  if (attempts_++ == fail_write_at) return {"Input/output error (os error 5)"};
  writes_.emplace_back(bytes);
  return {};
}

platform::IoStatus RecordingSink::flush() {
  if (fail_flush) return {"Input/output error (os error 5)"};
  flushed_ = true;
  return {};
}

std::string RecordingSink::bytes() const {
  std::string all;
  for (const auto& w : writes_) all += w;
  return all;
}

void Printout::write(std::string_view bytes) {
  if (!ok()) return;
  platform::IoStatus s = sink_.write(bytes);
  if (!s.ok()) error_ = "Write error: " + s.error;
}

void Printout::line(std::string_view utf8) {
  if (!utf8.empty()) write(platform::encode_euc_kr(utf8).bytes);
  write("\r\n");
}

void Printout::separator() { line(std::string(kLineWidth, '-')); }

void Printout::finish() {
  write(cmd::kCut);
  if (!ok()) return;
  platform::IoStatus s = sink_.flush();
  if (!s.ok()) error_ = "Flush error: " + s.error;
}

void Printout::fail(std::string text) {
  if (ok()) error_ = std::move(text);
}

}  // namespace kiosk::printer
