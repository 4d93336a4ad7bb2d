#include "host/kiosk_window.h"

#include <fmt/core.h>

#include <memory>

#include "bridge/page_script.h"
#include "bridge/repeated_keys.h"
#include "host/navigation.h"
#include "host/rendering.h"
#include "host/scheme_handler.h"

namespace kiosk::host {

void focus_main_window(FocusableWindow* main, const std::vector<std::string>&, const std::string&) {
  if (main == nullptr) return;
  main->unminimize();
  main->show();
  main->take_focus();
}

namespace {

const WindowConfig* find_window(const AppConfiguration& config, const std::string& label) {
  for (const auto& w : config.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

// The page's process is asked to give memory back early: WebKit's own limits
// are sized for a browser (the machine's memory, up to 3 GB). Above about 80 MB
// it drops what its caches hold and no page uses; above about 100 MB it also
// collects the script heap and drops decoded images; checked every 5 s. After
// the first sale on the screens the page then holds about 115 MB instead of
// 150 MB, for about 8 % more processor time in that process. Only a process
// past the limit itself, 1 GB, is ended by WebKit, and loaded again (below).
WebKitMemoryPressureSettings* page_memory_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, 1024);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.08);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.1);
  webkit_memory_pressure_settings_set_poll_interval(settings, 5.0);
  return settings;
}

}  // namespace

std::unique_ptr<KioskWindow> KioskWindow::create(const WindowOptions& options, std::string& error) {
  const WindowConfig* cfg = find_window(options.context->config, "main");
  if (cfg == nullptr) {
    error = "the configuration has no window \"main\"";
    return nullptr;
  }
  std::unique_ptr<KioskWindow> w(new KioskWindow());
  w->options_ = options;
  w->label_ = cfg->label;
  w->open_web_context();
  const bool composited = w->open_view(*cfg);
  w->guard_view(composited);
  w->open_window(*cfg);
  w->start_url_ = app_page_address(cfg->url);
  return w;
}

void KioskWindow::open_web_context() {
  // Website data (local storage with the device credential and the offline
  // queues, IndexedDB, cookies) persists in one fixed folder.
  const auto web = options_.data_dir / "webview";
  const std::string data = (web / "data").string();
  const std::string cache = (web / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = page_memory_settings();
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                             manager, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), (web / "cookies.sqlite").c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context_, *options_.server);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

// Returns whether the engine composites (see host/rendering.h).
bool KioskWindow::open_view(const WindowConfig& cfg) {
  content_ = webkit_user_content_manager_new();

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !cfg.javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page's console goes to standard output: the kiosk's log and the tests' evidence.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  const bool composited = choose_rendering(settings);

  // Voice guidance and feedback tones must play before the first touch.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, "settings", settings,
                                       "website-policies", policies, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  return composited;
}

// What the page may not do to the view, and what keeps it alive and drawing.
void KioskWindow::guard_view(bool composited) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // No browser context menu: a long press must not offer "reload" or "inspect".
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // No new windows or views, whatever the page asks.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // The page size is fixed by the page alone: zoom is held at 100 %.
  g_signal_connect(view_, "notify::zoom-level",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_zoom_level(v) != 1.0)
                       webkit_web_view_set_zoom_level(v, 1.0);
                   }),
                   nullptr);
  // A pinch on the touch screen or touchpad is claimed here before the web view
  // can turn it into page zoom; single touches pass untouched.
  pinch_ = gtk_gesture_zoom_new(GTK_WIDGET(view_));
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pinch_), GTK_PHASE_CAPTURE);
  g_signal_connect(pinch_, "begin", G_CALLBACK(+[](GtkGesture* g, GdkEventSequence*, gpointer) {
                     gtk_gesture_set_state(g, GTK_EVENT_SEQUENCE_CLAIMED);
                   }),
                   nullptr);
  // A crashed page process would leave a blank kiosk; load the page again.
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
        fmt::print(stderr, "[host] page process ended (reason {}), reloading\n",
                   static_cast<int>(reason));
        webkit_web_view_reload(v);
      }),
      nullptr);
  if (options_.automation && !composited) redraw_ = keep_drawing(view_);
  if (options_.automation) {
    // WebDriver's quit closes the view; that ends the program.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       static_cast<KioskWindow*>(self)->options_.quit(0);
                     }),
                     this);
  }
}

