// kiosk-commands: the kiosk's command dispatcher without a window.
//
// Reads one JSON object per line on standard input:
//   {"cmd": NAME, "args": {...}, "id": ANY}     invoke a command ("id" is echoed)
//   {"emit": EVENT, "payload": ANY}             send an event as the native side would
// and writes one JSON object per line on standard output:
//   {"id": ..., "cmd": NAME, "ok": true, "value": ...}
//   {"id": ..., "cmd": NAME, "ok": false, "error": TEXT}
//   {"event": EVENT, "listeners": [IDS], "payload": ...}
// A command's "caller" may be given as {"mainFrame", "window", "uri"} to play a
// page other than the kiosk's own. At the end of input the runner waits for the
// outstanding replies and exits 0; "plugin:process|exit" ends it with its code.

#include <glib.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "app.h"
#include "app_config.h"
#include "bridge/dispatcher.h"
#include "bridge/repeated_keys.h"
#include "host/framework_host.h"
#include "platform/app_data.h"

namespace kiosk {
namespace {

using bridge::Caller;
using bridge::Outcome;

void write_line(const OrderedJson& line) {
  std::string text = line.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void post_to_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct Runner {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int exit_code = 0;
  bool input_ended = false;
  int outstanding = 0;
  bool stopped = false;  // nothing more is read or written once the run ends

  ~Runner() { g_main_loop_unref(loop); }

  void finish(int code) {
    if (stopped) return;
    stopped = true;
    exit_code = code;
    g_main_loop_quit(loop);
  }
  void maybe_done() {
    if (input_ended && outstanding == 0) finish(0);
  }
};

// The framework commands that make sense without a window (identity, paths,
// resources, exit) are answered as the host answers them; the others are refused.
class HeadlessHost : public bridge::FrameworkHost {
 public:
  HeadlessHost(Runner& runner, const AppContext& context, const std::filesystem::path& data_dir)
      : runner_(runner),
        answers_(context, data_dir,
                 host::ExitAndRestart{[&runner](int code) { runner.finish(code); },
                                      [](std::string& error) {
                                        error = "not available in the window-less command runner";
                                        return false;
                                      }},
                 links_, resources_) {}

  void framework_command(const std::string& key, const OrderedJson& args, const Caller& caller,
                         bridge::Reply reply) override {
    for (const char* group :
         {"plugin:app|", "plugin:path|", "plugin:process|", "plugin:resources|"})
      if (key.rfind(group, 0) == 0) return answers_.framework_command(key, args, caller, reply);
    reply(Outcome::reject(key + " is not available in the window-less command runner"));
  }

  void deliver_event(const std::string& event, const std::vector<uint32_t>& ids,
                     const OrderedJson& payload) override {
    if (!runner_.stopped) write_line({{"event", event}, {"listeners", ids}, {"payload", payload}});
  }

 private:
  Runner& runner_;
  host::Links links_;  // never used: links are not opened without a desktop
  host::ResourceTable resources_;
  host::FrameworkAnswers answers_;
};

std::optional<Caller> read_caller(const OrderedJson& line, std::string& error) {
  auto it = line.find("caller");
  if (it == line.end()) return Caller{true, "main", "kiosk://app/index.html"};
  const OrderedJson& c = *it;
  if (!c.is_object() || !c.value("mainFrame", OrderedJson()).is_boolean() ||
      !c.value("window", OrderedJson()).is_string() || !c.value("uri", OrderedJson()).is_string()) {
    error = "\"caller\" needs \"mainFrame\" (boolean), \"window\" and \"uri\" (texts)";
    return std::nullopt;
  }
  return Caller{c["mainFrame"].get<bool>(), c["window"].get<std::string>(),
                c["uri"].get<std::string>()};
}

void handle_line(Runner& runner, bridge::Dispatcher& dispatcher, const std::string& text) {
  if (runner.stopped) return;
  if (text.find_first_not_of(" \t\r") == std::string::npos) return;
  OrderedJson line = OrderedJson::parse(text, nullptr, false);
  if (line.is_discarded() || !line.is_object()) {
    write_line({{"ok", false}, {"error", "input is not a JSON object: " + text}});
    return;
  }
  OrderedJson id = line.value("id", OrderedJson());
  if (auto emit = line.find("emit"); emit != line.end()) {
    if (!emit->is_string()) {
      write_line({{"id", id}, {"ok", false}, {"error", "\"emit\" needs an event name"}});
      return;
    }
    dispatcher.emit(emit->get<std::string>(), line.value("payload", OrderedJson()));
    return;
  }
  auto cmd = line.find("cmd");
  if (cmd == line.end() || !cmd->is_string()) {
    write_line({{"id", id}, {"ok", false}, {"error", "input needs a \"cmd\" text"}});
    return;
  }
  std::string error;
  std::optional<Caller> caller = read_caller(line, error);
  if (!caller) {
    write_line({{"id", id}, {"cmd", *cmd}, {"ok", false}, {"error", error}});
    return;
  }
  std::string name = cmd->get<std::string>();
  ++runner.outstanding;
  dispatcher.invoke(
      name, line.value("args", OrderedJson::object()), *caller,
      [&runner, id, name](const Outcome& o) {
        if (runner.stopped) return;
        if (o.ok)
          write_line({{"id", id}, {"cmd", name}, {"ok", true}, {"value", o.value}});
        else
          write_line({{"id", id}, {"cmd", name}, {"ok", false}, {"error", o.error}});
        --runner.outstanding;
        runner.maybe_done();
      },
      bridge::repeated_keys_under(bridge::repeated_keys(text), "/args"));
}

int usage(std::FILE* to) {
  std::fputs(
      "usage: kiosk-commands [--data-dir DIR]\n"
      "Runs the kiosk's commands from JSON lines on standard input; see the source for the "
      "line format. Without --data-dir the kiosk's own application data folder is used.\n",
      to);
  return to == stdout ? 0 : 2;
}

int run(int argc, char** argv) {
  std::optional<std::string> data_dir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return usage(stdout);
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg.rfind("--data-dir=", 0) == 0) {
      data_dir = arg.substr(11);
    } else {
      std::fprintf(stderr, "kiosk-commands: unknown option %s\n", arg.c_str());
      return usage(stderr);
    }
  }
  if (!data_dir) {
    auto own = platform::application_data_dir(kIdentifier);
    if (!own) {
      std::fputs("kiosk-commands: neither XDG_DATA_HOME nor HOME is set; give --data-dir\n",
                 stderr);
      return 2;
    }
    data_dir = own->string();
  }
  std::string error;
  if (data_dir->empty() || !platform::ensure_private_dir(*data_dir, error)) {
    std::fprintf(stderr, "kiosk-commands: cannot use the data folder %s: %s\n", data_dir->c_str(),
                 error.c_str());
    return 2;
  }
  // The identity the page reads; the packed files play no part here.
  const AppContext context = build_app_context(embed::EmbeddedFileTable{});

