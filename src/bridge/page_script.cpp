/*
 * Supplies the script injected into the page and builds the texts that carry replies and events to
 * it.
 */
#include "bridge/page_script.h"

#include "bridge/page_script_js.h"

namespace kiosk::bridge {

const std::string& page_script() {
  static const std::string script = kPageScriptSource;
  return script;
}

OrderedJson reply_envelope(const Outcome& outcome) {
  if (outcome.ok) return OrderedJson{{"ok", true}, {"value", outcome.value}};
  return OrderedJson{{"ok", false}, {"error", outcome.error}};
}

std::string event_script(const std::string& event, const std::vector<uint32_t>& ids,
                         const OrderedJson& payload) {
  // The generated script does nothing on a page without the shell object. Invalid UTF-8 in a
  // payload is replaced by U+FFFD instead of making dump throw.
  OrderedJson message = {{"event", event}, {"ids", ids}, {"payload", payload}};
  // ensure_ascii: U+2028/U+2029 and every other non-ASCII character arrive escaped.
  return std::string("window.") + kShellGlobal + " && window." + kShellGlobal + ".__emit(" +
         message.dump(-1, ' ', true, OrderedJson::error_handler_t::replace) + ");";
}

}  // namespace kiosk::bridge
