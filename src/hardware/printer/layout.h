#pragma once

// Column arithmetic of the 42-column receipt line. An ASCII character takes one
// column, every other character two (Hangul and symbols print double-wide).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk::printer {

inline constexpr size_t kLineWidth = 42;
inline constexpr size_t kLabelColumn = 14;

// The moment a printout is made: the local time for the printed dates and the
// system time for the message-picture choice.
struct Moment {
  std::tm local{};
  uint64_t unix_ns = 0;
};
Moment now_moment();

// Under test automation the host can fix the local time that printouts carry
// (KIOSK_PRINT_CLOCK), so that what a virtual printer receives can be compared
// byte for byte; nullopt goes back to the system clock. Set before printing.
void fix_printout_clock(std::optional<std::tm> local);
// "YYYY-MM-DD HH:MM:SS" as a local time with its weekday; none for anything else.
std::optional<std::tm> parse_printout_clock(std::string_view text);

// The text as the printer can show it: each character EUC-KR has no form for
// (an emoji, the won sign U+20A9) is left out, with the space it leaves at
// either end or doubled. Layouts pass their data through it before counting
// columns, so that widths count what is printed; the encoder's references are
// for what reaches it regardless. Malformed bytes are left to the encoder.
std::string printable_text(std::string_view utf8);

size_t display_width(std::string_view text);
std::string truncate_to_width(std::string_view text, size_t max);
std::string pad_end(std::string_view text, size_t width);
std::string pad_start(std::string_view text, size_t width);
// Left and right with the right part ending at column 42, at least one space between.
std::string two_column_line(std::string_view left, std::string_view right);
std::string pad_label(std::string_view label, std::string_view value);
std::string format_amount(uint32_t n);
std::string item_table_header();
std::string item_row(std::string_view name, uint32_t quantity, uint32_t discount, uint32_t amount);
std::string format_receipt_date(const std::optional<std::string>& printed_at,
                                const std::optional<std::string>& pos_no,
                                const std::optional<std::string>& bill_no, const std::tm& now);
// strftime of the local time.
std::string format_local(const std::tm& t, const char* pattern);
// Text without Unicode white space at both ends.
std::string trim(std::string_view text);

}  // namespace kiosk::printer
