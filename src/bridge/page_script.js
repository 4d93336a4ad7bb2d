// The page's half of the command bridge. The host injects it at document start
// into the main frame; it runs before any script of the page and survives a page
// that tampers with globals later, so its object is frozen and fixed on window.
(function () {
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

  function checkedArgs(args) {
    if (args === undefined || args === null) return {};
    if (typeof args !== "object" || Array.isArray(args)) {
      throw "command arguments must be an object";
    }
    return args;
  }

  // The message goes as JSON text, and the host answers every one through the
  // reply's error channel with the JSON text of its envelope (see
  // page_script.h). A rejection whose text is no envelope is a failure of the
  // channel itself; a reply that resolves is none the host sends.
  function envelope(reply) {
    try {
      var parsed = JSON.parse(reply);
      return parsed && typeof parsed.ok === "boolean" ? parsed : null;
    } catch (e) {
      return null;
    }
  }

  function settle(reply) {
    if (reply.ok === true) return reply.value === undefined ? null : reply.value;
    throw typeof reply.error === "string" ? reply.error : "malformed native reply";
  }

  function invoke(cmd, args) {
    var message;
    try {
      // One text of the arguments, with the message (a queue record is hundreds
      // of kilobytes); values that are undefined are left out, as JSON leaves them.
      message = JSON.stringify({ cmd: String(cmd), args: checkedArgs(args) });
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(
      function () {
        throw "malformed native reply";
      },
      function (e) {
        var reply = envelope(text(e));
        if (reply === null) throw text(e);
        return settle(reply);
      },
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
            function () {},
          );
        };
      },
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
