#include "run.h"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "app_config.h"
#include "bridge/dispatcher.h"
#include "context_thread.h"
#include "embed/asset_server.h"
#include "fatal.h"
#include "hardware/payment/transport.h"
#include "hardware/printer/layout.h"
#include "hardware/terminal_wal/terminal_wal.h"
#include "host/automation_settings.h"
#include "host/framework_host.h"
#include "host/kiosk_window.h"
#include "host/links.h"
#include "host/process_service.h"
#include "platform/app_data.h"
#include "platform/single_instance.h"
#include "setup_hook.h"
#include "updater/updater_service.h"
#include "updater/updater_settings.h"

namespace kiosk {
namespace {

struct Loop {
  int exit_code = 0;
  bool running = false;

  void quit(int code) {
    exit_code = code;
    if (running) gtk_main_quit();
  }
};

void post_to_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

updater::UpdaterSettings make_updater(const std::filesystem::path& data_dir) {
  updater::UpdaterSettings settings(updater::build_updater_config());
  for (const auto& endpoint : settings.config().endpoints) {
    if (!updater::is_https_url(endpoint))
      fatal("update endpoint is not an https:// address: " + endpoint);
  }
  // The token is a secret: it is never printed, not even in a fatal message.
  const auto token = updater::load_access_token(updater::TokenSource::system(data_dir));
  if (token && !settings.add_header("Authorization", "token " + *token)) {
    fatal("failed to set updater auth header");
  }
  if (!settings.add_header("Accept", "application/octet-stream")) {
    fatal("failed to set updater accept header");
  }
  if (!token) fmt::print(stderr, "[updater] no update access token is set\n");
  return settings;
}

// Tests that compare printouts byte for byte fix the time printed on them; only
// a kiosk under test automation reads the setting.
void fix_printout_clock_for_automation() {
  const char* text = std::getenv("KIOSK_PRINT_CLOCK");
  if (text == nullptr) return;
  std::optional<std::tm> fixed = printer::parse_printout_clock(text);
  if (!fixed) {
    fmt::print(stderr, "[프린터] KIOSK_PRINT_CLOCK is not \"YYYY-MM-DD HH:MM:SS\"; ignored\n");
    return;
  }
  printer::fix_printout_clock(fixed);
  fmt::print(stderr, "[프린터] printouts carry the fixed time {}\n", text);
}

// A driven kiosk may be pointed at a back end of its own test's and have its
// long timers shortened; see host/automation_settings.h.
host::AutomationSettings read_driven_settings() {
  host::AutomationSettings s = host::read_automation_settings(std::getenv);
  for (const auto& why : s.ignored) fmt::print(stderr, "[host] {}; ignored\n", why);
  if (s.backend_url)
    fmt::print(stderr, "[host] the page talks to the back end at {}\n", *s.backend_url);
  if (s.timer_scale != 1.0) {
    payment::scale_payment_timeout(s.timer_scale);
    fmt::print(stderr, "[host] the idle countdown and the agent's read limit run at {}x\n",
               s.timer_scale);
  }
  if (s.page_clock_rate > 1)
    fmt::print(stderr, "[host] the page's clock and timers run {}x fast\n", s.page_clock_rate);
  return s;
}

// Set before any thread starts.
void tune_allocator() {
  // glibc gives every thread that allocates an arena of its own (up to eight per
  // core) and keeps what is freed there; the payment and printing commands run
  // on worker threads, so the host grew with each sale. Two arenas are plenty
  // for a host whose threads mostly wait on peers.
  mallopt(M_ARENA_MAX, 2);
  // glibc moves its threshold for giving a block a mapping of its own up to the
  // largest such block freed; large blocks then come from the arenas, and the
  // holes they leave there stay resident. The host grew by about 7 MB over
  // 1,000 sales, and by 4 MB with the threshold held at glibc's first value,
  // where large blocks are mapped and returned when freed. The host's own
  // setting: WebKit's processes do not inherit it, and the page's process
  // ends 8 MB larger over the same sales with a fixed threshold.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

// The settings of a kiosk under test automation; none for any other start.
host::AutomationSettings automation_settings(bool automation) {
  if (!automation) return {};
  fix_printout_clock_for_automation();
  wal::log_host_journal_appends();
  return read_driven_settings();
}

std::filesystem::path private_data_dir() {
  const auto data_dir = platform::application_data_dir(kIdentifier);
  if (!data_dir) fatal("failed to run the application: neither XDG_DATA_HOME nor HOME is set");
  std::string error;
  if (!platform::ensure_private_dir(*data_dir, error))
    fatal("failed to run the application: " + error);
  return *data_dir;
}

// A second start hands over to the running kiosk and ends before any window:
// false then.
bool became_primary(platform::SingleInstance& instance, const std::vector<std::string>& rest) {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  switch (instance.acquire(cwd, rest)) {
    case platform::SingleInstance::Role::HandedOff:
      return false;
    case platform::SingleInstance::Role::Failed:
      fatal("failed to run the application: single instance: " + instance.error());
    case platform::SingleInstance::Role::Primary:
      break;
  }
  return true;
}

// The policy follows the back end the page was pointed at, not its build's.
void follow_driven_backend(AppContext& context, const host::AutomationSettings& driven) {
  if (!driven.backend_url) return;
  std::vector<std::string> origins;
  if (auto origin = driven.plain_http_origin()) origins.push_back(*origin);
  context.config.csp = production_policy(origins);
}

// The updater's framework commands; its downloads run on threads of their own
// to the end of the process.
void serve_updates(host::FrameworkAnswers& framework, bridge::Dispatcher& dispatcher,
                   const updater::UpdaterSettings& updater, const std::filesystem::path& data_dir,
                   const std::string& version) {
  auto* update_service = new updater::UpdaterService(
      updater::Updater(updater::updater_options(updater, data_dir, version)));
  framework.set_updater([update_service, &dispatcher](const std::string& key,
                                                      const nlohmann::json& args,
                                                      bridge::Reply reply) {
    // A download's progress goes to the page as the event it names in `onEvent`.
    updater::UpdaterService::EventSink progress;
    if (auto it = args.find("onEvent"); it != args.end() && it->is_string())
      progress = [&dispatcher, name = it->get<std::string>()](const nlohmann::json& e) {
        dispatcher.emit(name, e);
      };
    return update_service->framework_command(key, args, post_to_main, std::move(reply),
                                             std::move(progress));
  });
}

struct Ready {
  host::WindowOptions* options;
  std::unique_ptr<host::KioskWindow>* window;
  host::FrameworkAnswers* framework;
  bridge::Dispatcher* dispatcher;
  App* app;
};

// The window opens once the loop runs, and the setup hook only after it.
void open_window_once_running(Ready& ready) {
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Ready*>(data);
        std::string why;
        *r->window = host::KioskWindow::create(*r->options, why);
        if (!*r->window) fatal("Failed to setup app: " + why);
        (*r->window)->attach_bridge(*r->dispatcher);
        r->framework->set_window(r->window->get());
        (*r->window)->load_start_page();
        setup_hook(*r->app);
        return G_SOURCE_REMOVE;
      },
      &ready, nullptr);
}

}  // namespace

