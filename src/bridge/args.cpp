/*
 * Turns members of a parsed JSON object into typed C++ values, or throws an error that says what
 * was wrong. Two sets of readers share the lookup and the whole-number rule: those in the field
 * namespace throw FieldError for a member of a record, and those of Args throw ArgError carrying
 * the argument's key. A required reader goes through need or present first, while an optional one
 * treats absent and null alike but still refuses a wrong type. Nothing is cached or changed, so
 * arguments can be read in any order and more than once.
 */
#include <fmt/format.h>

#include <cmath>

#include "bridge/command.h"
#include "bridge/repeated_keys.h"

namespace kiosk::bridge {
namespace {

// "null", else the kind with its article: "a boolean", "an array".
std::string type_name(const OrderedJson& v) {
  std::string word = kind_word(v.type());
  if (v.is_null()) return word;
  return (word.front() == 'a' || word.front() == 'o' ? "an " : "a ") + word;
}

// Neither helper returns, so a caller may dereference a pointer or optional right after the check
// that calls one.
[[noreturn]] void fail(const char* key, const std::string& reason) { throw ArgError(key, reason); }
[[noreturn]] void fail_missing(const char* key) {
  throw ArgError(key, "missing required key", true);
}

// A value that is not an object counts as having no keys, so a required field read from a number
// is reported as missing. The pointer leads into the object and lasts only as long as that member
// does.
const OrderedJson* lookup(const OrderedJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

namespace field {

std::optional<uint32_t> as_u32(const OrderedJson& v) {
  // The library's is_number_integer is also true for unsigned numbers, so this test comes first
  // and the next branch sees only signed ones. 4294967296 is refused here rather than cut down to
  // 0.
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<uint32_t>(n);
    return std::nullopt;
  }
  // Signed storage does not mean negative: a number built in code from a plain int, such as 9600,
  // is stored this way too.
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<uint32_t>(n);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The range is tested before the cast, since converting a double outside the target's range is
    // undefined. 9600.0 equals its floor and is accepted; 9600.5 has the floor 9600 and is
    // refused.
    if (std::isfinite(d) && d >= 0 && d <= 4294967295.0 && std::floor(d) == d)
      return static_cast<uint32_t>(d);
  }
  return std::nullopt;
}

std::string unexpected(const OrderedJson& v) {
  switch (v.type()) {
    case OrderedJson::value_t::null:
      return "null";
    case OrderedJson::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case OrderedJson::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case OrderedJson::value_t::string:
      // By default dump throws on invalid UTF-8; with replace, wording an error cannot itself fail
      // that way. The result comes quoted and escaped.
      return "string " + v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    case OrderedJson::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

FieldError invalid_type(const OrderedJson& found, std::string_view expected) {
  return FieldError(fmt::format("invalid type: {}, expected {}", unexpected(found), expected));
}

// A null member is returned like any other, so the typed reader reports it as a wrong type and not
// as a missing field.
static const OrderedJson& need(const OrderedJson& object, const char* key) {
  const OrderedJson* v = lookup(object, key);
  if (v == nullptr) throw FieldError(fmt::format("missing field `{}`", key));
  return *v;
}

static std::string text_of(const OrderedJson& v) {
  if (!v.is_string()) throw invalid_type(v, "a string");
  return v.get<std::string>();
}

static uint32_t u32_of(const OrderedJson& v) {
  auto n = as_u32(v);
  if (n) return *n;
  // A whole number outside the range is a value the type cannot hold; anything
  // else is of the wrong type.
  if (v.is_number_integer() || v.is_number_unsigned())
    throw FieldError(fmt::format("invalid value: {}, expected u32", unexpected(v)));
  throw invalid_type(v, "u32");
}

static bool bool_of(const OrderedJson& v) {
  if (!v.is_boolean()) throw invalid_type(v, "a boolean");
  return v.get<bool>();
}

std::string text(const OrderedJson& o, const char* key) { return text_of(need(o, key)); }
uint32_t integer(const OrderedJson& o, const char* key) { return u32_of(need(o, key)); }
bool boolean(const OrderedJson& o, const char* key) { return bool_of(need(o, key)); }

std::optional<std::string> opt_text(const OrderedJson& o, const char* key) {
  const OrderedJson* v = lookup(o, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return text_of(*v);
}
std::optional<uint32_t> opt_integer(const OrderedJson& o, const char* key) {
  const OrderedJson* v = lookup(o, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return u32_of(*v);
}
std::optional<bool> opt_boolean(const OrderedJson& o, const char* key) {
  const OrderedJson* v = lookup(o, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return bool_of(*v);
}

}  // namespace field

const OrderedJson* Args::find(const char* key) const { return lookup(object_, key); }

void Args::refuse_repeated(const char* key) const {
  // Without a list nothing is known about repeats, and the record is read as it stands.
  if (repeated_ == nullptr) return;
  // The closing slash limits the match to members inside the value: for "request",
  // "/request/amount" matches, but "/requests/amount" and "/request" itself do not.
  const std::string prefix = "/" + pointer_token(key) + "/";
  for (const auto& p : *repeated_) {
    if (p.compare(0, prefix.size(), prefix) != 0) continue;
    std::string member;
    std::string_view token = std::string_view(p).substr(p.rfind('/') + 1);
    // Undoes the JSON Pointer escapes in one pass, ~1 to a slash and ~0 to a tilde, so "m~1~0"
    // becomes "m/~". Two replacements in a row could decode the output of the first again.
    for (size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '~' && i + 1 < token.size()) {
        member += token[++i] == '1' ? '/' : '~';
      } else {
        member += token[i];
      }
    }
    throw ArgError(key, fmt::format("duplicate field `{}`", member));
  }
}

// Splits the two failures: only an absent key sets the missing flag on the error, while null is an
// ordinary refusal.
const OrderedJson& Args::present(const char* key) const {
  const OrderedJson* v = find(key);
  if (v == nullptr) fail_missing(key);
  if (v->is_null()) fail(key, "null is not allowed");
  return *v;
}

std::string Args::text(const char* key) const {
  const OrderedJson& v = present(key);
  if (!v.is_string()) fail(key, std::string("expected a string, got ") + type_name(v));
  return v.get<std::string>();
}

std::optional<std::string> Args::opt_text(const char* key) const {
  const OrderedJson* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) fail(key, std::string("expected a string, got ") + type_name(*v));
  return v->get<std::string>();
}

uint32_t Args::integer(const char* key) const {
  const OrderedJson& v = present(key);
  auto n = field::as_u32(v);
  // A refused number is shown by its value, such as -1, and anything else by its kind, so the
  // contents of a refused string stay out of the message.
  if (!n)
    fail(key, std::string("expected an integer from 0 to 4294967295, got ") +
                  (v.is_number() ? v.dump() : type_name(v)));
  return *n;
}

std::optional<uint32_t> Args::opt_integer(const char* key) const {
  const OrderedJson* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto n = field::as_u32(*v);
  if (!n)
    fail(key, std::string("expected an integer from 0 to 4294967295, got ") +
                  (v->is_number() ? v->dump() : type_name(*v)));
  return *n;
}

bool Args::boolean(const char* key) const {
  const OrderedJson& v = present(key);
  if (!v.is_boolean()) fail(key, std::string("expected a boolean, got ") + type_name(v));
  return v.get<bool>();
}

std::optional<bool> Args::opt_boolean(const char* key) const {
  const OrderedJson* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) fail(key, std::string("expected a boolean, got ") + type_name(*v));
  return v->get<bool>();
}

// Unlike present, this lets null through, for commands that take any JSON value.
const OrderedJson& Args::value(const char* key) const {
  const OrderedJson* v = find(key);
  if (v == nullptr) fail_missing(key);
  return *v;
}

std::vector<std::string> Args::texts(const char* key) const {
  const OrderedJson& v = present(key);
  if (!v.is_array()) fail(key, std::string("expected an array of strings, got ") + type_name(v));
  std::vector<std::string> out;
  out.reserve(v.size());
  // One element of another type refuses the whole list, so the caller never gets a shortened one.
  // An empty array is valid and gives an empty vector.
  for (const OrderedJson& item : v) {
    if (!item.is_string())
      fail(key, std::string("expected an array of strings, found ") + type_name(item));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace kiosk::bridge
