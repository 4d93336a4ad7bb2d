#pragma once

// How invocations from the page reach the command table and the framework
// commands. The host (GTK window) and the window-less runner (kiosk-commands)
// both drive this one Dispatcher; neither knows how commands are placed on threads.

#include <functional>
#include <memory>
#include <string>

#include "bridge/command.h"

namespace kiosk::bridge {

// Who sent an invocation, as the web view reports it.
struct Caller {
  bool main_frame = false;
  std::string window_label;  // the window's label, "main"
  std::string page_uri;      // the URI of the sending frame's document
};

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
  // main thread; may answer later, from the main thread.
  virtual void framework_command(const std::string& key, const Json& args, const Caller& caller,
                                 Reply reply) = 0;
};

class Dispatcher {
 public:
  // `host` may be null (no framework commands are then answered).
  Dispatcher(App& app, MainPoster post_to_main, FrameworkHost* host);
  ~Dispatcher();  // waits for running tasks and stops the pools
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The entry point of every invocation; called on the main thread.
  void invoke(const std::string& cmd, const Json& args, const Caller& caller, Reply reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiosk::bridge
