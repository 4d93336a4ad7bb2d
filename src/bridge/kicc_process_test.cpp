#include "bridge/kicc_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/process_list.h"

namespace kiosk::bridge {
namespace {

namespace fs = std::filesystem;

Json run_command(std::string_view name, App& app) {
  for (const auto& row : command_table()) {
    if (row.name != name) continue;
    EXPECT_EQ(row.runs, Runs::InPlace) << name;
    Json none = Json::object();
    Outcome out = row.body(Args(none), app);
    EXPECT_TRUE(out.ok) << name << ": " << out.error;
    return out.value;
  }
  ADD_FAILURE() << "no row " << name;
  return nullptr;
}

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
    std::string tmpl = (fs::temp_directory_path() / "kicc-test-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempFolder() { fs::remove_all(path); }
};

// Image names are global to the machine: every copy of this test, from any
// build tree on it, takes this one lock so that none stops another's program.
struct MachineWideLock {
  int fd;
  MachineWideLock() {
    auto path = fs::temp_directory_path() / "kiosk-kicc-launcher-test.lock";
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~MachineWideLock() {
    if (fd >= 0) ::close(fd);
  }
};

// One test walks the whole life of the launchers, for the same reason.
TEST(KiccProcess, LaunchersStartStopAndCheckForReal) {
  MachineWideLock lock;
  ASSERT_GE(lock.fd, 0);
  TempFolder data;
  fs::path folder = data.path / "programs";
  ASSERT_EQ(setenv("KIOSK_KICC_DIR", folder.c_str(), 1), 0);
  App app(data.path, nullptr);
  ASSERT_EQ(kicc_program_folder(app), folder);
  std::string install =
      std::string("bash ") + KIOSK_SOURCE_DIR + "/sims/kicc/install.sh " + folder.string();
  ASSERT_EQ(std::system(install.c_str()), 0);
  fs::remove(kicc_install_path(folder, kEzComm));

  // A run of this test that was cut short may have left its program behind.
  platform::system_process_control().stop_image("EzMSR.exe");
  ASSERT_TRUE(wait_running("EzMSR.exe", false));

  Json status = run_command("kicc_check_processes", app);
  EXPECT_EQ(status["ezmsr"], (Json{{"running", false}, {"installed", true}}));
  EXPECT_EQ(status["ezcomm"]["installed"], false);
  EXPECT_EQ(status["ezcardca"]["installed"], true);
  EXPECT_EQ(status["platform_supported"], true);

  Json started = run_command("kicc_start_ezmsr", app);
  EXPECT_EQ(started, (Json{{"started", true},
                           {"already_running", false},
                           {"executable_missing", false},
                           {"message", "EzMSR.exe 실행 요청 완료."}}));
  ASSERT_TRUE(wait_running("EzMSR.exe", true));

  Json again = run_command("kicc_start_ezmsr", app);
  EXPECT_EQ(again["already_running"], true);
  EXPECT_EQ(again["started"], false);
  EXPECT_EQ(again["message"], "EzMSR.exe 가 이미 실행 중입니다.");
  EXPECT_EQ(run_command("kicc_check_processes", app)["ezmsr"]["running"], true);

  Json missing = run_command("kicc_start_ezcomm", app);
  EXPECT_EQ(missing["executable_missing"], true);
  EXPECT_EQ(missing["started"], false);
  EXPECT_EQ(
      missing["message"],
      "EzComm.exe 미설치 — " + kicc_install_path(folder, kEzComm).string() + " 경로에 파일 없음.");

  Json killed = run_command("kicc_kill_ezmsr", app);
  EXPECT_EQ(killed,
            (Json{{"outcome", "ok"}, {"was_running", true}, {"message", "EZMSR 종료 완료."}}));
  EXPECT_FALSE(platform::is_process_running("EzMSR.exe"));
  EXPECT_EQ(run_command("kicc_check_processes", app)["ezmsr"]["running"], false);

  Json idle = run_command("kicc_kill_ezmsr", app);
  EXPECT_EQ(idle, (Json{{"outcome", "ok"},
                        {"was_running", false},
                        {"message", "EZMSR 미실행 — 정리할 항목 없음."}}));
}

TEST(KiccProcess, ProgramFolderDefaultsToTheDataFolder) {
  ASSERT_EQ(unsetenv("KIOSK_KICC_DIR"), 0);
  App app("/data/kiosk", nullptr);
  EXPECT_EQ(kicc_program_folder(app), fs::path("/data/kiosk/kicc"));
  EXPECT_EQ(kicc_install_path(kicc_program_folder(app), kEzCardCa),
            fs::path("/data/kiosk/kicc/EasyCardK/EasyCard.exe"));
}

// Outcomes this machine does not produce on demand.
class FakeControl : public platform::ProcessControl {
 public:
  std::map<std::string, bool, std::less<>> running;
  bool path_exists = true;
  platform::StartReport start{true, 42, {}};
  platform::StopReport stop;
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
  fake.running["EasyCard.exe"] = true;
  fake.path_exists = false;
  auto running = start_kicc_process(fake, "EasyCard.exe", "/nowhere/EasyCard.exe");
  EXPECT_TRUE(running.already_running);
  EXPECT_FALSE(running.executable_missing);
  EXPECT_EQ(running.message, "EasyCard.exe 가 이미 실행 중입니다.");
  EXPECT_EQ(fake.starts, 0);

  fake.path_exists = true;
  fake.start = platform::StartReport{false, 0, "Permission denied (os error 13)"};
  auto failed = start_kicc_process(fake, "EzMSR.exe", "/k/EzMSR2/EzMSR.exe");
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
  EXPECT_EQ(json.dump(),
            R"({"ezcardca":{"running":false,"installed":false},)"
            R"("ezmsr":{"running":false,"installed":false},)"
            R"("ezcomm":{"running":false,"installed":false},"platform_supported":true})");
}

}  // namespace
}  // namespace kiosk::bridge
