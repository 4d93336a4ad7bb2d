#pragma once

// The one kiosk window `main`: a GTK window holding the web view that shows the
// packed front end from kiosk://app/.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app_config.h"
#include "bridge/dispatcher.h"
#include "embed/asset_server.h"
#include "host/framework_host.h"
#include "host/links.h"

namespace kiosk::host {

// What focus_main_window asks of a window; a fake in tests.
class FocusableWindow {
 public:
  virtual ~FocusableWindow() = default;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void take_focus() = 0;
};

// The single-instance callback: un-minimises, shows and focuses the window
// `main` when there is one. The second start's arguments and folder change nothing.
void focus_main_window(FocusableWindow* main, const std::vector<std::string>& args,
                       const std::string& cwd);

struct WindowOptions {
  const AppContext* context = nullptr;
  const embed::AssetServer* server = nullptr;
  std::filesystem::path data_dir;  // website data lives in data_dir/webview
  bool automation = false;         // allow WebKitWebDriver sessions
  // Run at document start before the bridge's own script (automation settings
  // handed to the page); empty for none.
  std::string settings_script;
  const Links* links = nullptr;
  std::function<void(int)> quit;  // ends the event loop with an exit code
};

class KioskWindow : public FocusableWindow, public WindowFacts {
 public:
  // Builds the window from the configuration's window `main`; nullptr with a
  // reason when the configuration has none.
  static std::unique_ptr<KioskWindow> create(const WindowOptions& options, std::string& error);
  ~KioskWindow() override;

  void unminimize() override;
  void show() override;
  void take_focus() override;

  // Connects the page to the dispatcher: the bridge's page script at document
  // start in the top frame, the script message handler "bridge" with reply, and
  // a listener reset whenever a new page starts loading.
  void attach_bridge(bridge::Dispatcher& dispatcher);
  // Loads the configured page of kiosk://app, the root page at "/" (after
  // attach_bridge, so that the first page already has the bridge).
  void load_start_page();
  // Runs the bridge's event script for these listeners in the page.
  void deliver_event(const std::string& event, const std::vector<uint32_t>& listener_ids,
                     const nlohmann::json& payload);

  std::string title() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  bool is_fullscreen() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_enabled() const override;
  double scale_factor() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> monitor_at(int x, int y) const override;
  PhysicalPosition cursor_position() const override;
  PhysicalSize view_size() const override;
  PhysicalPosition view_position() const override;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return content_; }
  const std::string& label() const { return label_; }

 private:
  KioskWindow() = default;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  GdkWindowState window_state() const;
  // The steps of create(), in their order.
  void open_web_context();
  bool open_view(const WindowConfig& cfg);
  void guard_view(bool composited);
  void open_window(const WindowConfig& cfg);

  bridge::Dispatcher* dispatcher_ = nullptr;
  WindowOptions options_;
  std::string label_;
  std::string start_url_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkGesture* pinch_ = nullptr;
  guint redraw_ = 0;  // the drawing kept going under automation (see host/rendering.h)
};

}  // namespace kiosk::host
