#pragma once

// The page's half of the bridge, and the two texts the host sends the page.
//
// The host injects page_script() at document start in the main frame and
// registers the script message handler "bridge" with reply. The page posts
// the JSON text of {cmd, args}; the host passes them to Dispatcher::invoke and
// answers with the JSON text of reply_envelope() of the outcome, through the
// reply's error channel, which carries text alone (the host's side of WebKit
// cannot take a JavaScript value safely: see host/kiosk_window.cpp). The page
// script reads the envelope back. Events reach the page through event_script().

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/command.h"

namespace kiosk::bridge {

// The name of the global object whose presence marks the native shell.
inline constexpr const char* kShellGlobal = "__KIOSK_NATIVE__";
// The script message handler the page posts to.
inline constexpr const char* kMessageHandler = "bridge";

const std::string& page_script();

// What the handler answers: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
// The page turns the second into a rejection with exactly that text.
OrderedJson reply_envelope(const Outcome& outcome);

// The script that hands one event to the listeners `ids` of the page. All
// values are embedded as ASCII-only JSON, never as raw text.
std::string event_script(const std::string& event, const std::vector<uint32_t>& ids,
                         const OrderedJson& payload);

}  // namespace kiosk::bridge
