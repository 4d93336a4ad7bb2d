/*
 * Tests the hand-over between starts in two ways: inside one process, against a primary whose main
 * loop has its own thread, and across processes, with the program instance_helper. The helper's
 * primaries are recognised by files named "primary-" and a pid in a shared folder. Tests that bind
 * a socket take a fresh name from unique_name(), so they do not meet each other or a running
 * kiosk. Since threads and processes finish in no fixed order, results are polled up to a time
 * limit.
 */
#include "platform/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

extern char** environ;

namespace kiosk::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pid separates test processes running side by side, the clock the calls within one.
std::string unique_name() {
  return "kiosk-test-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Returns the child's pid, or -1 if it did not start. argv[0] must be a path, as posix_spawn()
// does not search PATH. The caller reaps the child with wait_exit().
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) env_store.emplace_back(*e);
  for (const auto& e : extra_env) env_store.push_back(e);
  // Filled only once env_store is complete; a string added later could move the ones these
  // pointers refer to.
  std::vector<char*> env;
  for (auto& s : env_store) env.push_back(s.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, a.data(), env.data()) != 0) return -1;
  return pid;
}

// Gives the exit code, or 128 plus the signal number, so 137 for SIGKILL. A child still running at
// the limit is killed and reaped, and the answer is -1. Works once per child, because the pid is
// gone after it is reaped.
int wait_exit(pid_t pid, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::vector<fs::path> primaries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("primary-")) out.push_back(e.path());
  }
  return out;
}

// Calls cond on the caller's thread, possibly many times, so it must be repeatable.
bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return cond();
}

// A primary serving hand-overs on a main loop of its own thread.
class Primary {
 public:
  // A peer_uid other than the real one makes this primary turn away starts of the very user
  // running the test.
  explicit Primary(const std::string& name, uid_t peer_uid = ::getuid())
      : instance_(name, peer_uid) {}
  bool start() {
    // Done on the caller's thread, so the name is held when start() returns. A second start may
    // connect before the loop runs; it waits in the backlog.
    if (instance_.acquire("/", {}) != SingleInstance::Role::Primary) return false;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      // Must come before serve(), which takes its context from the thread's default.
      g_main_context_push_thread_default(context_);
      instance_.serve([this](const std::string& cwd, const std::vector<std::string>& args) {
        std::lock_guard<std::mutex> lock(mutex_);
        cwd_ = cwd;
        args_ = args;
        ++activations_;
      });
      g_main_loop_run(loop_);
      // Released on the loop's own thread, after the loop has ended, so no callback can be using
      // the clients.
      instance_.release();
      g_main_context_pop_thread_default(context_);
    });
    return true;
  }
  ~Primary() {
    // Null when start() failed; then there is no thread to join.
    if (loop_ != nullptr) {
      // The quit is queued on the loop's context. Called directly, it could come before
      // g_main_loop_run() and be lost, and join() would wait forever.
      g_main_context_invoke(
          context_,
          [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop_);
      thread_.join();
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
    }
  }
  int activations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return activations_;
  }
  std::pair<std::string, std::vector<std::string>> last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {cwd_, args_};
  }

 private:
  SingleInstance instance_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // Guards the three fields below, written on the loop's thread and read on the test's.
  std::mutex mutex_;
  int activations_ = 0;
  std::string cwd_;
  std::vector<std::string> args_;
};

TEST(SingleInstance, ASecondStartHandsItsFolderAndArgumentsToTheFirst) {
  const std::string name = unique_name();
  Primary first(name);
  ASSERT_TRUE(first.start());

  SingleInstance second(name);
  // The space and the empty last argument show that the parts are split at NULs alone and that
  // empty ones survive.
  EXPECT_EQ(second.acquire("/some/where", {"--order=42", "arg with space", ""}),
            SingleInstance::Role::HandedOff);
  EXPECT_FALSE(second.holds());
  // The answer is sent before the activation runs, so HandedOff does not mean that the count has
  // already gone up.
  ASSERT_TRUE(wait_for([&] { return first.activations() == 1; }));
  const auto [cwd, args] = first.last();
  EXPECT_EQ(cwd, "/some/where");
  EXPECT_EQ(args, (std::vector<std::string>{"--order=42", "arg with space", ""}));
}

