#pragma once

// The two JSON types of the native side, named for the one way they differ.

#include <nlohmann/json.hpp>

namespace kiosk {

// Members stay in the order they were given: what the bridge receives from and
// sends to the page, so that a record reaches the page as it was stored.
using OrderedJson = nlohmann::ordered_json;

// Members sorted by key: the journals' lines and the card log, whose stored form
// must not depend on the order in which a record was built.
using SortedJson = nlohmann::json;

// A value's kind as the fault texts name it: "null", "boolean", "number",
// "string", "array" or "object".
inline const char* kind_word(nlohmann::json::value_t kind) {
  switch (kind) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    default:
      return "number";
  }
}

}  // namespace kiosk
