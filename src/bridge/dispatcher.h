#pragma once

// How invocations from the page reach the command table and the framework
// commands. The host (GTK window) and the window-less runner (kiosk-commands)
// both drive this one Dispatcher; neither knows how commands are placed on threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.h"

namespace kiosk::bridge {

// Who sent an invocation, as the web view reports it.
struct Caller {
  bool main_frame = false;
  std::string window_label;  // the window's label, "main"
  std::string page_uri;      // the URI of the sending frame's document
};

// True only for the main frame of the window "main" showing a page of kiosk://app.
// Every command and framework command is refused for any other caller, because
// the page can be navigated away or be handed dropped content.
bool is_trusted_caller(const Caller& caller);

// Answers one invocation. Called exactly once, always on the main thread.
using Reply = std::function<void(const Outcome&)>;

// Runs a closure on the main thread (g_main_context_invoke in the host and in the runner).
using MainPoster = std::function<void(std::function<void()>)>;

// The host's answers to the framework commands ("plugin:NAME|COMMAND") that the
// permission list allows. The dispatcher checks the caller and the permission
// before it calls this, so an implementation only does the work.
class FrameworkHost {
 public:
  virtual ~FrameworkHost() = default;
  // `key` is the whole command name, e.g. "plugin:app|version". Called on the
  // main thread; may answer later, from the main thread. The event commands and
  // the commands the kiosk does not support never reach this.
  virtual void framework_command(const std::string& key, const OrderedJson& args,
                                 const Caller& caller, Reply reply) = 0;
  // Hands one event to the page's listeners `listener_ids` (main thread). The
  // host runs event_script() of bridge/page_script.h in the page; the runner
  // prints the event.
  virtual void deliver_event(const std::string& event, const std::vector<uint32_t>& listener_ids,
                             const OrderedJson& payload) = 0;
};

class Dispatcher {
 public:
  // `host` may be null (no framework commands are then answered and events go nowhere).
  Dispatcher(App& app, MainPoster post_to_main, FrameworkHost* host);
  // The same over another table (tests use their own rows).
  Dispatcher(App& app, MainPoster post_to_main, FrameworkHost* host,
             const std::vector<Command>& table);
  ~Dispatcher();  // waits for running tasks and stops the pools
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The entry point of every invocation; called on the main thread.
  // `repeated`: members of `args` that the sender's JSON text gave twice, as
  // JSON pointers relative to `args` (see repeated_keys.h).
  void invoke(const std::string& cmd, const OrderedJson& args, const Caller& caller, Reply reply,
              std::vector<std::string> repeated = {});

  // Sends an event to every listener of the page. Any thread; delivery happens
  // on the main thread. Give this to App as its EventEmitter.
  void emit(std::string_view event, const OrderedJson& payload);

  // A new page starts loading in the window: its listeners are gone. Main thread.
  void page_reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiosk::bridge
