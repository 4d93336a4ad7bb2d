/*
 * Drives the Dispatcher through a test harness and checks thread placement, refusals, argument
 * errors, event delivery and shutdown. Most tests use a small table of probe commands; those of
 * the exact-name rule and the bridge commands use the real table. A call goes in on the test
 * thread, which plays the main thread, and worker replies come back through a queue that the test
 * has to pump or drain. The probes and the slow_task gate are globals because table rows capture
 * nothing, so a test sets the gate before it starts slow_task and clears it at the end.
 */
#include "bridge/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "bridge/dispatch_harness.h"
#include "bridge/framework_acl.h"

namespace kiosk::bridge {
namespace {

using testing::Harness;
using testing::trusted_caller;

// Rows that record where they ran.
struct Probe {
  std::atomic<int> runs{0};
  std::thread::id thread;
  // Guards the thread id, which a pool thread writes. Tests read it without the lock, after the
  // reply has shown that the body finished.
  std::mutex mutex;
};

Probe in_place_probe, task_probe, blocking_probe;
// A test must assign this before it invokes slow_task, since waiting on an empty future is
// undefined. It is shared so that several workers can wait for one promise.
std::shared_future<void> slow_gate;  // slow_task waits for it
std::atomic<int> slow_started{0};

// Notes the thread it runs on, so a row's Runs value can be checked against the thread really
// used.
Outcome record(Probe& p) {
  std::lock_guard<std::mutex> lock(p.mutex);
  p.thread = std::this_thread::get_id();
  ++p.runs;
  return Outcome::reply(true);
}

const std::vector<Command>& test_table() {
  // Static, so the rows outlive every harness and dispatcher built over them.
  static const std::vector<Command> rows = {
      {"where_in_place", Runs::InPlace, [](const Args&, App&) { return record(in_place_probe); }},
      {"where_task", Runs::Task, [](const Args&, App&) { return record(task_probe); }},
      {"where_blocking", Runs::Blocking, [](const Args&, App&) { return record(blocking_probe); }},
      {"slow_task", Runs::Task,
       [](const Args&, App&) {
         // Counted before the wait, so a test can tell that a body is running while the gate still
         // holds it.
         ++slow_started;
         slow_gate.wait();
         return Outcome::reply("slow done");
       }},
      {"echo_port", Runs::Task,
       [](const Args& a, App&) {
         // The port is read before the baud rate, and the first bad read decides the error. With
         // port 5 and baudRate "x" the message is about port.
         std::string port = a.text("port");
         uint32_t baud = a.integer("baudRate");
         return Outcome::reply(OrderedJson{{"port", port}, {"baud", baud}});
       }},
      {"fails", Runs::InPlace,
       [](const Args&, App&) { return Outcome::reject("TERMINAL_WAL_UNREADABLE: broken line 3"); }},
      {"throws", Runs::InPlace,
       [](const Args&, App&) -> Outcome { throw std::runtime_error("disk on fire"); }},
      {"throws_on_worker", Runs::Task, [](const Args&, App&) -> Outcome { throw 42; }},
      {"emits_from_worker", Runs::Task,
       [](const Args& a, App& app) {
         // Goes through App and not through the dispatcher directly, which also tests the path
         // that real command bodies take from a worker.
         app.emit("barcode-scanned", OrderedJson{{"code", a.text("code")}});
         return Outcome::reply(nullptr);
       }},
  };
  return rows;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so the host's recorded commands and events start out
  // empty.
  Harness h{&test_table()};
};

TEST(DispatcherNames, OnlyTheExactNameMatches) {
  Harness h;  // the real table
  ASSERT_TRUE(h.call("remote_support_enabled").ok);
  // Near misses in letter case, outer blanks and length. A lookup that trims, folds case or
  // accepts a prefix would let one of them through.
  for (const char* name :
       {"Remote_support_enabled", "REMOTE_SUPPORT_ENABLED", "remote_support_enabled ",
        " remote_support_enabled", "remote_support_enable", "", "remote_support"}) {
    Outcome o = h.call(name);
    EXPECT_FALSE(o.ok) << name;
    // The name comes back exactly as sent, blanks included; the empty name leaves two spaces
    // between "command" and "not".
    EXPECT_EQ(o.error, fmt::format("command {} not found", name));
  }
}

TEST(DispatcherNames, BridgeCommandsAnswerAndIgnoreUnreadKeys) {
  Harness h;
  Outcome enabled = h.call("remote_support_enabled", {{"unrelated", 1}, {"x", nullptr}});
  ASSERT_TRUE(enabled.ok);
  EXPECT_EQ(enabled.value, false);
  Outcome ports = h.call("list_serial_ports", {{"unrelated", "y"}});
  ASSERT_TRUE(ports.ok) << ports.error;
  // Only the type is checked, because the number of ports depends on the machine that runs the
  // test.
  EXPECT_TRUE(ports.value.is_array());
  // A missing argument object counts as empty.
  EXPECT_TRUE(h.call("remote_support_enabled", nullptr).ok);
}

TEST_F(DispatcherTest, InPlaceRunsOnTheMainThreadAndTasksOnTwoOtherPools) {
  ASSERT_TRUE(h.call("where_in_place").ok);
  ASSERT_TRUE(h.call("where_task").ok);
  ASSERT_TRUE(h.call("where_blocking").ok);
  EXPECT_EQ(in_place_probe.thread, std::this_thread::get_id());
  EXPECT_NE(task_probe.thread, std::this_thread::get_id());
  EXPECT_NE(blocking_probe.thread, std::this_thread::get_id());
  // Two different worker threads stand for two pools. If Blocking rows shared the Task pool, long
  // blocking work could use up the threads that tasks need.
  EXPECT_NE(blocking_probe.thread, task_probe.thread);
}

TEST_F(DispatcherTest, ASlowTaskDoesNotHoldBackAnInPlaceCommand) {
  std::promise<void> gate;
  slow_gate = gate.get_future().share();
  std::optional<Outcome> slow;
  // Invoked directly, because a call that waits for its outcome would hang here: the gate opens
  // further down on this same thread.
  h.dispatcher().invoke("slow_task", OrderedJson::object(), trusted_caller(),
                        [&](const Outcome& o) { slow = o; });
  Outcome quick = h.call("where_in_place");
  EXPECT_TRUE(quick.ok);
  h.queue().drain();
  // Even after the queue is drained there is no reply, which proves that slow_task was still held
  // while the in-place command answered.
  EXPECT_FALSE(slow.has_value());
  gate.set_value();
  // The reply is posted from a worker at some later moment, so one drain could come too early;
  // this pumps until it has arrived.
  ASSERT_TRUE(h.queue().pump_until([&] { return slow.has_value(); }));
  EXPECT_EQ(slow->value, "slow done");
  slow_gate = {};
}

TEST_F(DispatcherTest, ArgumentErrorsNameTheCommandAndTheFirstBadKey) {
  struct Case {
    OrderedJson args;
    std::string error;
  };
  // Covers a missing key, a wrong type, a missing second key, null, and a number below the range.
  // The second row has two bad values and expects the error of the first one read.
  const Case cases[] = {
      {OrderedJson::object(),
       "invalid args `port` for command `echo_port`: command echo_port missing required key port"},
      {{{"port", 5}, {"baudRate", "x"}},
       "invalid args `port` for command `echo_port`: expected a string, got a number"},
      {{{"port", "COM3"}},
       "invalid args `baudRate` for command `echo_port`: command echo_port missing required key "
       "baudRate"},
      {{{"port", "COM3"}, {"baudRate", nullptr}},
       "invalid args `baudRate` for command `echo_port`: null is not allowed"},
      {{{"port", "COM3"}, {"baudRate", -1}},
       "invalid args `baudRate` for command `echo_port`: expected an integer from 0 to "
       "4294967295, got -1"},
  };
  for (const auto& c : cases) {
    Outcome o = h.call("echo_port", c.args);
    EXPECT_FALSE(o.ok) << c.args;
    EXPECT_EQ(o.error, c.error);
  }
  // The unread key "extra" is ignored, and 9600 comes back under the body's own name "baud".
  Outcome ok = h.call("echo_port", {{"port", "COM3"}, {"baudRate", 9600}, {"extra", true}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, (OrderedJson{{"port", "COM3"}, {"baud", 9600}}));
}

TEST_F(DispatcherTest, FailuresAndExceptionsBecomeRejections) {
  // A rejection made by the body passes through unchanged; only exceptions get the "command NAME
  // failed" wording.
  EXPECT_EQ(h.call("fails").error, "TERMINAL_WAL_UNREADABLE: broken line 3");
  Outcome thrown = h.call("throws");
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error, "command throws failed: disk on fire");
  // The body throws an int, which has no what() text, so the message ends after "failed". It also
  // shows that such a throw does not end the worker thread.
  Outcome odd = h.call("throws_on_worker");
  EXPECT_FALSE(odd.ok);
  EXPECT_EQ(odd.error, "command throws_on_worker failed");
  // The pools are still serving after a body threw.
  EXPECT_TRUE(h.call("where_task").ok);
}

TEST_F(DispatcherTest, RefusesEveryCallerButTheMainFrameOfMainAtTheKioskPage) {
  struct Case {
    const char* what;
    Caller caller;
    bool trusted;
  };
  const Case cases[] = {
      {"the page", {true, "main", "kiosk://app/index.html"}, true},
      {"a route with query", {true, "main", "kiosk://app/menu?x=1#top"}, true},
      {"the bare origin", {true, "main", "kiosk://app"}, true},
      {"a sub-frame", {false, "main", "kiosk://app/index.html"}, false},
      {"another window", {true, "other", "kiosk://app/index.html"}, false},
      {"a window without label", {true, "", "kiosk://app/index.html"}, false},
      {"a remote page", {true, "main", "https://example.com/"}, false},
      {"a dropped file", {true, "main", "file:///tmp/x.html"}, false},
      {"a look-alike host", {true, "main", "kiosk://app.example.com/"}, false},
      {"a longer host", {true, "main", "kiosk://apple/"}, false},
      {"user info trick", {true, "main", "kiosk://app@evil/"}, false},
      {"upper-case scheme", {true, "main", "KIOSK://app/"}, false},
      {"no page", {true, "main", ""}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_trusted_caller(c.caller), c.trusted) << c.what;
    Outcome own = h.call("where_in_place", OrderedJson::object(), c.caller);
    // This key is on the allowed list, so a refusal here can come only from the caller check.
    Outcome framework = h.call("plugin:app|version", OrderedJson::object(), c.caller);
    EXPECT_EQ(own.ok, c.trusted) << c.what;
    EXPECT_EQ(framework.ok, c.trusted) << c.what;
    if (!c.trusted) {
      EXPECT_EQ(own.error,
                "command where_in_place refused: only the kiosk page of the main window may call "
                "it");
      // The same text as for a key outside the list, so the reply does not tell an untrusted page
      // that the key exists.
      EXPECT_EQ(framework.error, "Command plugin:app|version not allowed by ACL");
    }
  }
  // One framework call for each of the three trusted rows; where_in_place is answered from the
  // table and adds nothing.
  EXPECT_EQ(h.host().commands.size(), 3u);  // only the trusted callers reached the host
}

TEST_F(DispatcherTest, FrameworkCommandsOutsideTheAllowedListAreRefusedBeforeTheirArguments) {
  // Besides keys that are not listed, this has a listed one with a capital letter and one with a
  // trailing blank, since keys must match exactly.
  for (const char* key :
       {"plugin:window|close", "plugin:window|set_fullscreen", "plugin:window|hide",
        "plugin:webview|clear_all_browsing_data", "plugin:shell|execute", "plugin:shell|spawn",
        "plugin:app|default_window_icon", "plugin:Window|title", "plugin:window|title ",
        "plugin:nothing|here", "plugin:"}) {
    // Arguments that no reader would accept: the refusal comes first.
    Outcome o = h.call(key, {{"label", 5}, {"value", {1, 2}}});
    EXPECT_FALSE(o.ok) << key;
    EXPECT_EQ(o.error, fmt::format("Command {} not allowed by ACL", key));
  }
  EXPECT_TRUE(h.host().commands.empty());
}

TEST_F(DispatcherTest, AllowedFrameworkCommandsReachTheHostWithTheirArguments) {
  Outcome o = h.call("plugin:process|exit", {{"code", 0}});
  ASSERT_TRUE(o.ok) << o.error;
  // The test host answers with the key and arguments it was given, so the reply shows what reached
  // it.
  EXPECT_EQ(o.value, (OrderedJson{{"key", "plugin:process|exit"}, {"args", {{"code", 0}}}}));
  EXPECT_TRUE(h.call("plugin:window|is_fullscreen").ok);
  EXPECT_TRUE(h.call("plugin:updater|check", nullptr).ok);
  EXPECT_EQ(h.host().commands,
            (std::vector<std::string>{"plugin:process|exit", "plugin:window|is_fullscreen",
                                      "plugin:updater|check"}));
}

TEST_F(DispatcherTest, WindowChangesMenusAndTraysAreAllowedButNotSupported) {
  for (const char* key :
       {"plugin:menu|new", "plugin:tray|new", "plugin:window|internal_toggle_maximize",
        "plugin:webview|internal_toggle_devtools", "plugin:image|from_path"}) {
    Outcome o = h.call(key);
    EXPECT_FALSE(o.ok) << key;
    // rfind with position 0 is a starts-with test. The reason after the colon is left open, so its
    // wording can change without breaking this test.
    EXPECT_EQ(o.error.rfind(fmt::format("{} is not supported: ", key), 0), 0u) << o.error;
  }
  EXPECT_TRUE(h.host().commands.empty());
}

TEST(FrameworkAcl, HoldsTheNinetyNineAllowedKeysOnce) {
  std::set<std::string_view> keys;
  for (const auto& row : framework_commands()) {
    // insert() reports false for a key already in the set, which catches a row pasted twice.
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_EQ(row.key.rfind("plugin:", 0), 0u) << row.key;
    // Holds in both directions: an unsupported row must give a reason, and a supported row must
    // not carry one.
    EXPECT_EQ(row.route == FrameworkRoute::Unsupported, !row.why_unsupported.empty()) << row.key;
  }
  // Adding or removing a row means changing this number too, so the list cannot grow unnoticed.
  EXPECT_EQ(keys.size(), 99u);
  for (const char* key : {"plugin:event|listen", "plugin:app|version", "plugin:process|restart",
                          "plugin:shell|open", "plugin:resources|close",
                          "plugin:updater|download_and_install", "plugin:path|resolve_directory"})
    EXPECT_NE(find_framework_command(key), nullptr) << key;
}

TEST_F(DispatcherTest, EventsReachCurrentListenersOnTheMainThread) {
  Outcome first =
      h.call("plugin:event|listen",
             {{"event", "barcode-scanned"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  // Neither a target nor a handler is given; the event name alone is enough to listen.
  Outcome second = h.call("plugin:event|listen", {{"event", "barcode-scanned"}});
  Outcome other = h.call("plugin:event|listen", {{"event", "something-else"}});
  ASSERT_TRUE(first.ok && second.ok && other.ok) << first.error;
  uint32_t a = first.value.get<uint32_t>(), b = second.value.get<uint32_t>();
  EXPECT_NE(a, b);

  // Emitted from a worker thread, delivered on this one.
  ASSERT_TRUE(h.call("emits_from_worker", {{"code", "8801234567890"}}).ok);
  ASSERT_TRUE(h.queue().pump_until([&] { return h.host().events.size() == 1; }));
  const auto& got = h.host().events[0];
  EXPECT_EQ(got.event, "barcode-scanned");
  // Both ids arrive in one delivery, in the order they were registered, and the listener of
  // "something-else" is left out.
  EXPECT_EQ(got.ids, (std::vector<uint32_t>{a, b}));
  EXPECT_EQ(got.payload, (OrderedJson{{"code", "8801234567890"}}));
  EXPECT_EQ(got.thread, std::this_thread::get_id());

  ASSERT_TRUE(h.call("plugin:event|unlisten", {{"event", "barcode-scanned"}, {"eventId", a}}).ok);
  h.dispatcher().emit("barcode-scanned", {{"code", "2"}});
  h.queue().drain();
  ASSERT_EQ(h.host().events.size(), 2u);
  // After a is removed the event still goes out, now with b alone.
  EXPECT_EQ(h.host().events[1].ids, (std::vector<uint32_t>{b}));
}

TEST_F(DispatcherTest, APageReloadDropsItsListeners) {
  Outcome old_page = h.call("plugin:event|listen", {{"event", "barcode-scanned"}});
  ASSERT_TRUE(old_page.ok);
  h.dispatcher().emit("barcode-scanned", {{"code", "before"}});  // posted, not yet delivered
  // Reset while the first event is still in the queue. That event must not be delivered to the id
  // of the page that is gone.
  h.dispatcher().page_reset();
  Outcome new_page = h.call("plugin:event|listen", {{"event", "barcode-scanned"}});
  ASSERT_TRUE(new_page.ok);
  EXPECT_NE(new_page.value, old_page.value);  // ids never repeat across pages
  h.queue().drain();
  h.dispatcher().emit("barcode-scanned", {{"code", "after"}});
  h.queue().drain();
  // Holds for each delivery so far. The test leaves open whether the queued "before" event reaches
  // the new listener or is dropped.
  for (const auto& e : h.host().events)
    EXPECT_EQ(e.ids, (std::vector<uint32_t>{new_page.value.get<uint32_t>()}));
  // Nothing listens: nothing is delivered.
  h.dispatcher().page_reset();
  // Compares with the count so far instead of a fixed number, because that earlier event may or
  // may not have been delivered.
  size_t before = h.host().events.size();
  h.dispatcher().emit("barcode-scanned", {{"code", "nobody"}});
  h.queue().drain();
  EXPECT_EQ(h.host().events.size(), before);
}

TEST_F(DispatcherTest, PageEmitsReachOnlyMatchingTargets) {
  Outcome id = h.call("plugin:event|listen", {{"event", "kiosk-ping"}});
  ASSERT_TRUE(id.ok);
  EXPECT_TRUE(h.call("plugin:event|emit", {{"event", "kiosk-ping"}, {"payload", 1}}).ok);
  EXPECT_TRUE(h.call("plugin:event|emit_to",
                     {{"event", "kiosk-ping"}, {"target", {{"kind", "Window"}, {"label", "main"}}}})
                  .ok);
  // A target that matches no listener is still a success for the sender; it just causes no
  // delivery.
  EXPECT_TRUE(h.call("plugin:event|emit_to",
                     {{"event", "kiosk-ping"}, {"target", {{"kind", "Window"}, {"label", "x"}}}})
                  .ok);
  // Three sends but two deliveries, since label "x" matches nothing. The second one had no payload
  // and arrives as null.
  ASSERT_EQ(h.host().events.size(), 2u);
  EXPECT_EQ(h.host().events[0].payload, 1);
  EXPECT_TRUE(h.host().events[1].payload.is_null());
}

TEST_F(DispatcherTest, EventNamesAreChecked) {
  // Names that are empty, hold a blank, markup or a quote, or are not strings. The host runs a
  // script in the page to deliver events, so names are kept to plain characters.
  for (OrderedJson name : {OrderedJson(""), OrderedJson("a b"), OrderedJson("<script>"),
                           OrderedJson("x\"y"), OrderedJson(5), OrderedJson(nullptr)}) {
    Outcome o = h.call("plugin:event|listen", {{"event", name}});
    EXPECT_FALSE(o.ok) << name;
    EXPECT_EQ(o.error.rfind("invalid args `event` for command `plugin:event|listen`: ", 0), 0u)
        << o.error;
  }
  // The id must be a number; the string "1" is not converted.
  EXPECT_FALSE(h.call("plugin:event|unlisten", {{"event", "x"}, {"eventId", "1"}}).ok);
}

TEST(DispatcherShutdown, WaitsForRunningTasksAndAnswersTheOnesNeverStarted) {
  // The queue, directory, app and replies are declared before the dispatcher's block, so they are
  // still alive when its destructor and the late replies use them.
  testing::MainQueue queue;
  testing::TempDir dir;
  App app(dir.path(), nullptr);
  std::vector<Outcome> replies;
  std::promise<void> gate;
  slow_gate = gate.get_future().share();
  std::thread release;
  {
    Dispatcher d(app, queue.poster(), nullptr, test_table());
    // More slow tasks than workers, so some wait in the queue.
    for (int i = 0; i < 12; ++i)
      d.invoke("slow_task", OrderedJson::object(), trusted_caller(),
               [&](const Outcome& o) { replies.push_back(o); });
    while (slow_started.load() == 0) std::this_thread::yield();
    // The destructor at the end of this block waits for running bodies, and those wait for the
    // gate. Another thread has to open it, or the test would hang.
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gate.set_value();
    });
  }
  release.join();
  // The replies were posted to the queue, so they run here, after the dispatcher is gone. A reply
  // must therefore not depend on the dispatcher still existing.
  queue.drain();
  slow_gate = {};
  ASSERT_EQ(replies.size(), 12u);
  int done = 0, dropped = 0;
  for (const auto& r : replies) {
    if (r.ok) {
      ++done;
    } else {
      ++dropped;
      EXPECT_EQ(r.error, "command slow_task was not started: shutting down");
    }
  }
  // How many tasks get started depends on the number of workers and on timing, so only a lower
  // bound and the total of 12 are fixed.
  EXPECT_GT(done, 0);
  EXPECT_EQ(done + dropped, 12);
}

}  // namespace
}  // namespace kiosk::bridge
