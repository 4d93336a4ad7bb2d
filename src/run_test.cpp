// Fatal start-up errors and exit codes, partly through the real kiosk binary:
// everything up to the window runs without a display, so these need none.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app_config.h"
#include "context_thread.h"
#include "fatal.h"
#include "platform/single_instance.h"

namespace kiosk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Fatal, EndsWithCode101AndSaysWhereOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fatal("failed to set updater auth header"), ::testing::ExitedWithCode(101),
              "failed to set updater auth header \\(at .*run_test.cpp:[0-9]+\\)");
}

TEST(ContextThread, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  const embed::EmbeddedFileTable none;
  const AppContext ctx = build_context_on_own_thread(none, [&](const embed::EmbeddedFileTable& t) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    return build_app_context(t);
  });
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_EQ(ctx.config.identifier, "com.pernavik.kiosk");
}

TEST(ContextThread, FailuresAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const embed::EmbeddedFileTable none;
  EXPECT_EXIT(build_context_on_own_thread(none,
                                          [](const embed::EmbeddedFileTable&) -> AppContext {
                                            throw std::runtime_error("invalid version: x");
                                          }),
              ::testing::ExitedWithCode(101),
              "failed to create the generated context: invalid version: x");
  // A stack no system can give makes the thread impossible to create.
  EXPECT_EXIT(build_context_on_own_thread(none, build_app_context, size_t{1} << 62),
              ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack");
}

struct Result {
  int code = -1;
  std::string err;
};

// Runs the kiosk binary with the given environment changes (an empty value
// unsets the variable) and returns its exit code and standard error.
Result run_kiosk(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const fs::path& scratch) {
  const fs::path err_file = scratch / "stderr.txt";
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      merged.erase(k);
    } else {
      merged[k] = v;
    }
  }
  std::vector<std::string> env_store;
  for (const auto& [k, v] : merged) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store = {std::string(KIOSK_BINARY_DIR) + "/kiosk"};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_store) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Result r;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

class KioskBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() /
               ("kiosk-run-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "data");
    // No display: anything that gets as far as the window toolkit fails there.
    env_ = {{"XDG_DATA_HOME", (scratch_ / "data").string()},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"KIOSK_UPDATE_TOKEN", ""}};
  }
  void TearDown() override { fs::remove_all(scratch_); }
  fs::path scratch_;
  std::map<std::string, std::string> env_;
};

TEST_F(KioskBinary, WithoutADisplayStartUpFailsWith101) {
  const Result r = run_kiosk({}, env_, scratch_);
  EXPECT_EQ(r.code, 101) << r.err;
  EXPECT_NE(r.err.find("failed to run the application: cannot open the display"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_directory(scratch_ / "data" / "com.pernavik.kiosk"));
}

TEST_F(KioskBinary, AnUpdateTokenWithControlCharactersIsFatalAndNeverPrinted) {
  env_["KIOSK_UPDATE_TOKEN"] = "ghp_SECRETpart\nX-Injected: 1";
  Result r = run_kiosk({}, env_, scratch_);
  EXPECT_EQ(r.code, 101) << r.err;
  EXPECT_NE(r.err.find("failed to set updater auth header"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;

  // The same from the token file in the application data folder.
  env_["KIOSK_UPDATE_TOKEN"] = "";
  std::ofstream(scratch_ / "data" / "com.pernavik.kiosk" / "update_token") << "ghp_SECRET\x07x\n";
  r = run_kiosk({}, env_, scratch_);
  EXPECT_EQ(r.code, 101) << r.err;
  EXPECT_NE(r.err.find("failed to set updater auth header"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;
}

// Starts the single-instance helper (as another user through `prefix`, such as
// setpriv, when given) on the name the kiosk derives for the data folder, and
// waits until it holds the name; -1 when it never does.
pid_t start_helper_on_kiosk_name(const fs::path& scratch,
                                 const std::vector<std::string>& prefix = {}) {
  const fs::path data = scratch / "data" / "com.pernavik.kiosk";
  std::vector<std::string> argv_store = prefix;
  argv_store.push_back(std::string(KIOSK_BINARY_DIR) + "/instance_helper");
  argv_store.push_back(platform::SingleInstance::name_for(kIdentifier, data));
  argv_store.push_back(scratch.string());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t primary = fork();
  if (primary == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    for (const auto& e : fs::directory_iterator(scratch))
      if (e.path().filename().string().starts_with("primary-")) return primary;
    std::this_thread::sleep_for(10ms);
  }
  kill(primary, SIGKILL);
  waitpid(primary, nullptr, 0);
  return -1;
}

// A second start hands its folder and arguments to the running kiosk and ends
// with 0 before it needs a display. The running instance here is the helper,
// holding the name the kiosk derives for this data folder.
TEST_F(KioskBinary, ASecondStartHandsOverAndExitsZeroBeforeAnyWindow) {
  const pid_t primary = start_helper_on_kiosk_name(scratch_);
  ASSERT_NE(primary, -1);

  const auto started = std::chrono::steady_clock::now();
  const Result r = run_kiosk({"--order=42", "two words"}, env_, scratch_);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_LT(took, 5s);

  std::string line;
  for (int i = 0; i < 200 && line.empty(); ++i) {
    std::ifstream in(scratch_ / "activations");
    std::getline(in, line);
    if (line.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(line, fs::current_path().string() + "|--order=42|two words");

  kill(primary, SIGTERM);
  waitpid(primary, nullptr, 0);
}

// Another account has put a program on this kiosk's instance name: the start
// neither hands over to it nor exits quietly, it stops with the fatal error.
TEST_F(KioskBinary, AnInstanceOfAnotherUserIsFatal) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run a program as another user";
  fs::permissions(scratch_, fs::perms::all);
  const pid_t primary = start_helper_on_kiosk_name(
      scratch_, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_NE(primary, -1) << "the helper could not run as uid 65534";

  const Result r = run_kiosk({"--order=42"}, env_, scratch_);
  EXPECT_EQ(r.code, 101) << r.err;
  EXPECT_NE(r.err.find("held by a program of another user (uid 65534)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(scratch_ / "activations"));

  kill(primary, SIGTERM);
  waitpid(primary, nullptr, 0);
}

}  // namespace
}  // namespace kiosk