void KioskWindow::open_window(const WindowConfig& cfg) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, cfg.title.c_str());
  const WindowIcon& icon = options_.context->default_window_icon;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16,
                                               16 * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
  const int width = static_cast<int>(cfg.width);
  const int height = static_cast<int>(cfg.height);
  gtk_window_set_default_size(window_, width, height);
  // A window that cannot be resized keeps its requested size, so request it.
  gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
  gtk_window_set_resizable(window_, cfg.resizable);
  gtk_window_set_decorated(window_, cfg.decorations);
  gtk_window_set_deletable(window_, cfg.closable);
  gtk_window_set_skip_taskbar_hint(window_, cfg.skip_taskbar);
  gtk_window_set_keep_above(window_, cfg.always_on_top);
  gtk_window_set_accept_focus(window_, cfg.focusable);
  gtk_window_set_focus_on_map(window_, cfg.focus);
  if (cfg.fullscreen) gtk_window_fullscreen(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* k = static_cast<KioskWindow*>(self);
                     if (k->redraw_ != 0) g_source_remove(k->redraw_);
                     k->redraw_ = 0;
                     k->window_ = nullptr;
                     k->view_ = nullptr;
                     k->options_.quit(0);
                   }),
                   this);
  if (cfg.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (cfg.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void KioskWindow::load_start_page() {
  // Also under automation: a driven test first sees what a user sees, and
  // navigates from there only if it chooses to.
  if (view_ != nullptr) webkit_web_view_load_uri(view_, start_url_.c_str());
}

KioskWindow::~KioskWindow() {
  if (redraw_ != 0) g_source_remove(redraw_);
  if (pinch_ != nullptr) g_object_unref(pinch_);
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (context_ != nullptr) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
}

namespace {

// Holds a reply of the page until the dispatcher answers, which may be later or,
// for an exit, never.
//
// The answer goes back as text through the reply's error channel, never as a
// JavaScript value: WebKit reads a returned value in a JavaScript context of its
// own, which it drops after some seconds without messages and makes anew, and a
// value of any other context (one made for the reply, or the message's own once
// that one is gone) is then read under the wrong engine's lock, which corrupts
// the host's memory. The text needs no JavaScript engine here; the page script
// reads the envelope from it (see bridge/page_script.h).
//
// WebKit's objects may only be touched on the main thread, but the last copy
// of the reply's closure can go on a worker (the task that answered lets go of
// its copy after the answer was posted to the main thread). So the answer, on
// the main thread, lets go of the reply itself, and one never answered is
// handed to the main thread to be let go of there.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply == nullptr) return;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(data));
          return G_SOURCE_REMOVE;
        },
        reply, nullptr);
  }
  // Main thread only; a reply is answered once.
  void answer(const bridge::Outcome& outcome) {
    if (reply == nullptr) return;
    // ASCII-escaped JSON, so the text survives any conversion on the way.
    const std::string text = bridge::reply_envelope(outcome).dump(
        -1, ' ', true, nlohmann::json::error_handler_t::replace);
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    webkit_script_message_reply_unref(reply);
    reply = nullptr;
  }
};

std::optional<MonitorInfo> describe(GdkMonitor* m) {
  if (m == nullptr) return std::nullopt;
  MonitorInfo info;
  const int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  const char* model = gdk_monitor_get_model(m);
  info.name = model ? model : "";
  info.size = {geo.width * scale, geo.height * scale};
  info.position = {geo.x * scale, geo.y * scale};
  info.work_size = {work.width * scale, work.height * scale};
  info.work_position = {work.x * scale, work.y * scale};
  info.scale_factor = scale;
  return info;
}

}  // namespace

