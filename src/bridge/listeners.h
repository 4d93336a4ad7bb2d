#pragma once

// The page's event listeners as the native side knows them: one id per
// subscription, by event name. Used on the main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kiosk::bridge {

// Event names are kept to letters, digits, '-', '/', ':' and '_' so that a name
// can never carry script or markup into the page.
bool is_valid_event_name(std::string_view name);

class ListenerRegistry {
 public:
  // Ids keep counting across page loads, so an event meant for an old page can
  // never reach a listener of the new one.
  uint32_t add(const std::string& event);
  // False when no such listener was registered for that event.
  bool remove(const std::string& event, uint32_t id);
  std::vector<uint32_t> of(std::string_view event) const;
  void clear() { by_id_.clear(); }
  std::size_t size() const { return by_id_.size(); }

 private:
  uint32_t next_id_ = 1;
  std::map<uint32_t, std::string> by_id_;
};

}  // namespace kiosk::bridge
