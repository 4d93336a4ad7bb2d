#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "platform/euc_kr.h"

namespace kiosk::platform {
namespace {

// One iconv conversion descriptor for the life of a call.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of [in, in+len) as it can into out; returns errno (0 when all went).
  int run(const char*& in, size_t& len, std::string& out) {
    char buf[4096];
    while (len > 0) {
      char* src = const_cast<char*>(in);
      char* dst = buf;
      size_t room = sizeof buf;
      size_t r = iconv(cd_, &src, &len, &dst, &room);
      out.append(buf, dst - buf);
      in = src;
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return errno;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// The code point of the UTF-8 sequence at the start of `s`, or -1 when malformed.
long code_point(std::string_view s) {
  auto lead = static_cast<unsigned char>(s[0]);
  size_t n = utf8_length(lead);
  if (n == 1) return lead < 0x80 ? lead : -1;
  if (s.size() < n) return -1;
  long cp = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

Encoded encode(std::string_view utf8, bool references) {
  static constexpr std::string_view kWon = "\xE2\x82\xA9";           // U+20A9
  static constexpr std::string_view kFullWidthWon = "\xEF\xBF\xA6";  // U+FFE6
  std::string text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    if (utf8.substr(i, kWon.size()) == kWon) {
      text.append(kFullWidthWon);
      i += kWon.size();
    } else {
      text.push_back(utf8[i++]);
    }
  }

  Converter conv("CP949", "UTF-8");
  Encoded out;
  const char* in = text.data();
  size_t len = text.size();
  while (len > 0) {
    if (conv.run(in, len, out.bytes) == 0) break;
    // Skip the one character that could not be converted and mark it.
    size_t skip = std::min(len, utf8_length(static_cast<unsigned char>(*in)));
    long cp = references ? code_point(std::string_view(in, len)) : -1;
    in += skip;
    len -= skip;
    if (cp >= 0)
      out.bytes += "&#" + std::to_string(cp) + ";";
    else
      out.bytes.push_back('?');
    ++out.substituted;
  }
  return out;
}

}  // namespace

Decoded decode_euc_kr(std::string_view bytes) {
  Converter conv("UTF-8", "CP949");
  Decoded out;
  const char* in = bytes.data();
  size_t len = bytes.size();
  if (conv.run(in, len, out.text) != 0) {
    out.ok = false;
    out.bad_offset = static_cast<size_t>(in - bytes.data());
  }
  return out;
}

Encoded encode_euc_kr(std::string_view utf8) { return encode(utf8, false); }
Encoded encode_euc_kr_with_references(std::string_view utf8) { return encode(utf8, true); }

}  // namespace kiosk::platform
