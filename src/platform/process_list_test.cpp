#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kiosk::platform {
namespace {

// A child whose argv[0] is a Windows-style image name is found by that name, in
// any letter case, and is gone from the list once it has ended.
TEST(ProcessList, FindsAProcessByItsImageNameUntilItEnds) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sleep", "Kiosk-Probe.exe", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = is_process_running("kiosk-probe.EXE");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(is_process_running("Kiosk-Probe.exe"));
  EXPECT_FALSE(is_process_running("Kiosk-Probe"));
}

}  // namespace
}  // namespace kiosk::platform
