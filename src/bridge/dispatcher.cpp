/*
 * Takes a command from the page, decides by its name whether it belongs to the framework or to the
 * kiosk's own table, checks the caller, runs it and posts the outcome back through the main-thread
 * poster. Own commands run on the calling thread or on one of two pools; framework commands are
 * refused, handled here as events, or passed to the host. Events travel the other way, from emit()
 * through the poster to the page's listeners. The listener registry has no lock here, so invoke()
 * and page_reset() belong on the main thread, while emit() only posts.
 */
#include "bridge/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "bridge/framework_acl.h"
#include "bridge/listeners.h"
#include "bridge/thread_pool.h"

namespace kiosk::bridge {
namespace {

// Names with this prefix never reach the command table, so a table row whose name began with it
// could not be called.
constexpr std::string_view kFrameworkPrefix = "plugin:";
constexpr std::string_view kTrustedOrigin = "kiosk://app";

// hardware_concurrency() may return 0 when the count is unknown, and the clamp turns that into 2.
// A machine reporting 4 gets 4 workers, and one reporting 16 gets 8.
std::size_t worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp<unsigned>(n, 2, 8);
}
// A pool of its own keeps slow blocking commands from using up the threads that Task commands
// need.
constexpr std::size_t kBlockingThreads = 8;

// For cancel_payment without amount this gives "invalid args `amount` for command
// `cancel_payment`: command cancel_payment missing required key amount". A key that is present but
// unusable carries the error's own text after the colon instead.
std::string arg_rejection(std::string_view cmd, const ArgError& e) {
  std::string reason = e.missing() ? fmt::format("command {} missing required key {}", cmd, e.key())
                                   : std::string(e.what());
  return fmt::format("invalid args `{}` for command `{}`: {}", e.key(), cmd, reason);
}

// Runs a body and turns everything it can throw into an outcome, so that a
// fault in one command can never take the process down.
Outcome run_body(const Command& row, const OrderedJson& args,
                 const std::vector<std::string>& repeated, App& app) {
  try {
    return row.body(Args(args, &repeated), app);
  } catch (const ArgError& e) {
    // Handled ahead of the general case so that the rejection names the offending key.
    return Outcome::reject(arg_rejection(row.name, e));
  } catch (const std::exception& e) {
    return Outcome::reject(fmt::format("command {} failed: {}", row.name, e.what()));
  } catch (...) {
    return Outcome::reject(fmt::format("command {} failed", row.name));
  }
}

// Accepts the plain string "main", an object of kind "Any", or an object with a string kind and
// the label "main". An object with the label but no kind does not match, nor does null.
bool targets_main(const OrderedJson& target) {
  if (target.is_string()) return target.get<std::string>() == "main";
  if (!target.is_object()) return false;
  auto kind = target.find("kind");
  if (kind == target.end() || !kind->is_string()) return false;
  if (*kind == "Any") return true;
  auto label = target.find("label");
  return label != target.end() && label->is_string() && *label == "main";
}

}  // namespace

