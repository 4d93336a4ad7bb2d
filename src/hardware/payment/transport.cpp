/*
 * Carries one payment request to the agent and turns whatever comes back into either a map of
 * texts or one error text. easycard_request takes the process-wide in-flight flag, builds the URL,
 * sends it, checks the result from the outside in (head, status, body), decodes the bytes and
 * hands the text to parse_jsonp. The flag stays held until the reply is parsed and is released on
 * every exit, exceptions included. The health check's get_root bypasses the flag. Error texts
 * built from a reply leave out its values, since those may hold card data.
 */
#include "hardware/payment/transport.h"

#include <fmt/core.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "json.h"
#include "platform/euc_kr.h"
#include "platform/utf8.h"

namespace kiosk::payment {
namespace {

std::atomic<bool> g_in_flight{false};

// Holds the in-flight flag from admission to every way out.
class InFlight {
 public:
  // exchange returns the previous value, so of several simultaneous callers exactly one sees false
  // and becomes the holder.
  InFlight() : held_(!g_in_flight.exchange(true, std::memory_order_acq_rel)) {}
  ~InFlight() {
    // A refused caller must not clear the flag, as it still belongs to the request that is
    // running.
    if (held_) g_in_flight.store(false, std::memory_order_release);
  }
  // A copy would release the flag a second time, possibly while another request holds it.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

constexpr char kHex[] = "0123456789ABCDEF";

void percent(std::string& out, unsigned char b) {
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// Decodes UTF-16 of either byte order without its mark. Each unpaired surrogate and an odd last
// byte become U+FFFD and set replaced.
utf8::DecodedText decode_utf16(std::string_view s, bool little) {
  utf8::DecodedText out;
  // Needs i + 1 to be inside the text. Little-endian bytes 15 C8 give 0xC815.
  auto unit = [&](size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    return little ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
  };
  size_t i = 0;
  while (i + 1 < s.size()) {
    char16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < s.size()) {
        // Only looks ahead: if the next unit is no low surrogate it is not consumed, and the loop
        // reads it again as a character of its own.
        char16_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          utf8::append(out.text, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      utf8::append(out.text, 0xFFFD);
      out.replaced = true;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      utf8::append(out.text, 0xFFFD);
      out.replaced = true;
    } else {
      utf8::append(out.text, u);
    }
  }
  if (i < s.size()) {
    utf8::append(out.text, 0xFFFD);
    out.replaced = true;
  }
  return out;
}

// Each byte becomes the code point of the same number, so nothing is ever replaced.
utf8::DecodedText decode_latin1(std::string_view s) {
  utf8::DecodedText out;
  for (char c : s) utf8::append(out.text, static_cast<unsigned char>(c));
  return out;
}

// The BOM, when one is there: the decoded text of the rest.
bool decode_by_bom(std::string_view bytes, utf8::DecodedText& out) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    out = utf8::decode(bytes.substr(3));
    return true;
  }
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    out = decode_utf16(bytes.substr(2), true);
    return true;
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    out = decode_utf16(bytes.substr(2), false);
    return true;
  }
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The label in lower case, without quotes or later parameters: 'text/html; charset="EUC-KR"; x=1'
// gives euc-kr. Without "charset=" the result is empty, which decode_labelled treats like an
// unknown label.
std::string charset_of(std::string_view content_type) {
  std::string ct = lower(content_type);
  auto at = ct.find("charset=");
  if (at == std::string::npos) return "";
  std::string value = ct.substr(at + 8);
  auto end = value.find_first_of("; \t");
  if (end != std::string::npos) value.resize(end);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

// Line and column (1-based) of a byte count into the text.
std::string position(std::string_view text, size_t byte) {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("at line {} column {}", line, column);
}

// The reader's description of a syntax fault without the text it last read:
// that text is the agent's reply and may hold a card or approval number.
std::string describe_parse_error(const SortedJson::parse_error& e, std::string_view text) {
  std::string what = e.what();
  // The reader's message opens with its own error id and position; the text after the first ": "
  // is kept, and the position is appended again in this module's wording.
  auto colon = what.find(": ");
  std::string message = colon == std::string::npos ? "syntax error" : what.substr(colon + 2);
  auto read = message.find("; last read: '");
  if (read != std::string::npos) {
    // The quoted part starts 14 characters on, after the opening apostrophe. parse_jsonp has
    // already turned every apostrophe of the payload into a double quote, so the next one found is
    // the closing one and the whole excerpt goes.
    auto close = message.find('\'', read + 14);
    message.erase(read, close == std::string::npos ? std::string::npos : close + 1 - read);
  }
  return message + " " + position(text, e.byte);
}

}  // namespace

std::string describe_transport_error(HttpError error) {
  switch (error) {
    case HttpError::Connect:
      return kNotRunningText;
    case HttpError::Timeout:
      return kTimeoutText;
    case HttpError::ClientInit:
      return kClientErrorText;
    default:
      return kHttpErrorText;
  }
}

std::string escape_request(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A raw "#" would start a fragment, "&" would end the REQ value, "%" would read as an escape
    // and "+" as a blank.
    if (c == '#' || c == '%' || c == '&' || c == '+')
      percent(out, static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

std::string request_url(uint16_t port, std::string_view text) {
  std::string url = fmt::format("http://127.0.0.1:{}/?callback=kiosk_cb&REQ=", port);
  for (char c : escape_request(text)) {
    auto b = static_cast<unsigned char>(c);
    // "%" is absent from this set because escape_request has already produced escapes; encoding it
    // here would turn %23 into %2523.
    if (b <= 0x20 || b >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\'')
      percent(url, b);
    else
      url += c;
  }
  return url;
}

utf8::DecodedText decode_agent_body(std::string_view bytes) {
  utf8::DecodedText out;
  if (decode_by_bom(bytes, out)) return out;
  return platform::decode_euc_kr(bytes);
}

utf8::DecodedText decode_labelled(std::string_view bytes, std::string_view content_type) {
  utf8::DecodedText out;
  if (decode_by_bom(bytes, out)) return out;
  std::string cs = charset_of(content_type);
  // Compared with the lower-case label, so the spelling in the header does not matter.
  if (cs == "euc-kr" || cs == "cp949" || cs == "windows-949" || cs == "ks_c_5601-1987" ||
      cs == "korean" || cs == "csksc56011987" || cs == "ks_c_5601-1989" || cs == "ksc5601")
    return platform::decode_euc_kr(bytes);
  // A plain "utf-16" label without a byte-order mark is read as little-endian.
  if (cs == "utf-16le" || cs == "utf-16") return decode_utf16(bytes, true);
  if (cs == "utf-16be") return decode_utf16(bytes, false);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" || cs == "windows-1252" ||
      cs == "ascii")
    return decode_latin1(bytes);
  return utf8::decode(bytes);
}

AgentOutcome parse_jsonp(std::string_view text) {
  // Takes the first "(" and the last ")", so parentheses inside values survive and a trailing ";"
  // is ignored. The callback's name is not checked.
  auto open = text.find('(');
  if (open == std::string_view::npos) return {std::string("Invalid JSONP: no opening paren")};
  auto close = text.rfind(')');
  if (close == std::string_view::npos) return {std::string("Invalid JSONP: no closing paren")};
  if (close <= open) return {std::string("Invalid JSONP structure")};
  std::string payload(text.substr(open + 1, close - open - 1));
  // The agent's quotes are apostrophes, which JSON does not allow. The swap is blind, so an
  // apostrophe inside a value ends that value early and yields a parse error.
  for (char& c : payload)
    if (c == '\'') c = '"';

  SortedJson parsed;
  try {
    parsed = SortedJson::parse(payload);
  } catch (const SortedJson::parse_error& e) {
    return {"JSON parse error: " + describe_parse_error(e, payload)};
  } catch (const SortedJson::exception& e) {
    // A number too large for the reader: its wording quotes the number.
    std::string what = e.what();
    // "[...] number overflow parsing '1e99999'" is cut to "number overflow parsing".
    auto start = what.find("] ");
    what = start == std::string::npos ? what : what.substr(start + 2);
    auto quote = what.find(" '");
    if (quote != std::string::npos) what.resize(quote);
    return {"JSON parse error: " + what};
  }
  if (!parsed.is_object())
    return {fmt::format("JSON parse error: invalid type: {}, expected an object",
                        kind_word(parsed.type()))};
  EasyCardReply reply;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    // One member that is not a text rejects the whole reply. The error names the member and the
    // kind, never the value.
    if (!it->is_string())
      return {fmt::format("JSON parse error: invalid type: {} for member \"{}\", expected a string",
                          kind_word(it->type()), it.key())};
    reply[it.key()] = it->get<std::string>();
  }
  return {std::move(reply)};
}

AgentOutcome EasyCardClient::easycard_request(std::string_view text,
                                              std::chrono::milliseconds timeout) const {
  // Must come before the request: a refused caller returns without sending anything.
  InFlight flag;
  if (!flag.held()) return {std::string(kBusyText)};

  HttpResult r = http_->get(request_url(port_, text), timeout, ErrorBody::Skip);
  if (!r.head_received) return {describe_transport_error(r.error)};
  // Checked before r.error, so a 500 whose body also broke off is reported by its status.
  if (r.status < 200 || r.status > 299)
    return {fmt::format("EASYCARD_HTTP_STATUS_{}: EasyCardK HTTP 오류", r.status)};
  if (r.error != HttpError::None) return {std::string(kReadErrorText)};

  utf8::DecodedText body = decode_agent_body(r.body);
  if (body.replaced) std::cerr << kDecodeWarning << "\n";
  return parse_jsonp(body.text);
}

HttpResult EasyCardClient::get_root(std::chrono::milliseconds timeout) const {
  return http_->get(fmt::format("http://127.0.0.1:{}/", port_), timeout, ErrorBody::Read);
}

const EasyCardClient& default_client() {
  // Built on first use, so the environment is read once and later changes have no effect.
  static const EasyCardClient client = [] {
    uint16_t port = kDefaultAgentPort;
    if (const char* env = std::getenv("KIOSK_EASYCARD_PORT")) {
      char* end = nullptr;
      long p = std::strtol(env, &end, 10);
      // The whole value must be a number from 1 to 65535; "8090x", an empty value, 0 or 65536
      // leave the default port.
      if (end != env && *end == '\0' && p > 0 && p < 65536) port = static_cast<uint16_t>(p);
    }
    return EasyCardClient(curl_agent_http(), port);
  }();
  return client;
}

namespace {
std::atomic<int64_t> payment_timeout_ms{kPaymentTimeout.count()};
}  // namespace

std::chrono::milliseconds payment_timeout() {
  return std::chrono::milliseconds(payment_timeout_ms.load(std::memory_order_relaxed));
}

void scale_payment_timeout(double factor) {
  // Written as a negation so that NaN, for which every comparison is false, is refused too.
  if (!(factor > 0 && factor <= 1)) return;
  payment_timeout_ms.store(
      static_cast<int64_t>(static_cast<double>(kPaymentTimeout.count()) * factor),
      std::memory_order_relaxed);
}

}  // namespace kiosk::payment