void KioskWindow::attach_bridge(bridge::Dispatcher& dispatcher) {
  dispatcher_ = &dispatcher;
  if (!options_.settings_script.empty()) {
    WebKitUserScript* settings = webkit_user_script_new(
        options_.settings_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, settings);
    webkit_user_script_unref(settings);
  }
  WebKitUserScript* script =
      webkit_user_script_new(bridge::page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  const std::string signal =
      std::string("script-message-with-reply-received::") + bridge::kMessageHandler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_bridge_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_, bridge::kMessageHandler, nullptr);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* k = static_cast<KioskWindow*>(self);
                     if (event == WEBKIT_LOAD_STARTED && k->dispatcher_ != nullptr)
                       k->dispatcher_->page_reset();
                   }),
                   this);
}

gboolean KioskWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<KioskWindow*>(data);
  auto pending = std::make_shared<PendingReply>(reply);
  // The page posts the JSON text of the message (see bridge/page_script.h).
  std::unique_ptr<char, decltype(&g_free)> text(
      jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr, g_free);
  std::vector<std::string> repeated;
  std::optional<OrderedJson> read =
      bridge::read_sorted_json(text ? std::string_view(text.get()) : std::string_view(), &repeated);
  text.reset();
  OrderedJson msg = read ? std::move(*read) : OrderedJson();
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string() ||
      self->dispatcher_ == nullptr || self->view_ == nullptr) {
    pending->answer(bridge::Outcome::reject("malformed bridge message"));
    return TRUE;
  }
  bridge::Caller caller;
  // Frames never load here (frame-src 'none', and navigation stays on
  // kiosk://app), and the page script is injected into the top frame only, so
  // a message comes from the document the view shows.
  caller.main_frame = true;
  caller.window_label = self->label_;
  const char* uri = webkit_web_view_get_uri(self->view_);
  caller.page_uri = uri ? uri : "";
  auto given = msg.find("args");
  const OrderedJson args = given != msg.end() ? std::move(*given) : OrderedJson::object();
  self->dispatcher_->invoke(
      msg["cmd"].get<std::string>(), args, caller,
      [pending](const bridge::Outcome& outcome) { pending->answer(outcome); },
      bridge::repeated_keys_under(repeated, "/args"));
  return TRUE;
}