int run(int argc, char** argv) {
  tune_allocator();
  if (sodium_init() < 0) fatal("failed to run the application: libsodium did not initialise");
  const std::vector<std::string> args(argv, argv + argc);
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  bool automation = false;
  for (const auto& a : rest) automation = automation || a == "--automation";
  const host::AutomationSettings driven = automation_settings(automation);

  const std::filesystem::path data_dir = private_data_dir();
  platform::SingleInstance instance(platform::SingleInstance::name_for(kIdentifier, data_dir));
  if (!became_primary(instance, rest)) return 0;

  // Every request of the update service carries these headers; the settings
  // live as long as the loop, for the updater's framework commands.
  const updater::UpdaterSettings updater = make_updater(data_dir);

  Loop loop;
  host::ProcessService process(instance, host::ProcessService::current_executable(), args,
                               [&loop](int code) { loop.quit(code); });
  host::Links links;

  // The managed states (printer "COM5" at 9600 baud, scanner off) live in App.
  std::atomic<bridge::Dispatcher*> events_to{nullptr};
  App app(data_dir, [&events_to](std::string_view event, const nlohmann::json& payload) {
    if (bridge::Dispatcher* d = events_to.load()) d->emit(event, payload);
  });

  // Filled in below, on its own thread; the framework answers read it only
  // once the loop runs.
  AppContext context;
  host::ResourceTable resources;
  host::FrameworkAnswers framework(
      context, data_dir,
      host::ExitAndRestart{[&loop](int code) { loop.quit(code); },
                           [&process](std::string& why) { return process.restart(why); }},
      links, resources);
  bridge::Dispatcher dispatcher(app, post_to_main, &framework);
  events_to = &dispatcher;

  context = build_context_on_own_thread(embed::embedded_frontend());
  follow_driven_backend(context, driven);
  serve_updates(framework, dispatcher, updater, data_dir, context.config.version);

  if (!gtk_init_check(&argc, &argv))
    fatal("failed to run the application: cannot open the display");
  const embed::AssetServer server(*context.assets, context.config.csp, embed::random_nonce);

  std::unique_ptr<host::KioskWindow> window;
  instance.serve([&window](const std::string& from, const std::vector<std::string>& argv2) {
    host::focus_main_window(window.get(), argv2, from);
  });
  framework.set_event_sink([&window](const std::string& event, const std::vector<uint32_t>& ids,
                                     const nlohmann::json& payload) {
    if (window) window->deliver_event(event, ids, payload);
  });

  host::WindowOptions options;
  options.context = &context;
  options.server = &server;
  options.data_dir = data_dir;
  options.automation = automation;
  options.settings_script = driven.page_script();
  options.links = &links;
  options.quit = [&loop](int code) { loop.quit(code); };

  Ready ready{&options, &window, &framework, &dispatcher, &app};
  open_window_once_running(ready);

  loop.running = true;
  gtk_main();
  loop.running = false;
  events_to = nullptr;
  framework.set_window(nullptr);
  instance.release();
  window.reset();
  return loop.exit_code;
}

}  // namespace kiosk
