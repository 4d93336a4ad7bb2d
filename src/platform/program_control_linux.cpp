#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process_list.h"
#include "platform/program_control.h"

extern char** environ;

namespace kiosk::platform {
namespace {

std::string os_error(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

// A forced kill is not instant: the kernel still has to tear the process down
// and its parent to reap it. Stopping answers only once the image is gone.
constexpr auto kStopWait = std::chrono::seconds(3);

class LinuxProgramControl final : public ProgramControl {
 public:
  bool is_running(std::string_view image) override { return is_process_running(image); }

  bool exists(const std::filesystem::path& path) override {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(st);
  }

  StartReport start_detached(const std::filesystem::path& program) override {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Its own session, so that the kiosk's terminal and process group signals
    // never reach it; no descriptor of the kiosk leaks into it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string folder = program.parent_path().string();
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::string path = program.string();
    std::vector<char*> argv{path.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return StartReport{false, 0, os_error(rc)};

    // The program runs on by itself; a thread reaps it when it ends so that no
    // zombie stays behind under its image name's slot in the process table.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return StartReport{true, pid, {}};
  }

  StopReport stop_image(std::string_view image) override {
    StopReport report;
    std::vector<int> signalled;
    for (int pid : find_processes(image)) {
      if (kill(pid, SIGKILL) == 0) {
        signalled.push_back(pid);
        continue;
      }
      int err = errno;
      if (err == ESRCH) continue;  // ended by itself meanwhile
      if (err == EPERM)
        report.status = StopStatus::PermissionDenied;
      else if (report.status == StopStatus::Stopped)
        report.status = StopStatus::Failed;
      append(report.detail, fmt::format("pid {}: {}", pid, os_error(err)));
    }

    auto deadline = std::chrono::steady_clock::now() + kStopWait;
    std::vector<int> left = signalled;
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      auto now_running = find_processes(image);
      std::erase_if(left, [&](int pid) {
        return std::find(now_running.begin(), now_running.end(), pid) == now_running.end();
      });
    }
    for (int pid : left) {
      if (report.status == StopStatus::Stopped) report.status = StopStatus::Failed;
      append(report.detail, fmt::format("pid {}: still running after the kill", pid));
    }
    report.exit_code = report.status == StopStatus::Stopped ? 0 : 1;
    return report;
  }

 private:
  static void append(std::string& text, const std::string& clause) {
    if (!text.empty()) text += "; ";
    text += clause;
  }
};

}  // namespace

ProgramControl& system_program_control() {
  static LinuxProgramControl control;
  return control;
}

}  // namespace kiosk::platform
