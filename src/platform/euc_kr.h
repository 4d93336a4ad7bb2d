#pragma once

// EUC-KR text for the card agent's replies and the printer. Text labelled EUC-KR
// is handled as CP949, its superset, so that syllables outside KS X 1001 (which
// devices do send) are not lost.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk::platform {

struct Decoded {
  std::string text;       // UTF-8: everything up to the first bad byte when !ok
  bool ok = true;         // false when some bytes do not decode
  size_t bad_offset = 0;  // offset of the first byte that did not decode
};

// CP949 bytes to UTF-8. Stops at the first invalid or truncated sequence.
Decoded decode_euc_kr(std::string_view bytes);

struct Encoded {
  std::string bytes;       // CP949
  size_t substituted = 0;  // characters with no CP949 form, each written as '?'
  bool ok() const { return substituted == 0; }
};

// UTF-8 to CP949. The won sign U+20A9 is written as the full-width U+FFE6 (the
// form the character set has). A character that cannot be encoded, or a
// malformed UTF-8 sequence, becomes '?' and is counted, never dropped silently.
Encoded encode_euc_kr(std::string_view utf8);

// The same, but a character that cannot be encoded is written as an HTML decimal
// numeric character reference ("&#128512;"), as printers of the target render
// such text; it is still counted. A malformed UTF-8 sequence still becomes '?'.
Encoded encode_euc_kr_with_references(std::string_view utf8);

}  // namespace kiosk::platform