void KioskWindow::deliver_event(const std::string& event, const std::vector<uint32_t>& listener_ids,
                                const nlohmann::json& payload) {
  if (view_ == nullptr) return;
  const std::string script = bridge::event_script(event, listener_ids, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

GdkWindowState KioskWindow::window_state() const {
  GdkWindow* w = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  return w ? gdk_window_get_state(w) : static_cast<GdkWindowState>(0);
}

std::string KioskWindow::title() const {
  const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
  return t ? t : "";
}

PhysicalSize KioskWindow::inner_size() const {
  if (window_ == nullptr) return {};
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {gtk_widget_get_allocated_width(GTK_WIDGET(window_)) * scale,
          gtk_widget_get_allocated_height(GTK_WIDGET(window_)) * scale};
}

PhysicalSize KioskWindow::outer_size() const {
  GdkWindow* w = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (w == nullptr) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(w, &frame);
  const int scale = gdk_window_get_scale_factor(w);
  return {frame.width * scale, frame.height * scale};
}

PhysicalPosition KioskWindow::inner_position() const {
  GdkWindow* w = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (w == nullptr) return {};
  int x = 0, y = 0;
  gdk_window_get_origin(w, &x, &y);
  const int scale = gdk_window_get_scale_factor(w);
  return {x * scale, y * scale};
}

PhysicalPosition KioskWindow::outer_position() const {
  GdkWindow* w = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (w == nullptr) return {};
  GdkRectangle frame;
  gdk_window_get_frame_extents(w, &frame);
  const int scale = gdk_window_get_scale_factor(w);
  return {frame.x * scale, frame.y * scale};
}

bool KioskWindow::is_fullscreen() const {
  if (window_state() & GDK_WINDOW_STATE_FULLSCREEN) return true;
  // Without a window manager nothing acts on the fullscreen request; the
  // window still covers its whole monitor, which is what fullscreen means here.
  const auto m = current_monitor();
  const auto pos = outer_position();
  const auto size = outer_size();
  return m && m->position.x == pos.x && m->position.y == pos.y && m->size.width == size.width &&
         m->size.height == size.height;
}

bool KioskWindow::is_maximized() const { return window_state() & GDK_WINDOW_STATE_MAXIMIZED; }
bool KioskWindow::is_minimized() const { return window_state() & GDK_WINDOW_STATE_ICONIFIED; }
bool KioskWindow::is_visible() const {
  return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}
bool KioskWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }
bool KioskWindow::is_decorated() const { return window_ && gtk_window_get_decorated(window_); }
bool KioskWindow::is_resizable() const { return window_ && gtk_window_get_resizable(window_); }
bool KioskWindow::is_enabled() const {
  return window_ && gtk_widget_is_sensitive(GTK_WIDGET(window_));
}

double KioskWindow::scale_factor() const {
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

std::optional<MonitorInfo> KioskWindow::current_monitor() const {
  GdkWindow* w = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (w == nullptr) return std::nullopt;
  return describe(gdk_display_get_monitor_at_window(gdk_window_get_display(w), w));
}

std::optional<MonitorInfo> KioskWindow::primary_monitor() const {
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  if (m == nullptr && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  return describe(m);
}

std::vector<MonitorInfo> KioskWindow::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
    if (auto m = describe(gdk_display_get_monitor(d, i))) out.push_back(*m);
  }
  return out;
}

std::optional<MonitorInfo> KioskWindow::monitor_at(int x, int y) const {
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr) return std::nullopt;
  const int scale = static_cast<int>(scale_factor());
  return describe(gdk_display_get_monitor_at_point(d, x / scale, y / scale));
}

PhysicalPosition KioskWindow::cursor_position() const {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = static_cast<int>(scale_factor());
  return {x * scale, y * scale};
}

PhysicalSize KioskWindow::view_size() const {
  if (view_ == nullptr) return {};
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale,
          gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * scale};
}

PhysicalPosition KioskWindow::view_position() const {
  if (view_ == nullptr || window_ == nullptr) return {};
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(view_), GTK_WIDGET(window_), 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {x * scale, y * scale};
}

void KioskWindow::unminimize() {
  if (window_ != nullptr) gtk_window_deiconify(window_);
}

void KioskWindow::show() {
  if (window_ != nullptr) gtk_widget_show(GTK_WIDGET(window_));
}

void KioskWindow::take_focus() {
  if (window_ != nullptr) gtk_window_present(window_);
}

gboolean KioskWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<KioskWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && navigation_allowed(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        fmt::print(stderr, "[host] navigation refused: {}\n", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // A link meant for a new window opens outside the kiosk when the links
      // rule allows it; the kiosk window itself never moves.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      if (uri != nullptr && self->options_.links != nullptr &&
          webkit_navigation_action_get_navigation_type(action) ==
              WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
          webkit_navigation_action_is_user_gesture(action)) {
        std::string error;
        if (!self->options_.links->open(uri, error)) fmt::print(stderr, "[host] {}\n", error);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Nothing is ever downloaded into the kiosk.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void KioskWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer data) {
  auto* self = static_cast<KioskWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->options_.context->config.product_name.c_str());
  const auto& p = self->options_.context->package;
  webkit_application_info_set_version(info, p.version_major, p.version_minor, p.version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer k) -> WebKitWebView* {
                     return static_cast<KioskWindow*>(k)->view_;
                   }),
                   self);
}

}  // namespace kiosk::host
