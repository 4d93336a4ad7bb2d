#pragma once

#include <ctime>

namespace kiosk::testing {

// The local time of the printouts kept as golden files: Saturday 2025-03-15 14:30:05.
inline std::tm saturday_afternoon() {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 15;
  t.tm_hour = 14;
  t.tm_min = 30;
  t.tm_sec = 5;
  t.tm_wday = 6;
  return t;
}

}  // namespace kiosk::testing
