#include "host/kiosk_window.h"

#include <fmt/core.h>

#include "host/navigation.h"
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

  // Website data (local storage with the device credential and the offline
  // queues, IndexedDB, cookies) persists in one fixed folder.
  const auto web = options.data_dir / "webview";
  const std::string data = (web / "data").string();
  const std::string cache = (web / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  w->context_ = webkit_web_context_new_with_website_data_manager(manager);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), (web / "cookies.sqlite").c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(w->context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(w->context_, *options.server);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(w->context_, TRUE);
    g_signal_connect(w->context_, "automation-started", G_CALLBACK(on_automation_started), w.get());
  }

  w->content_ = webkit_user_content_manager_new();

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !cfg->javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page's console goes to standard output: the kiosk's log and the tests' evidence.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);

  // Voice guidance and feedback tones must play before the first touch.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  w->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w->context_, "user-content-manager",
                   w->content_, "settings", settings, "website-policies", policies,
                   "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);

  g_signal_connect(w->view_, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  // No browser context menu: a long press must not offer "reload" or "inspect".
  g_signal_connect(w->view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // No new windows or views, whatever the page asks.
  g_signal_connect(w->view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // The page size is fixed by the page alone: zoom is held at 100 %.
  g_signal_connect(w->view_, "notify::zoom-level",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_zoom_level(v) != 1.0)
                       webkit_web_view_set_zoom_level(v, 1.0);
                   }),
                   nullptr);
  // A pinch on the touch screen or touchpad is claimed here before the web view
  // can turn it into page zoom; single touches pass untouched.
  w->pinch_ = gtk_gesture_zoom_new(GTK_WIDGET(w->view_));
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(w->pinch_), GTK_PHASE_CAPTURE);
  g_signal_connect(w->pinch_, "begin", G_CALLBACK(+[](GtkGesture* g, GdkEventSequence*, gpointer) {
                     gtk_gesture_set_state(g, GTK_EVENT_SEQUENCE_CLAIMED);
                   }),
                   nullptr);
  // A crashed page process would leave a blank kiosk; load the page again.
  g_signal_connect(
      w->view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
        fmt::print(stderr, "[host] page process ended (reason {}), reloading\n",
                   static_cast<int>(reason));
        webkit_web_view_reload(v);
      }),
      nullptr);
  if (options.automation) {
    // WebDriver's quit closes the view; that ends the program.
    g_signal_connect(w->view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       static_cast<KioskWindow*>(self)->options_.quit(0);
                     }),
                     w.get());
  }

  w->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window_, cfg->title.c_str());
  const int width = static_cast<int>(cfg->width);
  const int height = static_cast<int>(cfg->height);
  gtk_window_set_default_size(w->window_, width, height);
  // A window that cannot be resized keeps its requested size, so request it.
  gtk_widget_set_size_request(GTK_WIDGET(w->window_), width, height);
  gtk_window_set_resizable(w->window_, cfg->resizable);
  gtk_window_set_decorated(w->window_, cfg->decorations);
  gtk_window_set_deletable(w->window_, cfg->closable);
  gtk_window_set_skip_taskbar_hint(w->window_, cfg->skip_taskbar);
  gtk_window_set_keep_above(w->window_, cfg->always_on_top);
  gtk_window_set_accept_focus(w->window_, cfg->focusable);
  gtk_window_set_focus_on_map(w->window_, cfg->focus);
  if (cfg->fullscreen) gtk_window_fullscreen(w->window_);
  gtk_container_add(GTK_CONTAINER(w->window_), GTK_WIDGET(w->view_));
  g_signal_connect(w->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* k = static_cast<KioskWindow*>(self);
                     k->window_ = nullptr;
                     k->view_ = nullptr;
                     k->options_.quit(0);
                   }),
                   w.get());
  if (cfg->visible) gtk_widget_show_all(GTK_WIDGET(w->window_));
  if (cfg->focus) gtk_widget_grab_focus(GTK_WIDGET(w->view_));

  // Under automation the WebDriver session decides what to load.
  if (!options.automation) {
    const std::string start = std::string(kAppOrigin) + "/" + cfg->url;
    webkit_web_view_load_uri(w->view_, start.c_str());
  }
  return w;
}

KioskWindow::~KioskWindow() {
  if (pinch_ != nullptr) g_object_unref(pinch_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_ != nullptr) g_object_unref(content_);
  if (context_ != nullptr) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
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
