/*
 * Parses a JSON text in a single pass into a value with sorted keys, noting where members were
 * repeated. The parser's events drive a stack of frames, one for each open container. A finished
 * value goes through put into the innermost frame, or becomes the root when none is open. Repeats
 * are found as each object closes and are put back into text order at the end.
 */
#include "bridge/repeated_keys.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "json.h"

namespace kiosk::bridge {
namespace {

// Builds the value as the text streams by. An object's members are gathered
// as met and put in key order when it closes, which is also where a key met
// twice shows; each key's place in the text orders the repeats as met.
class SortedReader {
 public:
  using number_integer_t = OrderedJson::number_integer_t;
  using number_unsigned_t = OrderedJson::number_unsigned_t;
  using number_float_t = OrderedJson::number_float_t;
  using string_t = OrderedJson::string_t;
  using binary_t = OrderedJson::binary_t;

  OrderedJson root;
  // (place in the text, pointer) of each repeated member.
  std::vector<std::pair<uint64_t, std::string>> repeats;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t& v) { return put(OrderedJson::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t& k) {
    Frame& f = frames_.back();
    f.key = std::move(k);
    // Numbered across the whole text, not within the object, so that repeats from different
    // objects can be ordered against each other.
    f.key_place = places_++;
    return true;
  }
  bool end_object() {
    Frame f = std::move(frames_.back());
    // Popped before anything else because pointer_to expects only the enclosing containers on the
    // stack, and put must reach the parent.
    frames_.pop_back();
    // Stability matters: equal keys stay in text order, so the last of a run is the one given
    // last. For {"b":1,"a":2,"b":3} the order becomes a=2, b=1, b=3; the first b is dropped, the
    // second is kept and "/b" is reported.
    std::stable_sort(f.members.begin(), f.members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    OrderedJson object = OrderedJson::object();
    auto& members = object.get_ref<OrderedJson::object_t&>();
    members.reserve(f.members.size());
    for (size_t i = 0; i < f.members.size(); ++i) {
      Member& m = f.members[i];
      bool last = i + 1 == f.members.size() || f.members[i + 1].key != m.key;
      // Must come before the key is moved out below.
      if (i > 0 && f.members[i - 1].key == m.key)
        repeats.emplace_back(m.place, pointer_to(f) + "/" + pointer_token(m.key));
      if (last) members.emplace_back(std::move(m.key), std::move(m.value));
    }
    return put(std::move(object));
  }
  bool end_array() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return put(std::move(f.array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    // Returning false ends the parse, and sax_parse then reports failure without throwing.
    return false;
  }

 private:
  struct Member {
    std::string key;
    uint64_t place;
    OrderedJson value;
  };
  struct Frame {
    bool object = false;
    std::string token;  // this container's place in its parent, as a pointer token
    std::vector<Member> members;
    OrderedJson array = OrderedJson::array();
    std::string key;  // the member being read
    uint64_t key_place = 0;
  };

  bool put(OrderedJson value) {
    if (frames_.empty()) {
      root = std::move(value);
      return true;
    }
    Frame& f = frames_.back();
    if (f.object)
      f.members.push_back({std::move(f.key), f.key_place, std::move(value)});
    else
      f.array.push_back(std::move(value));
    return true;
  }
  bool open(bool object) {
    Frame f;
    f.object = object;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      // The key is copied, not moved, because put still needs it when this child closes. An array
      // element's token is the number of elements already stored, so the first is "0".
      f.token = parent.object ? pointer_token(parent.key) : std::to_string(parent.array.size());
    }
    frames_.push_back(std::move(f));
    return true;
  }
  // The pointer of a container just closed: the open ones around it, then its own place.
  std::string pointer_to(const Frame& closed) const {
    std::string p;
    // Starts at 1 because the root has no token. For {"x":[{"k":1,"k":2}]} the open frames give
    // "/x", the closed object adds "/0", and the caller appends "/k".
    for (size_t i = 1; i < frames_.size(); ++i) p += "/" + frames_[i].token;
    if (!frames_.empty()) p += "/" + closed.token;
    return p;
  }

  std::vector<Frame> frames_;
  uint64_t places_ = 0;
};

}  // namespace

std::optional<OrderedJson> read_sorted_json(std::string_view json_text,
                                            std::vector<std::string>* repeated) {
  SortedReader reader;
  // On invalid text `repeated` is left untouched.
  if (!OrderedJson::sax_parse(json_text, &reader)) return std::nullopt;
  if (repeated != nullptr) {
    // Inner objects close first, so {"a":1,"a":{"x":1,"x":2}} records "/a/x" before "/a"; sorting
    // by place restores "/a", "/a/x".
    std::sort(reader.repeats.begin(), reader.repeats.end());
    repeated->clear();
    for (auto& r : reader.repeats) repeated->push_back(std::move(r.second));
  }
  return std::move(reader.root);
}

std::string pointer_token(std::string_view key) {
  std::string out;
  // One pass over the original characters, so an inserted "~" is never escaped again: "a/b~c"
  // gives "a~1b~0c".
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> repeated_keys(std::string_view json_text) {
  std::vector<std::string> repeated;
  read_sorted_json(json_text, &repeated);
  return repeated;
}

std::vector<std::string> repeated_keys_under(const std::vector<std::string>& pointers,
                                             std::string_view prefix) {
  std::vector<std::string> out;
  // The slash after the prefix is required: "/args" takes "/args/a" as "/a" but not "/argsx/a",
  // nor "/args" itself.
  for (const auto& p : pointers)
    if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
        p[prefix.size()] == '/')
      out.push_back(p.substr(prefix.size()));
  return out;
}

}  // namespace kiosk::bridge
