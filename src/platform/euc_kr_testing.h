#pragma once

// Test helpers for EUC-KR: the two sources of the mapping (the standard's index
// and the system's code page 949 table) and the pairs that either one lacks.

#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/euc_kr_index.h"

namespace kiosk::platform::testing {

// The code point of a lead and trail byte in the standard's index.
inline std::optional<char32_t> index_code_point(int lead, int trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x41 || trail > 0xFE) return std::nullopt;
  char16_t cp = kEucKrIndex[(lead - 0x81) * 190 + (trail - 0x41)];
  if (cp == 0) return std::nullopt;
  return cp;
}

// The one code point the system's converter makes of `bytes`, if it makes one.
inline std::optional<char32_t> system_cp949(iconv_t cd, const std::string& bytes) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char32_t out[4];
  char* o = reinterpret_cast<char*>(out);
  size_t out_left = sizeof out;
  if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1) || in_left != 0)
    return std::nullopt;
  if (sizeof out - out_left != sizeof(char32_t)) return std::nullopt;
  return out[0];
}

// Every lead byte with every byte after it where the index or the system's
// table (or both) has no character.
inline std::vector<std::string> pairs_either_source_lacks() {
  std::vector<std::string> pairs;
  iconv_t cd = iconv_open("UTF-32LE", "CP949");
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      bool system = cd != reinterpret_cast<iconv_t>(-1) && system_cp949(cd, pair).has_value();
      if (!system || !index_code_point(lead, trail)) pairs.push_back(pair);
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return pairs;
}

}  // namespace kiosk::platform::testing
