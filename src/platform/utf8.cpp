/*
 * Decodes, measures, cuts and writes UTF-8. decode() checks strictly and replaces what is
 * malformed, while the other readers step with seq_len(), which looks only at the lead byte's
 * pattern and the continuation bytes. As they share that step, lengths and cuts agree on where
 * characters begin, and each step moves at least one byte.
 */
#include "platform/utf8.h"

namespace kiosk::utf8 {
namespace {

// A byte 10xxxxxx, which never starts a character.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of a well-formed sequence starting at s[i], or 1 for a stray byte.
size_t seq_len(std::string_view s, size_t i) {
  size_t n = lead_length(static_cast<unsigned char>(s[i]));
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if (!is_continuation(static_cast<unsigned char>(s[i + k]))) return 1;
  return n;
}

// n must come from seq_len() for the same i; a stray byte gives U+FFFD.
char32_t decode_at(std::string_view s, size_t i, size_t n) {
  auto b = static_cast<unsigned char>(s[i]);
  if (n == 1) return b < 0x80 ? b : 0xFFFD;
  // The mask keeps the lead's payload bits: for n = 3 it is 0x0F, so EC A0 95 gives 0xC, then
  // 0x320, then 0xC815.
  char32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

DecodedText decode(std::string_view s) {
  DecodedText out;
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.text += static_cast<char>(b);
      ++i;
      continue;
    }
    size_t need = 0;
    // Only the second byte has a narrower range, which shuts out overlong forms, surrogates and
    // values above U+10FFFF; the loop widens it again after one byte.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    size_t j = i + 1, got = 0;
    while (got < need && j < s.size()) {
      auto c = static_cast<unsigned char>(s[j]);
      if (c < lo || c > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (need == 0 || got < need) {
      // The maximal ill-formed part becomes one replacement character.
      append(out.text, 0xFFFD);
      out.replaced = true;
      // Resumes at the byte that did not fit: E4 B8 z gives one U+FFFD and then z.
      i = need == 0 ? i + 1 : j;
      continue;
    }
    out.text.append(s.substr(i, j - i));
    i = j;
  }
  return out;
}

size_t lead_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

size_t length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += seq_len(s, i)) ++count;
  return count;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t c = 0; c < n && i < s.size(); ++c) i += seq_len(s, i);
  return s.substr(0, i);
}

std::string_view last_chars(std::string_view s, size_t n) {
  size_t total = length(s);
  if (total <= n) return s;
  // Counted from the front, so that the cut falls on a boundary length() counted.
  size_t skip = total - n, i = 0;
  for (size_t c = 0; c < skip; ++c) i += seq_len(s, i);
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = seq_len(s, begin);
    if (!is_space(decode_at(s, begin, n))) break;
    begin += n;
  }
  // Stays at begin when only white space is left, which gives an empty view.
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    size_t n = seq_len(s, i);
    if (!is_space(decode_at(s, i, n))) end = i + n;
    i += n;
  }
  return s.substr(begin, end - begin);
}

// Needs i below s.size(). For a stray byte, cp becomes U+FFFD.
bool next_code_point(std::string_view s, size_t& i, char32_t& cp) {
  size_t n = seq_len(s, i);
  cp = decode_at(s, i, n);
  bool stray = n == 1 && static_cast<unsigned char>(s[i]) >= 0x80;
  i += n;
  return !stray;
}

void append(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so it is written as EF BF BD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace kiosk::utf8
