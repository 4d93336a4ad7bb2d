#pragma once

// The host's answers to the framework commands the page may call: identity,
// read-only window and web-view facts, paths, process exit and restart, opening
// links and releasing resources. The dispatcher has already checked the caller
// and the permission list.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_config.h"
#include "bridge/dispatcher.h"
#include "host/links.h"

namespace kiosk::host {

struct PhysicalSize {
  int width = 0;
  int height = 0;
};
struct PhysicalPosition {
  int x = 0;
  int y = 0;
};
struct MonitorInfo {
  std::string name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalSize work_size;
  PhysicalPosition work_position;
  double scale_factor = 1;
};

// What the window `main` reports about itself; the GTK window in the host, a
// fake in tests. Sizes and positions are physical pixels.
class WindowFacts {
 public:
  virtual ~WindowFacts() = default;
  virtual std::string title() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_enabled() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> monitor_at(int x, int y) const = 0;
  virtual PhysicalPosition cursor_position() const = 0;
  virtual PhysicalSize view_size() const = 0;
  virtual PhysicalPosition view_position() const = 0;
};

// Objects the page holds by id (an update found by the updater, for example),
// released with "plugin:resources|close".
class ResourceTable {
 public:
  uint32_t add(std::shared_ptr<void> resource);
  std::shared_ptr<void> get(uint32_t rid) const;
  bool close(uint32_t rid);

 private:
  mutable std::mutex mutex_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<void>> items_;
};

// Exit and restart as the framework commands see them.
struct ExitAndRestart {
  std::function<void(int code)> exit;
  std::function<bool(std::string& error)> restart;
};

// Answers "plugin:updater|…" and closes the update service's own resources;
// false, leaving `reply` unused, for a key or resource that is not its.
using UpdaterRoute =
    std::function<bool(const std::string& key, const OrderedJson& args, bridge::Reply reply)>;

class FrameworkAnswers : public bridge::FrameworkHost {
 public:
  using EventSink =
      std::function<void(const std::string& event, const std::vector<uint32_t>& listener_ids,
                         const OrderedJson& payload)>;

  FrameworkAnswers(const AppContext& context, std::filesystem::path data_dir,
                   ExitAndRestart process, const Links& links, ResourceTable& resources);

  void set_window(const WindowFacts* window) { window_ = window; }
  void set_event_sink(EventSink sink) { events_ = std::move(sink); }
  void set_updater(UpdaterRoute route) { updater_ = std::move(route); }

  void framework_command(const std::string& key, const OrderedJson& args,
                         const bridge::Caller& caller, bridge::Reply reply) override;
  void deliver_event(const std::string& event, const std::vector<uint32_t>& listener_ids,
                     const OrderedJson& payload) override;

 private:
  bridge::Outcome window_query(const std::string& name, const OrderedJson& args) const;
  bridge::Outcome path_command(const std::string& name, const OrderedJson& args) const;

  const AppContext& context_;
  std::filesystem::path data_dir_;
  ExitAndRestart process_;
  const Links& links_;
  ResourceTable& resources_;
  const WindowFacts* window_ = nullptr;
  EventSink events_;
  UpdaterRoute updater_;
};

}  // namespace kiosk::host