bool is_trusted_caller(const Caller& caller) {
  if (!caller.main_frame || caller.window_label != "main") return false;
  const std::string& uri = caller.page_uri;
  // A URI shorter than the origin also compares unequal here, so the index used below is in range.
  if (uri.compare(0, kTrustedOrigin.size(), kTrustedOrigin) != 0) return false;
  // "kiosk://app.example" or "kiosk://app@host" are other origins.
  if (uri.size() == kTrustedOrigin.size()) return true;
  char next = uri[kTrustedOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

// What lives on the main thread and may be reached by events posted from other
// threads; those hold it weakly, so an event that arrives after the dispatcher
// is gone is dropped.
struct EventState {
  // Not owned, and may be null, in which case events are dropped.
  FrameworkHost* host;
  ListenerRegistry listeners;

  void deliver(const std::string& event, const OrderedJson& payload) {
    if (host == nullptr) return;
    // The ids are copied into a local, so a change to the registry during delivery does not
    // disturb the list being delivered.
    std::vector<uint32_t> ids = listeners.of(event);
    if (!ids.empty()) host->deliver_event(event, ids, payload);
  }
};

struct Dispatcher::Impl {
  App& app;
  MainPoster post;
  FrameworkHost* host;
  // Keys and values both point into the table passed to the constructor, which is why that table
  // must outlive the dispatcher.
  std::unordered_map<std::string_view, const Command*> by_name;
  std::shared_ptr<EventState> events;
  // Declared last: destroyed first, so no job outlives what it refers to.
  ThreadPool workers;
  ThreadPool blocking;

  Impl(App& a, MainPoster p, FrameworkHost* h, const std::vector<Command>& table)
      : app(a),
        post(std::move(p)),
        host(h),
        events(std::make_shared<EventState>(EventState{h, {}})),
        workers("kiosk-task", worker_count()),
        blocking("kiosk-blocking", kBlockingThreads) {
    // emplace keeps the first entry, so a second row with the same name would be ignored.
    for (const auto& row : table) by_name.emplace(row.name, &row);
  }

  // Replies from both command paths pass through here, even when the outcome is already known, so
  // the caller's callback runs wherever the poster runs its closures.
  void answer(const Reply& reply, Outcome outcome) {
    post([reply, outcome = std::move(outcome)] { reply(outcome); });
  }

  void run_own(const std::string& cmd, const OrderedJson& args, const Caller& caller, Reply reply,
               std::vector<std::string> repeated);
  void run_framework(const std::string& key, const OrderedJson& args, const Caller& caller,
                     Reply reply);
  Outcome run_event_command(const std::string& key, const OrderedJson& args);
};

void Dispatcher::Impl::run_own(const std::string& cmd, const OrderedJson& args,
                               const Caller& caller, Reply reply,
                               std::vector<std::string> repeated) {
  // Checked before the lookup, so a refused caller gets the same kind of answer whether or not the
  // command exists.
  if (!is_trusted_caller(caller)) {
    answer(reply,
           Outcome::reject(fmt::format(
               "command {} refused: only the kiosk page of the main window may call it", cmd)));
    return;
  }
  auto found = by_name.find(cmd);
  if (found == by_name.end()) {
    answer(reply, Outcome::reject(fmt::format("command {} not found", cmd)));
    return;
  }
  const Command& row = *found->second;
  if (row.runs == Runs::InPlace) {
    answer(reply, run_body(row, args, repeated, app));
    return;
  }
  ThreadPool& pool = row.runs == Runs::Blocking ? blocking : workers;
  // Serves two cases: a copy goes to the pool with the job, and the original is called below if
  // the pool does not take the job.
  auto dropped = [this, reply, name = row.name] {
    answer(reply, Outcome::reject(fmt::format("command {} was not started: shutting down", name)));
  };
  // The job may run after invoke() has returned, so it owns copies of the arguments and the reply.
  // The row is held by reference because it lives in the table.
  bool taken = pool.submit({[this, &row, args, reply, repeated = std::move(repeated)] {
                              answer(reply, run_body(row, args, repeated, app));
                            },
                            dropped});
  if (!taken) dropped();
}

Outcome Dispatcher::Impl::run_event_command(const std::string& key, const OrderedJson& args) {
  Args a(args);
  std::string event = a.text("event");
  // Checked before the key is looked at, so listen, unlisten and both kinds of emit follow the
  // same naming rule.
  if (!is_valid_event_name(event))
    throw ArgError("event",
                   "an event name holds only letters, digits, '-', '/', ':' and '_' and is not "
                   "empty");
  if (key == "plugin:event|listen") {
    // The page gets the new listener's id and passes it back as eventId to unlisten.
    return Outcome::reply(events->listeners.add(event));
  }
  if (key == "plugin:event|unlisten") {
    events->listeners.remove(event, a.integer("eventId"));
    return Outcome::reply(nullptr);
  }
  OrderedJson payload = nullptr;
  if (auto it = args.find("payload"); it != args.end()) payload = *it;
  if (key == "plugin:event|emit_to") {
    OrderedJson target = args.contains("target") ? args["target"] : OrderedJson(nullptr);
    // An event aimed elsewhere, or with no target, is answered with null like a delivered one, but
    // no listener hears it.
    if (!targets_main(target)) return Outcome::reply(nullptr);
  }
  // Delivery happens within this call, before the reply is posted.
  events->deliver(event, payload);
  return Outcome::reply(nullptr);
}

void Dispatcher::Impl::run_framework(const std::string& key, const OrderedJson& args,
                                     const Caller& caller, Reply reply) {
  const FrameworkCommand* row = find_framework_command(key);
  // An unknown command and an untrusted caller receive the same refusal text.
  if (row == nullptr || !is_trusted_caller(caller)) {
    answer(reply, Outcome::reject(acl_refusal(key)));
    return;
  }
  switch (row->route) {
    case FrameworkRoute::Unsupported:
      answer(reply,
             Outcome::reject(fmt::format("{} is not supported: {}", key, row->why_unsupported)));
      return;
    case FrameworkRoute::Events:
      // This route does not go through run_body, so argument errors have to be turned into a
      // rejection here.
      try {
        answer(reply, run_event_command(key, args));
      } catch (const ArgError& e) {
        answer(reply, Outcome::reject(arg_rejection(key, e)));
      }
      return;
    case FrameworkRoute::Host:
      break;
  }
  if (host == nullptr) {
    answer(reply, Outcome::reject(fmt::format("{} is not available here", key)));
    return;
  }
  try {
    // The wrapper sends the host's answer through the poster too. It holds this object by pointer,
    // so the host must not use it once the dispatcher is gone.
    host->framework_command(key, args, caller,
                            [this, reply](const Outcome& outcome) { answer(reply, outcome); });
  } catch (const std::exception& e) {
    answer(reply, Outcome::reject(fmt::format("{} failed: {}", key, e.what())));
  }
}

Dispatcher::Dispatcher(App& app, MainPoster post_to_main, FrameworkHost* host)
    : Dispatcher(app, std::move(post_to_main), host, command_table()) {}

Dispatcher::Dispatcher(App& app, MainPoster post_to_main, FrameworkHost* host,
                       const std::vector<Command>& table)
    : impl_(std::make_unique<Impl>(app, std::move(post_to_main), host, table)) {}

// Defined here because destroying the unique_ptr needs the complete Impl type.
Dispatcher::~Dispatcher() = default;

void Dispatcher::invoke(const std::string& cmd, const OrderedJson& args, const Caller& caller,
                        Reply reply, std::vector<std::string> repeated) {
  // The page sends {} for a command without arguments; treat a missing object alike.
  // Both sides name objects that outlive the call, so the arguments (a whole
  // queue record, at times) are not copied.
  static const OrderedJson kNone = OrderedJson::object();
  const OrderedJson& object = args.is_null() ? kNone : args;
  // Framework commands get an empty object in place of any non-object arguments, while own
  // commands receive such a value unchanged.
  if (cmd.compare(0, kFrameworkPrefix.size(), kFrameworkPrefix) == 0)
    impl_->run_framework(cmd, args.is_object() ? object : kNone, caller, std::move(reply));
  else
    impl_->run_own(cmd, object, caller, std::move(reply), std::move(repeated));
}

void Dispatcher::emit(std::string_view event, const OrderedJson& payload) {
  std::weak_ptr<EventState> weak = impl_->events;
  // Copies the name and payload, since the caller's string_view may be gone when the closure runs.
  impl_->post([weak, event = std::string(event), payload] {
    if (auto state = weak.lock()) state->deliver(event, payload);
  });
}

// Forgets the old page's listeners at once, without posting, so ids handed to that page receive no
// further events.
void Dispatcher::page_reset() { impl_->events->listeners.clear(); }

}  // namespace kiosk::bridge
