#pragma once

// EUC-KR as the WHATWG Encoding Standard defines it, for the card agent's
// replies and the printer. The standard's index covers the whole of code page
// 949, so every modern Hangul syllable has a form. Both directions run over the
// same index (euc_kr_index.h), never over the system's converter, whose table
// and error handling differ from the standard's.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace kiosk::platform {

// The standard's decoder in replacement mode: a lead byte 0x81-0xFE and the
// next byte form a pointer into the index; a pair the index lacks becomes
// U+FFFD, and when its second byte is ASCII that byte is read again on its own,
// so an invalid pair never swallows a quote or a bracket after it.
utf8::DecodedText decode_euc_kr(std::string_view bytes);

struct Encoded {
  std::string bytes;       // EUC-KR
  size_t substituted = 0;  // characters the index lacks, each written as a reference
  bool ok() const { return substituted == 0; }
};

// Whether the encoder writes the character as itself (ASCII, or a pair of the
// index), not as a reference.
bool euc_kr_has_form(char32_t cp);

// The standard's encoder in its html error mode: a character the index lacks
// (an emoji, the won sign U+20A9, a tag character) is written as a decimal
// numeric character reference such as "&#128512;", as the printers render it.
// A byte of malformed UTF-8 becomes '?'. ASCII passes unchanged.
Encoded encode_euc_kr(std::string_view utf8);

}  // namespace kiosk::platform
