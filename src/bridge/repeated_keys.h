#pragma once

// Object members given more than once in a JSON text. The JSON reader keeps
// the last of them, which is right for a free-form value but wrong for a record
// such as a payment request: {"amount":5,"amount":7} must not charge 7 won.
// The dispatcher hands these places to the record readers, which refuse them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace kiosk::bridge {

// A JSON text read once into the value the commands get: every object with its
// members in byte order of their keys and, of a member given more than once,
// the last value, as the sorted reader keeps it. `repeated` (when given) gets
// the JSON pointers of the repeated members, as repeated_keys names them.
// Nothing for a text that is not valid JSON. The bridge's messages carry whole
// records (the offline order queue is hundreds of kilobytes), so reading the
// text once matters on the thread that draws the page.
std::optional<OrderedJson> read_sorted_json(std::string_view json_text,
                                            std::vector<std::string>* repeated = nullptr);

// JSON pointers of the repeated members, in the order met ("/request/amount"
// for the second "amount" of the object under "request"). Empty for a text that
// is not valid JSON.
std::vector<std::string> repeated_keys(std::string_view json_text);

// The pointers among `pointers` that lie under `prefix` ("/args"), with the
// prefix taken off.
std::vector<std::string> repeated_keys_under(const std::vector<std::string>& pointers,
                                             std::string_view prefix);

// A key as a JSON pointer token ("~" as "~0", "/" as "~1").
std::string pointer_token(std::string_view key);

}  // namespace kiosk::bridge
