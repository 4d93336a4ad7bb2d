#include "bridge/repeated_keys.h"

#include <set>

#include "json.h"

namespace kiosk::bridge {
namespace {

// Walks the text as a stream of events, keeping per open container the keys
// seen so far and its own place in its parent.
class Walker : public nlohmann::json_sax<SortedJson> {
 public:
  std::vector<std::string> repeated;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    f.key = pointer_token(k);
    if (!f.keys.insert(k).second) repeated.push_back(pointer() + "/" + f.key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    repeated.clear();
    return false;
  }

 private:
  struct Frame {
    bool object = false;
    std::string token;  // this container's place in its parent
    std::set<std::string> keys;
    std::string key;  // the member being read, as a token
    size_t index = 0;
  };

  // The place of the next value in the innermost container.
  std::string child_token() {
    if (frames_.empty()) return "";
    Frame& f = frames_.back();
    return f.object ? f.key : std::to_string(f.index++);
  }
  bool scalar() {
    child_token();
    return true;
  }
  bool open(bool object) {
    Frame f;
    f.object = object;
    f.token = child_token();
    frames_.push_back(std::move(f));
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }
  std::string pointer() const {
    std::string p;
    for (size_t i = 1; i < frames_.size(); ++i) p += "/" + frames_[i].token;
    return p;
  }

  std::vector<Frame> frames_;
};

}  // namespace

std::string pointer_token(std::string_view key) {
  std::string out;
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
  Walker walker;
  SortedJson::sax_parse(json_text, &walker);
  return walker.repeated;
}

std::vector<std::string> repeated_keys_under(const std::vector<std::string>& pointers,
                                             std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& p : pointers)
    if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
        p[prefix.size()] == '/')
      out.push_back(p.substr(prefix.size()));
  return out;
}

}  // namespace kiosk::bridge
