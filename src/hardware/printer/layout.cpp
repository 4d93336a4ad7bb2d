/*
 * Builds the text of receipt lines by display columns instead of bytes, and supplies the time
 * printed on them. Callers pass data through printable_text first, then cut, pad and join it with
 * the width helpers, which all rest on display_width. The clock override is state shared by the
 * whole process and guarded by a mutex.
 */
#include "hardware/printer/layout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/euc_kr.h"
#include "platform/utf8.h"

namespace kiosk::printer {
namespace {

std::mutex fixed_clock_mutex;
std::optional<std::tm> fixed_clock;

}  // namespace

Moment now_moment() {
  Moment m;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A system clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
  m.unix_ns = ns > 0 ? static_cast<uint64_t>(ns) : 0;
  {
    std::lock_guard<std::mutex> lock(fixed_clock_mutex);
    // The override replaces the local time alone; unix_ns above still comes from the running
    // clock.
    if (fixed_clock) {
      m.local = *fixed_clock;
      return m;
    }
  }
  std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  localtime_r(&secs, &m.local);
  return m;
}

void fix_printout_clock(std::optional<std::tm> local) {
  std::lock_guard<std::mutex> lock(fixed_clock_mutex);
  fixed_clock = local;
}

std::optional<std::tm> parse_printout_clock(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char tail = 0;
  std::string copy(text);
  // Exactly six conversions are accepted. A text without seconds gives five, and any character
  // after the seconds, even a space, fills tail and gives seven.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &tail) !=
      6)
    return std::nullopt;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  // Normalising as UTC keeps daylight-saving gaps of the local zone from rejecting a time, and
  // fills in the weekday. February 30 of 2025 becomes March 2, so the month differs and the text
  // is refused.
  std::tm normal = t;
  // timegm normalises out-of-range fields; a date it moved did not exist.
  if (timegm(&normal) == -1 || normal.tm_year != t.tm_year || normal.tm_mon != t.tm_mon ||
      normal.tm_mday != d || normal.tm_hour != h || normal.tm_min != mi || normal.tm_sec != sec)
    return std::nullopt;
  normal.tm_isdst = 0;
  return normal;
}

std::string printable_text(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
    return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  // For "쿠폰 🎁 적용" the first space is kept, the picture sets this flag, and the second space is
  // skipped because the output already ends in one. Doubled spaces with no dropped character
  // between them stay.
  bool after_drop = false;  // a character was left out and only spaces came since
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    char32_t cp = 0;
    bool well_formed = utf8::next_code_point(utf8, i, cp);
    if (well_formed && !platform::euc_kr_has_form(cp)) {
      after_drop = true;
      continue;
    }
    if (well_formed && cp == ' ' && after_drop && (out.empty() || out.back() == ' ')) continue;
    after_drop = false;
    out.append(utf8.substr(start, i - start));
  }
  // The text ended after a dropped character, so the space that stood before it is now trailing
  // and goes too.
  if (after_drop && !out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

size_t display_width(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    width += lead < 0x80 ? 1 : 2;
    i += utf8::lead_length(lead);
  }
  return width;
}

std::string truncate_to_width(std::string_view text, size_t max) {
  size_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t w = lead < 0x80 ? 1 : 2;
    // A double-wide character that would straddle the limit is left out whole: "a가b" cut to 2
    // gives "a", one column short, which is why callers pad afterwards.
    if (width + w > max) break;
    width += w;
    i += utf8::lead_length(lead);
  }
  // A sequence cut off at the end of the text can carry i past the last byte.
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::string pad_end(std::string_view text, size_t width) {
  std::string out(text);
  size_t w = display_width(text);
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::string pad_start(std::string_view text, size_t width) {
  size_t w = display_width(text);
  std::string out = w < width ? std::string(width - w, ' ') : std::string();
  out.append(text);
  return out;
}

std::string two_column_line(std::string_view left, std::string_view right) {
  size_t used = display_width(left) + display_width(right);
  // The comparison comes before the subtraction, which would wrap for texts wider than the line.
  // With 41 columns used the gap is 1, and with 46 it is still 1, giving a 47-column line.
  size_t gap = used + 1 > kLineWidth ? 1 : kLineWidth - used;
  std::string out(left);
  out.append(gap, ' ');
  out.append(right);
  return out;
}

std::string pad_label(std::string_view label, std::string_view value) {
  return pad_end(label, kLabelColumn) + std::string(value);
}

std::string format_amount(uint32_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in "1000" that is at i = 1.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string item_table_header() {
  // The column widths 22, 5, 6 and 9 add up to 42 and must match those in item_row.
  return pad_end("상품명", 22) + pad_start("수량", 5) + pad_start("할인", 6) + pad_start("금액", 9);
}

std::string item_row(std::string_view name, uint32_t quantity, uint32_t discount, uint32_t amount) {
  return pad_end(truncate_to_width(name, 22), 22) + pad_start(std::to_string(quantity) + "개", 5) +
         pad_start(format_amount(discount), 6) + pad_start(format_amount(amount), 9);
}

std::string format_local(const std::tm& t, const char* pattern) {
  char buf[128];
  // strftime returns 0 when the result does not fit the buffer, which yields an empty string.
  size_t n = std::strftime(buf, sizeof buf, pattern, &t);
  return std::string(buf, n);
}

std::string format_receipt_date(const std::optional<std::string>& printed_at,
                                const std::optional<std::string>& pos_no,
                                const std::optional<std::string>& bill_no, const std::tm& now) {
  static const char* const kWeekdays[] = {"일", "월", "화", "수", "목", "금", "토"};  // from Sunday
  std::string date;
  if (printed_at) {
    date = *printed_at;
  } else {
    // A weekday outside 0 to 6 would index past the table, so it falls back to the first entry.
    int wd = now.tm_wday >= 0 && now.tm_wday < 7 ? now.tm_wday : 0;
    date = format_local(now, "%Y-%m-%d") + " (" + kWeekdays[wd] + ")" + format_local(now, "%H:%M");
  }
  // A present but empty printed_at gives an empty date, not the current time; add then puts no
  // space before the first part.
  std::string out = date;
  auto add = [&out](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += part;
  };
  if (pos_no) add("POS:" + *pos_no);
  if (bill_no) add("BILL:" + *bill_no);
  return out;
}

std::string trim(std::string_view text) { return std::string(utf8::trim(text)); }

}  // namespace kiosk::printer
