#pragma once

// Small UTF-8 helpers shared by the agent's texts, the card log, the printer
// and the system report. Invalid bytes are counted as one character each, so
// that a damaged value is never undercounted.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk::utf8 {

// Number of Unicode characters.
size_t length(std::string_view s);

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
