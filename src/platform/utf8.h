#pragma once

// The one UTF-8 module: the decoder of bytes from outside, and the small helpers
// shared by the agent's texts, the card log, the journals, the printer and the
// system report. The helpers count an invalid byte as one character, so that a
// damaged value is never undercounted.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk::utf8 {

// Text decoded to UTF-8 from bytes that may be malformed.
struct DecodedText {
  std::string text;       // UTF-8
  bool replaced = false;  // some bytes were malformed and became U+FFFD
};

// The Encoding Standard's UTF-8 decoder: well-formed sequences pass unchanged,
// each maximal ill-formed part (an overlong form, a surrogate, a truncated or
// out-of-range sequence) becomes one U+FFFD.
DecodedText decode(std::string_view bytes);

// Length of the sequence that `lead` announces, 1 for a byte that cannot lead.
// The following bytes are not looked at.
size_t lead_length(unsigned char lead);

// Number of Unicode characters.
size_t length(std::string_view s);

// The first `n` characters (the whole text when it has fewer).
std::string_view first_chars(std::string_view s, size_t n);

// The last `n` characters (the whole text when it has fewer).
std::string_view last_chars(std::string_view s, size_t n);

// Leading and trailing Unicode white space removed (the White_Space
// property: the ASCII blanks and controls, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000).
std::string_view trim(std::string_view s);

// The character that starts at s[i]: sets `cp` and moves `i` past it. A byte
// that does not start a well-formed sequence is passed alone and answers false.
bool next_code_point(std::string_view s, size_t& i, char32_t& cp);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or out of range).
void append(std::string& out, char32_t cp);

}  // namespace kiosk::utf8
