#pragma once

// Exit and restart of the program, asked for by the front end. A restart gives up
// the single-instance name first, so the new process becomes the one instance;
// then this process ends with code 0.

#include <functional>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace kiosk::host {

class ProcessService {
 public:
  // Starts a program with arguments and the current environment; false with
  // the reason when it could not be started.
  using Spawner = std::function<bool(const std::string& program,
                                     const std::vector<std::string>& argv, std::string& error)>;
  using Quit = std::function<void(int code)>;

  ProcessService(platform::SingleInstance& instance, std::string program,
                 std::vector<std::string> argv, Quit quit, Spawner spawner = posix_spawner());

  void exit(int code) { quit_(code); }

  // False with the reason when the new process could not be started; this
  // process then claims the name again and keeps running.
  bool restart(std::string& error);

  // The path of the running executable, read once at start so that a restart
  // after an update starts the new file.
  static std::string current_executable();
  static Spawner posix_spawner();

 private:
  platform::SingleInstance& instance_;
  std::string program_;
  std::vector<std::string> argv_;
  Quit quit_;
  Spawner spawner_;
};

}  // namespace kiosk::host
