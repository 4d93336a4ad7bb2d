// A stand-in for the kiosk's own process in the single-instance tests: it claims
// the given name exactly as the host does, and as primary obeys hand-overs whose
// first argument is "restart" (through the host's restart path) or "exit".
//
//   instance_helper <name> <folder> [args…]
//
// As primary it creates <folder>/primary-<pid> and removes it when it ends, and
// appends every hand-over to <folder>/activations (folder, then the arguments,
// separated by "|"). INSTANCE_HELPER_PEER_UID names the user it expects at the
// other end instead of its own (to play a start that does not check).

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/process_service.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: instance_helper <name> <folder> [args...]\n";
    return 2;
  }
  const std::vector<std::string> args(argv, argv + argc);
  const std::filesystem::path folder = argv[2];
  const char* peer = std::getenv("INSTANCE_HELPER_PEER_UID");
  kiosk::platform::SingleInstance instance(
      argv[1], peer != nullptr ? static_cast<uid_t>(std::stoul(peer)) : ::getuid());
  switch (instance.acquire(std::filesystem::current_path().string(),
                           std::vector<std::string>(args.begin() + 3, args.end()))) {
    case kiosk::platform::SingleInstance::Role::HandedOff:
      return 0;
    case kiosk::platform::SingleInstance::Role::Failed:
      std::cerr << instance.error() << "\n";
      return 3;
    case kiosk::platform::SingleInstance::Role::Primary:
      break;
  }
  const auto marker = folder / ("primary-" + std::to_string(::getpid()));
  std::ofstream(marker) << "";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int code = 0;
  // Restart with the program's own name and no arguments, as a fresh start.
  kiosk::host::ProcessService process(instance, kiosk::host::ProcessService::current_executable(),
                                      {args[0], args[1], args[2]}, [&](int c) {
                                        code = c;
                                        g_main_loop_quit(loop);
                                      });
  instance.serve([&](const std::string& cwd, const std::vector<std::string>& got) {
    std::ofstream log(folder / "activations", std::ios::app);
    log << cwd;
    for (const auto& a : got) log << "|" << a;
    log << "\n";
    if (!got.empty() && got[0] == "restart") {
      std::string error;
      if (!process.restart(error)) std::cerr << error << "\n";
    } else if (!got.empty() && got[0] == "exit") {
      process.exit(0);
    }
  });
  g_main_loop_run(loop);
  std::filesystem::remove(marker);
  g_main_loop_unref(loop);
  return code;
}
