#pragma once

// A main loop and a dispatcher for tests: the test thread plays the main thread,
// and replies and events posted to it run while the test waits for them.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"

namespace kiosk::bridge::testing {

class MainQueue {
 public:
  MainPoster poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(fn));
      }
      wake_.notify_all();
    };
  }

  // Runs posted closures on the calling thread until `done` holds or time runs out.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }

  // Runs whatever is queued now, without waiting.
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiosk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline Caller trusted_caller() { return Caller{true, "main", "kiosk://app/index.html"}; }

struct Delivered {
  std::string event;
  std::vector<uint32_t> ids;
  OrderedJson payload;
  std::thread::id thread;
};

// Records what reaches the host; framework commands answer {"key": key, "args": args}.
class RecordingHost : public FrameworkHost {
 public:
  void framework_command(const std::string& key, const OrderedJson& args, const Caller&,
                         Reply reply) override {
    commands.push_back(key);
    reply(Outcome::reply(OrderedJson{{"key", key}, {"args", args}}));
  }
  void deliver_event(const std::string& event, const std::vector<uint32_t>& ids,
                     const OrderedJson& payload) override {
    events.push_back({event, ids, payload, std::this_thread::get_id()});
  }
  std::vector<std::string> commands;
  std::vector<Delivered> events;
};

// A dispatcher over `table` (the real one by default) with its own data folder.
class Harness {
 public:
  explicit Harness(const std::vector<Command>* table = nullptr)
      : app_(dir_.path(),
             [this](std::string_view e, const OrderedJson& p) { dispatcher_->emit(e, p); }),
        dispatcher_(table ? std::make_unique<Dispatcher>(app_, queue_.poster(), &host_, *table)
                          : std::make_unique<Dispatcher>(app_, queue_.poster(), &host_)) {}

  // Invokes and waits for the reply, which must come on this (the main) thread.
  Outcome call(const std::string& cmd, const OrderedJson& args = OrderedJson::object(),
               const Caller& caller = trusted_caller()) {
    std::optional<Outcome> got;
    std::thread::id replied_on;
    dispatcher_->invoke(cmd, args, caller, [&](const Outcome& o) {
      got = o;
      replied_on = std::this_thread::get_id();
    });
    if (!queue_.pump_until([&] { return got.has_value(); }))
      return Outcome::reject("test harness: no reply within the time limit");
    if (replied_on != std::this_thread::get_id())
      return Outcome::reject("test harness: the reply came on another thread");
    return *got;
  }

  Dispatcher& dispatcher() { return *dispatcher_; }
  MainQueue& queue() { return queue_; }
  RecordingHost& host() { return host_; }
  App& app() { return app_; }

 private:
  TempDir dir_;
  MainQueue queue_;
  RecordingHost host_;
  App app_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace kiosk::bridge::testing