  Runner runner;
  HeadlessHost host(runner, context, *data_dir);
  bridge::Dispatcher* dispatcher_ptr = nullptr;
  App app(*data_dir, [&dispatcher_ptr](std::string_view event, const OrderedJson& payload) {
    if (dispatcher_ptr != nullptr) dispatcher_ptr->emit(event, payload);
  });
  bridge::Dispatcher dispatcher(app, post_to_main, &host);
  dispatcher_ptr = &dispatcher;

  // Standard input is read on its own thread; every line is handled on the main
  // loop. The main thread owns the loop's context from here on: a context that
  // nobody owns makes g_main_context_invoke run the line at once on the reader
  // thread, and an exit handled there, before the loop runs, would be lost.
  g_main_context_acquire(nullptr);
  std::thread reader([&] {
    std::string text;
    while (std::getline(std::cin, text))
      post_to_main([&runner, &dispatcher, text] { handle_line(runner, dispatcher, text); });
    post_to_main([&runner] {
      runner.input_ended = true;
      runner.maybe_done();
    });
  });
  reader.detach();  // may still be blocked on input when an exit command ends the run

  g_main_loop_run(runner.loop);
  std::fflush(stdout);
  // Running tasks are not awaited: they would answer a runner that has stopped.
  std::_Exit(runner.exit_code);
}

}  // namespace
}  // namespace kiosk

int main(int argc, char** argv) { return kiosk::run(argc, argv); }
