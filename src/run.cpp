#include "run.h"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <sodium.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "app_config.h"
#include "context_thread.h"
#include "embed/asset_server.h"
#include "fatal.h"
#include "host/kiosk_window.h"
#include "host/links.h"
#include "host/process_service.h"
#include "platform/app_data.h"
#include "platform/single_instance.h"
#include "setup_hook.h"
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

}  // namespace

int run(int argc, char** argv) {
  if (sodium_init() < 0) fatal("failed to run the application: libsodium did not initialise");
  const std::vector<std::string> args(argv, argv + argc);
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  bool automation = false;
  for (const auto& a : rest) automation = automation || a == "--automation";

  const auto data_dir = platform::application_data_dir(kIdentifier);
  if (!data_dir) fatal("failed to run the application: neither XDG_DATA_HOME nor HOME is set");
  std::string error;
  if (!platform::ensure_private_dir(*data_dir, error))
    fatal("failed to run the application: " + error);

  // A second start hands over to the running kiosk and ends before any window.
  platform::SingleInstance instance(platform::SingleInstance::name_for(kIdentifier, *data_dir));
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  switch (instance.acquire(cwd, rest)) {
    case platform::SingleInstance::Role::HandedOff:
      return 0;
    case platform::SingleInstance::Role::Failed:
      fatal("failed to run the application: single instance: " + instance.error());
    case platform::SingleInstance::Role::Primary:
      break;
  }

  const updater::UpdaterSettings updater = make_updater(*data_dir);

  Loop loop;
  host::ProcessService process(instance, host::ProcessService::current_executable(), args,
                               [&loop](int code) { loop.quit(code); });
  host::Links links;

  App app(*data_dir, nullptr);

  const AppContext context = build_context_on_own_thread(embed::embedded_frontend());

  if (!gtk_init_check(&argc, &argv))
    fatal("failed to run the application: cannot open the display");
  const embed::AssetServer server(*context.assets, context.config.csp, embed::random_nonce);

  std::unique_ptr<host::KioskWindow> window;
  instance.serve([&window](const std::string& from, const std::vector<std::string>& argv2) {
    host::focus_main_window(window.get(), argv2, from);
  });

  host::WindowOptions options;
  options.context = &context;
  options.server = &server;
  options.data_dir = *data_dir;
  options.automation = automation;
  options.links = &links;
  options.quit = [&loop](int code) { loop.quit(code); };

  struct Ready {
    host::WindowOptions* options;
    std::unique_ptr<host::KioskWindow>* window;
    App* app;
  } ready{&options, &window, &app};
  // The window opens once the loop runs, and the setup hook only after it.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Ready*>(data);
        std::string why;
        *r->window = host::KioskWindow::create(*r->options, why);
        if (!*r->window) fatal("Failed to setup app: " + why);
        setup_hook(*r->app);
        return G_SOURCE_REMOVE;
      },
      &ready, nullptr);

  loop.running = true;
  gtk_main();
  loop.running = false;
  instance.release();
  window.reset();
  (void)updater;
  (void)process;
  return loop.exit_code;
}

}  // namespace kiosk
