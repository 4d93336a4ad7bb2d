#include "bridge/page_script.h"

namespace kiosk::bridge {
namespace {

// Runs before any script of the page. It must not depend on the page and must
// survive a page that tampers with globals later, so the object is frozen and
// fixed on window.
constexpr const char* kPageScript = R"JS((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__KIOSK_NATIVE__")) {
    return;
  }
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.bridge;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);

  function text(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  // Values that are undefined are left out, as JSON leaves them out.
  function plain(args) {
    if (args === undefined || args === null) return {};
    if (typeof args !== "object" || Array.isArray(args)) {
      throw "command arguments must be an object";
    }
    return JSON.parse(JSON.stringify(args));
  }

  function invoke(cmd, args) {
    var message;
    try {
      message = { cmd: String(cmd), args: plain(args) };
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(
      function (reply) {
        if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
        throw reply && typeof reply.error === "string" ? reply.error : "malformed native reply";
      },
      function (e) {
        throw text(e);
      }
    );
  }

  var listeners = new Map();

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("a listener must be a function");
    return invoke("plugin:event|listen", { event: event, target: { kind: "Any" } }).then(
      function (id) {
        listeners.set(id, { event: event, handler: handler });
        return function unlisten() {
          if (!listeners.delete(id)) return Promise.resolve();
          return invoke("plugin:event|unlisten", { event: event, eventId: id }).then(
            function () {},
            function () {}
          );
        };
      }
    );
  }

  function emit(message) {
    var ids = message && Array.isArray(message.ids) ? message.ids : [];
    ids.forEach(function (id) {
      var entry = listeners.get(id);
      if (!entry || entry.event !== message.event) return;
      try {
        entry.handler({ event: message.event, id: id, payload: message.payload });
      } catch (e) {
        console.error("[bridge] event listener failed:", e);
      }
    });
  }

  Object.defineProperty(window, "__KIOSK_NATIVE__", {
    value: Object.freeze({ invoke: invoke, listen: listen, __emit: emit }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace

const std::string& page_script() {
  static const std::string script = kPageScript;
  return script;
}

Json reply_envelope(const Outcome& outcome) {
  if (outcome.ok) return Json{{"ok", true}, {"value", outcome.value}};
  return Json{{"ok", false}, {"error", outcome.error}};
}

std::string event_script(const std::string& event, const std::vector<uint32_t>& ids,
                         const Json& payload) {
  Json message = {{"event", event}, {"ids", ids}, {"payload", payload}};
  // ensure_ascii: U+2028/U+2029 and every other non-ASCII character arrive escaped.
  return std::string("window.") + kShellGlobal + " && window." + kShellGlobal + ".__emit(" +
         message.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

}  // namespace kiosk::bridge
