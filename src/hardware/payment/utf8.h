#pragma once

// Small UTF-8 helpers for the agent's texts and the card log. Invalid bytes are
// counted as one character each, so that a damaged value is never undercounted.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk::utf8 {

// Number of Unicode characters.
size_t length(std::string_view s);

// The last `n` characters (the whole text when it has fewer).
std::string_view last_chars(std::string_view s, size_t n);

// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view s);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or out of range).
void append(std::string& out, char32_t cp);

}  // namespace kiosk::utf8