TEST(SingleInstance, TheNameIsFreeAgainOnceThePrimaryHasGone) {
  const std::string name = unique_name();
  {
    // The end of this scope runs the destructor, which closes the socket and so frees the name.
    SingleInstance a(name);
    ASSERT_EQ(a.acquire("/", {}), SingleInstance::Role::Primary);
  }
  SingleInstance b(name);
  EXPECT_EQ(b.acquire("/", {}), SingleInstance::Role::Primary);
}

// A holder killed while a write to disk held it still has the name when the
// next start connects, and closes that connection unanswered as it ends.
TEST(SingleInstance, AStartWhoseHolderEndsDuringTheHandOverBecomesThePrimary) {
  const std::string name = unique_name();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Builds by hand the address that acquire() computes: a leading NUL, then the name, with a
  // length that stops at its last byte.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  std::thread ending([holder] {
    const int start = ::accept(holder, nullptr, nullptr);
    // Room for the length prefix only, so the body can be left unread. The start may then see a
    // reset or a broken pipe instead of a plain end of stream, and acquire() tries again after
    // each of them. The listening socket is closed first, so the name is free by the time the
    // connection ends.
    char some[4];
    (void)!::read(start, some, sizeof some);
    ::close(holder);
    ::close(start);
  });

  SingleInstance next(name);
  EXPECT_EQ(next.acquire("/", {"--x"}), SingleInstance::Role::Primary) << next.error();
  EXPECT_TRUE(next.holds());
  ending.join();
}

TEST(SingleInstance, TheNameDependsOnTheDataFolder) {
  EXPECT_EQ(SingleInstance::name_for("com.pernavik.kiosk", "/a/b"),
            SingleInstance::name_for("com.pernavik.kiosk", "/a/./b"));
  EXPECT_NE(SingleInstance::name_for("com.pernavik.kiosk", "/a/b"),
            SingleInstance::name_for("com.pernavik.kiosk", "/a/c"));
  EXPECT_TRUE(SingleInstance::name_for("com.pernavik.kiosk", "/a/b")
                  .starts_with("com.pernavik.kiosk-" + std::to_string(::getuid()) + "-"));
}

// Both sides check the user at the other end. Played here with the user each
// side expects; the test below runs a real second account.
TEST(SingleInstance, NeitherSideDealsWithAnotherUsersProgram) {
  // Need not be an existing account, since the number is only compared.
  const uid_t other = ::getuid() + 1;
  const std::string name = unique_name();
  Primary mine(name);
  ASSERT_TRUE(mine.start());
  // Expects another user but meets a holder with the real uid, so acquire() stops before it sends
  // anything.
  SingleInstance start_of_other(name, other);
  EXPECT_EQ(start_of_other.acquire("/", {"x"}), SingleInstance::Role::Failed);
  EXPECT_EQ(start_of_other.error(),
            "the kiosk's instance name is held by a program of another user (uid " +
                std::to_string(::getuid()) + "), not by a kiosk of this user; this start stops");

  const std::string picky_name = unique_name();
  Primary picky(picky_name, other);
  ASSERT_TRUE(picky.start());
  SingleInstance start(picky_name);
  // The primary closes each connection unanswered, so all five tries are used, with a 50 ms pause
  // after each: at least 250 ms.
  EXPECT_EQ(start.acquire("/", {"y"}), SingleInstance::Role::Failed);
  EXPECT_EQ(start.error(), "the running instance did not acknowledge the hand-over");
  // An unwanted activation would arrive on another thread; this gives it time to show in the
  // counts.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(mine.activations(), 0);
  EXPECT_EQ(picky.activations(), 0);
}

