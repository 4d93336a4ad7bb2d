/*
 * Converts between EUC-KR bytes and UTF-8 text through one array of code points. Decoding is a
 * loop that either has a lead byte pending or not, and turns each pair into an array position, the
 * pointer. Encoding finds the pointer by binary search in a sorted, reversed copy of the array and
 * splits it back into two bytes. Neither direction fails on bad input: it writes a substitute and
 * records that in the result.
 */
#include "platform/euc_kr.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/euc_kr_index.h"
#include "platform/utf8.h"

namespace kiosk::platform {
namespace {

constexpr unsigned char kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned char kFirstTrail = 0x41, kLastTrail = 0xFE;
constexpr size_t kTrails = kLastTrail - kFirstTrail + 1;  // 190

// (code point, pointer), sorted by code point: the index read backwards. The
// index has no code point twice, so every entry is that code point's first pointer.
const std::vector<std::pair<char16_t, uint16_t>>& pointers_by_code_point() {
  // Built on the first lookup and shared by later ones; C++ makes this initialization thread-safe.
  static const std::vector<std::pair<char16_t, uint16_t>> table = [] {
    std::vector<std::pair<char16_t, uint16_t>> t;
    for (size_t p = 0; p < kEucKrPointers; ++p)
      if (kEucKrIndex[p] != 0) t.emplace_back(kEucKrIndex[p], static_cast<uint16_t>(p));
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

bool find_pointer(char32_t cp, size_t& pointer) {
  // Without this check the narrowing below would fold U+1F600 into 0xF600 and could find the wrong
  // entry.
  if (cp > 0xFFFF) return false;
  const auto& table = pointers_by_code_point();
  // Pairs compare by code point first, and 0 is the lowest pointer, so the search stops at the
  // code point's own entry if it has one.
  auto it = std::lower_bound(table.begin(), table.end(), std::pair<char16_t, uint16_t>(cp, 0));
  if (it == table.end() || it->first != cp) return false;
  pointer = it->second;
  return true;
}

}  // namespace

utf8::DecodedText decode_euc_kr(std::string_view bytes) {
  utf8::DecodedText out;
  // A pair of two bytes can become three bytes of UTF-8, hence one and a half times the input.
  out.text.reserve(bytes.size() + bytes.size() / 2);
  unsigned char lead = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (lead != 0) {
      char16_t cp = 0;
      if (byte >= kFirstTrail && byte <= kLastTrail)
        cp = kEucKrIndex[(lead - kFirstLead) * kTrails + (byte - kFirstTrail)];
      // Cleared before either outcome, so that a byte read again below is not taken for a trail.
      lead = 0;
      if (cp != 0) {
        utf8::append(out.text, cp);
        continue;
      }
      utf8::append(out.text, 0xFFFD);
      out.replaced = true;
      if (byte < 0x80) --i;  // the ASCII byte starts the next character
      continue;
    }
    if (byte < 0x80) {
      out.text.push_back(static_cast<char>(byte));
    } else if (byte >= kFirstLead && byte <= kLastLead) {
      lead = byte;
    } else {
      utf8::append(out.text, 0xFFFD);
      out.replaced = true;
    }
  }
  if (lead != 0) {
    utf8::append(out.text, 0xFFFD);
    out.replaced = true;
  }
  return out;
}

bool euc_kr_has_form(char32_t cp) {
  size_t pointer = 0;
  return cp < 0x80 || find_pointer(cp, pointer);
}

Encoded encode_euc_kr(std::string_view utf8) {
  Encoded out;
  out.bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (!utf8::next_code_point(utf8, i, cp)) {
      out.bytes.push_back('?');
      ++out.substituted;
      continue;
    }
    if (cp < 0x80) {
      out.bytes.push_back(static_cast<char>(cp));
      continue;
    }
    size_t pointer = 0;
    if (!find_pointer(cp, pointer)) {
      out.bytes += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
      ++out.substituted;
      continue;
    }
    // For BE C6 the pointer is 61 * 190 + 133 = 11723; division gives back 61 (0xBE) and the
    // remainder 133 (0xC6).
    out.bytes.push_back(static_cast<char>(pointer / kTrails + kFirstLead));
    out.bytes.push_back(static_cast<char>(pointer % kTrails + kFirstTrail));
  }
  return out;
}

}  // namespace kiosk::platform
