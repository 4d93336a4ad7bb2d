/*
 * Turns a JSON value into one protected text line and back. Sealing serializes the value, checks
 * its size, protects the bytes under entropy built from the scope, and writes them as hex inside
 * an envelope. Decoding checks the envelope, reverses those steps and sorts the outcome into four
 * kinds, so that a missing key is not mistaken for a bad line. Nothing is kept between calls, so
 * the caller has to pass the same scope when it reads as when it wrote. The text checks and the
 * JSON comparison stand on their own.
 */
#include "hardware/terminal_wal/wal_record.h"

#include <array>
#include <chrono>
#include <ctime>

#include "hardware/kicc_log/kicc_log.h"
#include "platform/utf8.h"

namespace kiosk::wal {

namespace {

// A scope's name goes into the entropy of the records sealed under it, so renaming an entry here
// would leave stored lines unopenable.
constexpr std::array<std::string_view, 6> kScopes = {"refund",
                                                     "purchase",
                                                     "cash-receipt",
                                                     "purchase-archive",
                                                     "offline-order-queue",
                                                     "offline-order-archive"};

constexpr std::string_view kJournalKeyPrefix = "hq-event:";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex_digit accepts. Whatever is not 0-9 or a-f is taken as upper
// case: 'B' gives 1 + 10 = 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Sealing and decoding both build their entropy here, which keeps the two sides identical.
std::string entropy_of(std::string_view scope) {
  std::string e(kEntropyPrefix);
  e += scope;
  return e;
}

}  // namespace

bool is_wal_scope(std::string_view text) {
  for (auto s : kScopes)
    if (s == text) return true;
  return false;
}

bool is_uuid_text(std::string_view text) {
  // With the length fixed first, the loop needs to look only at what stands at each position.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // These four positions give the 8-4-4-4-12 grouping.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

bool is_journal_key(std::string_view text) {
  // Nine bytes of prefix and 36 of UUID make 45. Length and prefix are tested before substr, which
  // throws if its start lies past the end of the text.
  return text.size() == kJournalKeyPrefix.size() + 36 && text.starts_with(kJournalKeyPrefix) &&
         is_uuid_text(text.substr(kJournalKeyPrefix.size()));
}

// Returns the id as stored, outer blanks included. `error` is written only on failure.
std::optional<std::string> operation_id(const SortedJson& record, std::string* error,
                                        std::string_view label) {
  // Each `what` begins with a blank because it follows the label directly.
  auto fail = [&](const char* what) {
    *error = "terminal WAL " + std::string(label) + what;
    return std::nullopt;
  };
  if (!record.is_object()) return fail(" has no operation id");
  auto it = record.find("operationId");
  if (it == record.end() || !it->is_string()) return fail(" has no operation id");
  const auto& id = it->get_ref<const std::string&>();
  // The limit counts bytes, not characters: 42 Hangul syllables take 126 bytes and pass, 43 take
  // 129 and fail. Trimming serves only to detect an id made of blanks.
  if (id.empty() || id.size() > kMaxOperationIdBytes || utf8::trim(id).empty())
    return fail(" has an invalid operation id");
  return id;
}

namespace {
// Writes the two digits of each byte from `to` on.
void put_hex(std::string_view bytes, char* to) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The bytes are read as unsigned, since a negative char would index in front of kDigits. The
  // target needs room for two characters per byte.
  for (unsigned char b : bytes) {
    *to++ = kDigits[b >> 4];
    *to++ = kDigits[b & 0xF];
  }
}
}  // namespace

std::string encode_hex(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  put_hex(bytes, out.data());
  return out;
}

// Use `bytes` only after success: an odd length leaves the old content in place, and a bad digit
// leaves the bytes decoded up to there.
Failure decode_hex(std::string_view text, std::string* bytes) {
  if (text.size() % 2 != 0) return "terminal WAL protected payload has invalid hex length";
  bytes->clear();
  bytes->reserve(text.size() / 2);
  // The even length checked above guarantees that text[i + 1] exists.
  for (size_t i = 0; i < text.size(); i += 2) {
    if (!is_hex_digit(text[i]) || !is_hex_digit(text[i + 1]))
      return "terminal WAL protected payload contains invalid hex";
    bytes->push_back(static_cast<char>(hex_value(text[i]) * 16 + hex_value(text[i + 1])));
  }
  return std::nullopt;
}

std::string format_utc(int64_t unix_nanos) {
  int64_t secs = unix_nanos / 1'000'000'000;
  int64_t frac = unix_nanos % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 ns,
  // secs 0 and frac -1 become secs -1 and frac 999999999, which fits the unsigned argument.
  if (frac < 0) {
    frac += 1'000'000'000;
    secs -= 1;
  }
  return kicc_log::rfc3339_utc(secs, static_cast<uint32_t>(frac));
}

// Reads the wall clock, so a later call can return a smaller value after the system time is set
// back.
int64_t now_unix_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Without an indent dump() adds no line breaks, and it escapes those inside strings, so the result
// stays on one line.
std::string compact_json(const SortedJson& value) { return value.dump(); }

// `line` is touched only after every step that returns a failure has passed, so a failed call
// leaves the caller's text as it was. The scope is not checked against kScopes here.
Failure seal_record(platform::DataProtection& protection, std::string_view scope,
                    const SortedJson& value, int64_t now_nanos, std::string* line) {
  std::string payload;
  try {
    payload = compact_json(value);
  } catch (const SortedJson::exception& e) {
    return "terminal WAL payload serialization failed: " + std::string(e.what());
  }
  // The limit applies to the plain JSON; the finished line is larger, since hex alone doubles the
  // protected bytes.
  if (payload.size() > kMaxPayloadBytes) return "terminal WAL payload exceeds 512 KiB";

  std::string sealed;
  platform::Status s = protection.protect(payload, entropy_of(scope), &sealed);
  if (s.code() == platform::Status::Code::KeyUnavailable) return key_unavailable_error(s.message());
  if (!s.is_ok()) return "terminal WAL DPAPI protect failed: " + s.message();

  SortedJson envelope = SortedJson::object();
  envelope["version"] = 1;
  // Informational for decode_record_payload, which takes its entropy from its own argument and not
  // from this member.
  envelope["scope"] = std::string(scope);
  envelope["writtenAt"] = format_utc(now_nanos);
  // Decoding compares this marker before it tries to open the payload.
  envelope["protection"] = std::string(protection.marker());
  std::string rest;
  try {
    rest = compact_json(envelope);
  } catch (const SortedJson::exception& e) {
    return "terminal WAL serialization failed: " + std::string(e.what());
  }
  // "protectedPayload" sorts first and its hex digits need no escaping, so the
  // payload goes in front of the other members as the serializer would put it,
  // without running the serializer over twice the record's size.
  line->clear();
  // The opening text takes 21 characters and the closing quote and comma 2, while `rest` loses its
  // brace, so 22 are needed beyond the two sizes.
  line->reserve(sealed.size() * 2 + rest.size() + 24);
  *line += "{\"protectedPayload\":\"";
  // The position is kept as an index because the resize may move the buffer.
  const size_t at = line->size();
  line->resize(at + sealed.size() * 2);
  put_hex(sealed, line->data() + at);
  *line += "\",";
  // Skips the opening brace of `rest`, already written above; its closing brace ends the line.
  line->append(rest, 1, std::string::npos);
  return std::nullopt;
}

// The checks run in a fixed order, and the first one that fails decides the error text.
DecodedRecord decode_record_payload(platform::DataProtection& protection,
                                    const SortedJson& envelope, std::string_view scope) {
  auto unreadable = [](std::string detail) {
    return DecodedRecord{DecodedRecord::Kind::Unreadable, nullptr, std::move(detail)};
  };
  // The member's mere presence is enough, even with a null value.
  if (envelope.contains("payload"))
    return unreadable("terminal WAL plaintext payload is forbidden on this platform");
  auto pp = envelope.find("protectedPayload");
  if (pp == envelope.end() || !pp->is_string())
    return unreadable("terminal WAL record has no readable payload");
  auto marker = envelope.find("protection");
  // The type test has to precede get_ref, which throws when the member is not a string.
  if (marker == envelope.end() || !marker->is_string() ||
      marker->get_ref<const std::string&>() != protection.marker())
    return unreadable("terminal WAL protection type does not match Windows DPAPI");
  std::string sealed;
  if (auto f = decode_hex(pp->get_ref<const std::string&>(), &sealed)) return unreadable(*f);

  std::string plain;
  platform::Status s = protection.unprotect(sealed, entropy_of(scope), &plain);
  // Kept apart from Unreadable so that a caller does not treat a possibly good line as damaged.
  if (s.code() == platform::Status::Code::KeyUnavailable)
    return DecodedRecord{DecodedRecord::Kind::KeyUnavailable, nullptr,
                         key_unavailable_error(s.message())};
  if (!s.is_ok()) return unreadable("terminal WAL DPAPI unprotect failed: " + s.message());

  SortedJson value;
  try {
    value = SortedJson::parse(plain);
  } catch (const SortedJson::exception& e) {
    return unreadable("terminal WAL protected payload decode failed: " + std::string(e.what()));
  }
  // The parsed value is tested, not the bytes, so null with blanks around it is a tombstone too.
  if (value.is_null()) return DecodedRecord{DecodedRecord::Kind::Tombstone, nullptr, {}};
  return DecodedRecord{DecodedRecord::Kind::Value, std::move(value), {}};
}

std::string wal_unreadable_error(std::string_view scope, std::string_view detail) {
  return "TERMINAL_WAL_UNREADABLE:" + std::string(scope) + ":" + std::string(detail);
}

// Used by both sealing and decoding, so a missing key reads the same in either direction.
std::string key_unavailable_error(std::string_view detail) {
  return "terminal WAL protection key unavailable: " + std::string(detail);
}

// Numbers are compared by hand because the library's own == converts between kinds and would call
// 1 and 1.0 equal.
bool same_json(const SortedJson& a, const SortedJson& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
      return a.get<uint64_t>() == b.get<uint64_t>();
    // The library may hold the same integer as signed or unsigned, depending on whether it was
    // parsed or built from an int64_t.
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const SortedJson& u = a.is_number_unsigned() ? a : b;
      const SortedJson& s = a.is_number_unsigned() ? b : a;
      // The sign is tested before the cast, otherwise -1 would equal 18446744073709551615.
      return s.get<int64_t>() >= 0 && static_cast<uint64_t>(s.get<int64_t>()) == u.get<uint64_t>();
    }
    return a.get<int64_t>() == b.get<int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Keys are unique, so equal sizes plus finding each key of `a` in `b` means the key sets
    // match.
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  // Strings, booleans and null get here; they hold no nested numbers, so the library's comparison
  // is enough.
  return a == b;
}

}  // namespace kiosk::wal
