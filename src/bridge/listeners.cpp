/*
 * Tracks the page's event subscriptions by id and decides which event names are acceptable; add
 * does not check the name itself.
 */
#include "bridge/listeners.h"

namespace kiosk::bridge {

bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

uint32_t ListenerRegistry::add(const std::string& event) {
  uint32_t id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;  // 0 is never handed out
  by_id_[id] = event;
  return id;
}

bool ListenerRegistry::remove(const std::string& event, uint32_t id) {
  auto it = by_id_.find(id);
  // Both must match: an id registered for another event is left in place.
  if (it == by_id_.end() || it->second != event) return false;
  by_id_.erase(it);
  return true;
}

std::vector<uint32_t> ListenerRegistry::of(std::string_view event) const {
  std::vector<uint32_t> ids;
  // The map is ordered by id, so listeners come out in ascending id order.
  for (const auto& [id, name] : by_id_)
    if (name == event) ids.push_back(id);
  return ids;
}

}  // namespace kiosk::bridge
