/*
 * Exercises starting, stopping and checking the payment programs in two ways. Two tests touch the
 * real machine: one walks a throwaway launcher through missing, started, already running, stopped
 * and idle, and one runs the check command over launchers put in place by the install script.
 * Outcomes that cannot be had on demand come from FakeControl, whose preset answers feed the same
 * start, stop and check functions. Messages are compared whole, so a change of wording in the code
 * must be made here too. The folder tests set and clear KIOSK_KICC_DIR, which is shared by the
 * whole test process.
 */
#include "bridge/kicc_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/process_list.h"

namespace kiosk::bridge {
namespace {

namespace fs = std::filesystem;

// Finds the row by name and calls its body directly with an empty argument object. The checks are
// EXPECTs because gtest's ASSERT macros need a function that returns void; an unknown name records
// a failure and yields null.
OrderedJson run_command(std::string_view name, App& app) {
  for (const auto& row : command_table()) {
    if (row.name != name) continue;
    EXPECT_EQ(row.runs, Runs::InPlace) << name;
    OrderedJson none = OrderedJson::object();
    Outcome out = row.body(Args(none), app);
    EXPECT_TRUE(out.ok) << name << ": " << out.error;
    return out.value;
  }
  ADD_FAILURE() << "no row " << name;
  return nullptr;
}

// Polls up to 250 times with 20 ms between looks, so it gives up after about five seconds.
// Starting a program only requests it, and the process may take a moment to appear under its image
// name.
bool wait_running(std::string_view image, bool running) {
  for (int i = 0; i < 250; ++i) {
    if (platform::is_process_running(image) == running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct TempFolder {
  fs::path path;
  TempFolder() {
    // mkdtemp overwrites the six X's in place, so it needs a writable, named buffer rather than a
    // temporary or a literal.
    std::string tmpl = (fs::temp_directory_path() / "kicc-test-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempFolder() { fs::remove_all(path); }
};

void write_launcher(const fs::path& path, const std::string& image) {
  fs::create_directories(path.parent_path());
  // exec replaces the shell with sleep in the same process, and -a gives it the image name as its
  // argv[0]. It then stays up until it is killed. The stream is a temporary, so the script is
  // flushed and closed before anyone runs it.
  std::ofstream(path) << "#!/usr/bin/env bash\nexec -a " << image << " sleep infinity\n";
  // A file made by ofstream has no execute permission, and without it the launcher could not be
  // started.
  fs::permissions(path, fs::perms::owner_all);
}

// Image names are global to the machine, and a kiosk running on it starts the
// real names by itself. The life of a launcher is therefore walked with a
// program of its own name, made the way sims/kicc makes the three.
TEST(KiccProcess, LauncherStartsRunsAndStopsForReal) {
  TempFolder data;
  // The pid keeps two test runs on one machine from seeing each other's process. KiccProgram holds
  // only views, so this string must outlive `program`.
  std::string image = "KiccTest" + std::to_string(getpid()) + ".exe";
  KiccProgram program{"test", image, "Test", "TEST", "작업관리자에서 수동 종료해주세요."};
  fs::path path = kicc_install_path(data.path, program);
  write_launcher(path, image);
  auto& control = platform::system_program_control();

  // The missing file has to be tried before the real start: once the image runs, the answer is
  // already_running whatever the path.
  auto missing = start_kicc_process(control, image, data.path / "Absent" / image);
  EXPECT_TRUE(missing.executable_missing);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.message,
            image + " 미설치 — " + (data.path / "Absent" / image).string() + " 경로에 파일 없음.");

  auto started = start_kicc_process(control, image, path);
  EXPECT_TRUE(started.started);
  EXPECT_FALSE(started.already_running || started.executable_missing);
  EXPECT_EQ(started.message, image + " 실행 요청 완료.");
  // An ASSERT, since every later step relies on a live process.
  ASSERT_TRUE(wait_running(image, true));

  auto again = start_kicc_process(control, image, path);
  EXPECT_TRUE(again.already_running);
  EXPECT_FALSE(again.started);
  EXPECT_EQ(again.message, image + " 가 이미 실행 중입니다.");

  auto killed = kill_kicc_process(control, program);
  // ordered_json compares members in sequence, so this pins the order of the keys as well as their
  // values.
  EXPECT_EQ(to_json(killed),
            (nlohmann::ordered_json{
                {"outcome", "ok"}, {"was_running", true}, {"message", "TEST 종료 완료."}}));
  // Looked at once, without polling: the stop must not report success until the process is really
  // gone.
  EXPECT_FALSE(platform::is_process_running(image));

  // Stopping a program that is not running counts as "ok"; only was_running and the message tell
  // it from a real stop.
  auto idle = kill_kicc_process(control, program);
  EXPECT_EQ(to_json(idle),
            (nlohmann::ordered_json{{"outcome", "ok"},
                                    {"was_running", false},
                                    {"message", "TEST 미실행 — 정리할 항목 없음."}}));
}

// The rows over the launchers sims/kicc installs. Whether the three run
// depends on the machine; what is installed does not.
TEST(KiccProcess, CheckRowReportsTheInstalledLaunchers) {
  TempFolder data;
  // Named differently from the default "kicc", so the folder check below passes only if the
  // environment variable is honoured.
  fs::path folder = data.path / "programs";
  ASSERT_EQ(setenv("KIOSK_KICC_DIR", folder.c_str(), 1), 0);
  App app(data.path, nullptr);
  ASSERT_EQ(kicc_program_folder(app), folder);
  std::string install =
      std::string("bash ") + KIOSK_SOURCE_DIR + "/sims/kicc/install.sh " + folder.string();
  ASSERT_EQ(std::system(install.c_str()), 0);
  // Taking one launcher away shows that `installed` is judged for each program by itself.
  fs::remove(kicc_install_path(folder, kEzComm));

  OrderedJson status = run_command("kicc_check_processes", app);
  EXPECT_EQ(status["ezcardca"]["installed"], true);
  EXPECT_EQ(status["ezmsr"]["installed"], true);
  EXPECT_EQ(status["ezcomm"]["installed"], false);
  for (const char* key : {"ezcardca", "ezmsr", "ezcomm"})
    EXPECT_TRUE(status[key]["running"].is_boolean()) << key;
  EXPECT_EQ(status["platform_supported"], true);
}

TEST(KiccProcess, ProgramFolderDefaultsToTheDataFolder) {
  // Another test in this process may have left the variable set, and it would win over the
  // default.
  ASSERT_EQ(unsetenv("KIOSK_KICC_DIR"), 0);
  App app("/data/kiosk", nullptr);
  EXPECT_EQ(kicc_program_folder(app), fs::path("/data/kiosk/kicc"));
  EXPECT_EQ(kicc_install_path(kicc_program_folder(app), kEzCardCa),
            fs::path("/data/kiosk/kicc/EasyCardK/EasyCard.exe"));
}

// Outcomes this machine does not produce on demand.
class FakeControl : public platform::ProgramControl {
 public:
  // std::less<> lets find take a string_view without building a std::string. An image that is not
  // in the map counts as not running.
  std::map<std::string, bool, std::less<>> running;
  // One answer for every path; the path asked about is ignored.
  bool path_exists = true;
  platform::StartReport start{true, 42, {}};
  platform::StopReport stop;
  // Counting the calls lets a test prove that no launch was attempted.
  int starts = 0, stops = 0;

  bool is_running(std::string_view image) override {
    auto it = running.find(image);
    return it != running.end() && it->second;
  }
  bool exists(const fs::path&) override { return path_exists; }
  platform::StartReport start_detached(const fs::path&) override {
    ++starts;
    return start;
  }
  platform::StopReport stop_image(std::string_view) override {
    ++stops;
    return stop;
  }
};

TEST(KiccProcess, StartOutcomes) {
  FakeControl fake;
  // With the image running and its file missing at once, running must win and nothing may be
  // launched.
  fake.running["EasyCard.exe"] = true;
  fake.path_exists = false;
  auto running = start_kicc_process(fake, "EasyCard.exe", "/nowhere/EasyCard.exe");
  EXPECT_TRUE(running.already_running);
  EXPECT_FALSE(running.executable_missing);
  EXPECT_EQ(running.message, "EasyCard.exe 가 이미 실행 중입니다.");
  EXPECT_EQ(fake.starts, 0);

  fake.path_exists = true;
  fake.start = platform::StartReport{false, 0, "Permission denied (os error 13)"};
  // EzMSR.exe is not in the running map and its file now exists, so the call gets as far as the
  // launch, which fails.
  auto failed = start_kicc_process(fake, "EzMSR.exe", "/k/EzMSR2/EzMSR.exe");
  // A failed launch has no flag of its own: all three stay false and the message alone carries the
  // reason.
  EXPECT_FALSE(failed.started || failed.already_running || failed.executable_missing);
  EXPECT_EQ(failed.message, "EzMSR.exe 실행 실패: Permission denied (os error 13)");
}

TEST(KiccProcess, StopOutcomes) {
  struct Case {
    const KiccProgram* program;
    platform::StopReport stop;
    const char* outcome;
    const char* message;
  };
  // A refused stop shows the program's own advice and leaves out the exit code and error text. Any
  // other failure shows both, so code 128 appears as "exit=Some(128)" followed by the detail.
  const Case cases[] = {
      {&kEzCardCa, {platform::StopStatus::Stopped, 0, ""}, "ok", "EzCardCA 종료 완료."},
      {&kEzCardCa,
       {platform::StopStatus::PermissionDenied, 1, "pid 7: Operation not permitted (os error 1)"},
       "permission_denied",
       "EzCardCA 종료 실패 (권한 거부). 작업관리자에서 EasyCard.exe 를 수동 종료해주세요."},
      {&kEzMsr,
       {platform::StopStatus::PermissionDenied, 1, ""},
       "permission_denied",
       "EZMSR 종료 실패 (권한 거부). 작업관리자에서 수동 종료해주세요."},
      {&kEzCardCa,
       {platform::StopStatus::Failed, 128, "pid 9: still running after the kill"},
       "failed",
       "EzCardCA 종료 실패. exit=Some(128) pid 9: still running after the kill"},
  };
  for (const auto& c : cases) {
    FakeControl fake;
    // Without this the stop would end early with the "not running" answer and never reach the
    // preset report.
    fake.running[std::string(c.program->image)] = true;
    fake.stop = c.stop;
    auto json = to_json(kill_kicc_process(fake, *c.program));
    EXPECT_EQ(json["outcome"], c.outcome) << c.message;
    EXPECT_EQ(json["was_running"], true) << c.message;
    EXPECT_EQ(json["message"], c.message);
  }
}

TEST(KiccProcess, StatusHasEveryKeyWhenNothingExists) {
  FakeControl fake;
  fake.path_exists = false;
  auto json = to_json(check_kicc_processes(fake, "/none"));
  // Comparing the dumped text fixes the key order and shows that absent programs still get their
  // entries.
  EXPECT_EQ(json.dump(),
            R"({"ezcardca":{"running":false,"installed":false},)"
            R"("ezmsr":{"running":false,"installed":false},)"
            R"("ezcomm":{"running":false,"installed":false},"platform_supported":true})");
}

}  // namespace
}  // namespace kiosk::bridge
