#pragma once

// The contract between the command table, the dispatcher and each command body.
//
// A body reads its arguments through Args in the order of the table; the first
// absent, null or ill-typed argument throws ArgError, which the dispatcher turns
// into the argument rejection before anything else of the body runs. A body
// answers with Outcome::reply (any JSON value) or Outcome::reject (a plain text
// that reaches the page unchanged as the rejection).

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "json.h"

namespace kiosk::bridge {

// Where a command's body runs.
enum class Runs {
  InPlace,   // to completion on the main thread, one at a time
  Task,      // on the worker pool; the dispatcher answers "handled" at once
  Blocking,  // a task whose work runs on the separate pool for blocking work
};

// A bad argument: names the key and why. The dispatcher words the rejection.
class ArgError : public std::runtime_error {
 public:
  ArgError(std::string key, const std::string& reason, bool missing = false)
      : std::runtime_error(reason), key_(std::move(key)), missing_(missing) {}
  const std::string& key() const { return key_; }
  // The key is absent (the rejection then says so in its own words).
  bool missing() const { return missing_; }

 private:
  std::string key_;
  bool missing_;
};

// Thrown by a record reader for a missing or ill-typed field; Args::record turns
// it into an ArgError for the argument's key.
class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads arguments from the page's argument object by their exact camelCase keys.
// Strings are never converted to numbers or booleans, nor the reverse. Keys a
// command does not read are ignored.
class Args {
 public:
  // `repeated`: JSON pointers, relative to `object`, of members that the
  // page's text gave twice (see repeated_keys.h); a record holding one is refused.
  explicit Args(const OrderedJson& object, const std::vector<std::string>* repeated = nullptr)
      : object_(object), repeated_(repeated) {}

  std::string text(const char* key) const;
  std::optional<std::string> opt_text(const char* key) const;
  uint32_t integer(const char* key) const;
  std::optional<uint32_t> opt_integer(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_boolean(const char* key) const;
  // Any JSON value, passed on unchanged; absent is rejected, null is accepted.
  // It lives as long as the argument object.
  const OrderedJson& value(const char* key) const;
  std::vector<std::string> texts(const char* key) const;

  // A record or enumeration read by `read`, which throws FieldError for a bad
  // field (null included, which the reader words as it words any other value
  // of the wrong type). Absent is rejected.
  template <class T>
  T record(const char* key, const std::function<T(const OrderedJson&)>& read) const {
    const OrderedJson* v = find(key);
    if (v == nullptr) throw ArgError(key, "missing required key", true);
    refuse_repeated(key);
    try {
      return read(*v);
    } catch (const FieldError& e) {
      throw ArgError(key, e.what());
    } catch (const OrderedJson::exception& e) {
      throw ArgError(key, e.what());
    }
  }

 private:
  const OrderedJson& present(const char* key) const;  // absent or null -> ArgError
  const OrderedJson* find(const char* key) const;     // nullptr when absent
  // ArgError when a member inside the value of `key` was given twice.
  void refuse_repeated(const char* key) const;
  const OrderedJson& object_;
  const std::vector<std::string>* repeated_;
};

// Field readers for record parsers, with the same rules as Args. Their faults
// are worded as the JSON reader of the records words them: "missing field
// `total`", "invalid type: null, expected u32", "invalid value: integer `-1`,
// expected u32".
namespace field {
std::string text(const OrderedJson& object, const char* key);
std::optional<std::string> opt_text(const OrderedJson& object, const char* key);
uint32_t integer(const OrderedJson& object, const char* key);
std::optional<uint32_t> opt_integer(const OrderedJson& object, const char* key);
bool boolean(const OrderedJson& object, const char* key);
std::optional<bool> opt_boolean(const OrderedJson& object, const char* key);
// A JSON number that is a whole number from 0 to 4,294,967,295.
std::optional<uint32_t> as_u32(const OrderedJson& v);
// What a value is, in those faults' words: "null", "integer `5`", "string \"2\"", "map".
std::string unexpected(const OrderedJson& v);
// "invalid type: {what was found}, expected {expected}".
FieldError invalid_type(const OrderedJson& found, std::string_view expected);
}  // namespace field

// What a body answers.
struct Outcome {
  bool ok = true;
  OrderedJson value;  // the reply when ok
  std::string error;  // the rejection text otherwise

  static Outcome reply(OrderedJson v) { return Outcome{true, std::move(v), {}}; }
  static Outcome reject(std::string text) { return Outcome{false, nullptr, std::move(text)}; }
};

// A command body: reads its arguments (ArgError escapes to the dispatcher),
// does its work with the application handle, and answers.
using Body = std::function<Outcome(const Args& args, App& app)>;

// One row of the command table.
struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

// The one table of the native commands, in src/bridge/command_table.cpp.
const std::vector<Command>& command_table();

}  // namespace kiosk::bridge
