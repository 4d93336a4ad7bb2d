/*
 * Restarts the program by handing the single-instance name to a freshly spawned process and then
 * asking this one to quit. The order matters: the name is released before the spawn, and the quit
 * callback runs only once the spawn has succeeded.
 */
#include "host/process_service.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

extern char** environ;

namespace kiosk::host {

ProcessService::ProcessService(platform::SingleInstance& instance, std::string program,
                               std::vector<std::string> argv, Quit quit, Spawner spawner)
    : instance_(instance),
      program_(std::move(program)),
      argv_(std::move(argv)),
      quit_(std::move(quit)),
      spawner_(std::move(spawner)) {}

bool ProcessService::restart(std::string& error) {
  instance_.release();
  if (!spawner_(program_, argv_, error)) {
    // The name was free during the failed spawn, so another process may hold it by now. Only a
    // regained primary role resumes service; otherwise the reason is appended to the spawner's
    // error.
    if (instance_.acquire(".", {}) == platform::SingleInstance::Role::Primary) {
      instance_.resume();
    } else {
      error += "; the single-instance name could not be claimed again";
    }
    return false;
  }
  quit_(0);
  return true;
}

std::string ProcessService::current_executable() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

ProcessService::Spawner ProcessService::posix_spawner() {
  return [](const std::string& program, const std::vector<std::string>& argv, std::string& error) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
    // posix_spawn returns the error number itself, so strerror takes rc and not errno.
    if (rc != 0) {
      error = "cannot start " + program + ": " + std::strerror(rc);
      return false;
    }
    return true;
  };
}

}  // namespace kiosk::host