TEST(SingleInstance, AStartOfAnotherUserCannotHandOverEvenWithoutItsOwnCheck) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run a program as another user";
  const std::string name = unique_name();
  Primary mine(name);
  ASSERT_TRUE(mine.start());
  const std::string helper = std::string(KIOSK_BINARY_DIR) + "/instance_helper";
  const fs::path dir = fs::temp_directory_path() / name;
  fs::create_directories(dir);
  // Lets uid 65534 write here too, so that folder rights are not what stops the helper.
  fs::permissions(dir, fs::perms::all);
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups",   helper,          name,
                                              dir.string(),       "exit"};
  // Its own check refuses this user's kiosk; told to expect it, it is refused
  // by the kiosk instead. Either way it ends with its failure code 3.
  EXPECT_EQ(wait_exit(spawn(as_nobody)), 3);
  EXPECT_EQ(wait_exit(spawn(as_nobody, {"INSTANCE_HELPER_PEER_UID=" + std::to_string(::getuid())})),
            3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(mine.activations(), 0);
  fs::remove_all(dir);
}

// Simultaneous cold starts: exactly one becomes primary, every other hands over.
TEST(SingleInstance, OfManySimultaneousStartsExactlyOneIsPrimary) {
  const std::string name = unique_name();
  const fs::path dir = fs::temp_directory_path() / name;
  fs::create_directories(dir);
  const std::string helper = std::string(KIOSK_BINARY_DIR) + "/instance_helper";
  std::vector<pid_t> pids;
  for (int i = 0; i < 6; ++i) pids.push_back(spawn({helper, name, dir.string()}));
  ASSERT_TRUE(wait_for([&] { return primaries(dir).size() == 1; }));
  // Drops the 8 characters of "primary-": "primary-1234" gives 1234.
  const pid_t primary = std::stoi(primaries(dir)[0].filename().string().substr(8));
  int handed_off = 0;
  for (pid_t p : pids) {
    // The primary is skipped because it keeps running; wait_exit() would kill it at the limit.
    if (p != primary && wait_exit(p) == 0) ++handed_off;
  }
  EXPECT_EQ(handed_off, 5);
  // This start hands over "exit" and ends with 0 itself; the primary then ends, which the next
  // line waits for.
  EXPECT_EQ(wait_exit(spawn({helper, name, dir.string(), "exit"})), 0);
  EXPECT_EQ(wait_exit(primary), 0);
  EXPECT_TRUE(primaries(dir).empty());
  fs::remove_all(dir);
}

// A restart gives the name up before it starts the new process, which becomes
// the one primary; a later start hands over to it.
TEST(SingleInstance, AfterARestartExactlyOneInstanceRuns) {
  const std::string name = unique_name();
  const fs::path dir = fs::temp_directory_path() / name;
  fs::create_directories(dir);
  const std::string helper = std::string(KIOSK_BINARY_DIR) + "/instance_helper";

  const pid_t first = spawn({helper, name, dir.string()});
  ASSERT_TRUE(wait_for([&] { return primaries(dir).size() == 1; }));
  const fs::path first_marker = primaries(dir)[0];

  EXPECT_EQ(wait_exit(spawn({helper, name, dir.string(), "restart"})), 0);
  EXPECT_EQ(wait_exit(first), 0);
  // The test has no pid for the new process, so its marker is the only sign of it. Comparing with
  // the first marker rules out a leftover of the old primary.
  ASSERT_TRUE(wait_for([&] {
    const auto p = primaries(dir);
    return p.size() == 1 && p[0] != first_marker;
  }));

  EXPECT_EQ(wait_exit(spawn({helper, name, dir.string()})), 0);  // handed over
  EXPECT_EQ(primaries(dir).size(), 1u);
  EXPECT_EQ(wait_exit(spawn({helper, name, dir.string(), "exit"})), 0);
  // Polled for the same reason: this primary cannot be waited for by pid.
  EXPECT_TRUE(wait_for([&] { return primaries(dir).empty(); }));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kiosk::platform
