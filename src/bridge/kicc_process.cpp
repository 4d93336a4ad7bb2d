/*
 * Starts, stops and checks three external Windows programs for the page and turns the results into
 * JSON. The command functions at the end find the folder, pass the system's program control to the
 * working functions, and wrap what those return. The working functions take the control as a
 * parameter, so they can run against a substitute. A failed start or stop is still an ordinary
 * reply; the page learns of it from the fields and the Korean message.
 */
#include "bridge/kicc_process.h"

#include <fmt/format.h>

#include <cstdlib>

namespace kiosk::bridge {

// The last text asks the operator to end the program by hand in Task Manager; it is added when
// stopping is denied.
const KiccProgram kEzCardCa{"ezcardca", "EasyCard.exe", "EasyCardK", "EzCardCA",
                            "작업관리자에서 EasyCard.exe 를 수동 종료해주세요."};
const KiccProgram kEzMsr{"ezmsr", "EzMSR.exe", "EzMSR2", "EZMSR",
                         "작업관리자에서 수동 종료해주세요."};
const KiccProgram kEzComm{"ezcomm", "EzComm.exe", "EzComm3", "", ""};

// Read again on each call. An unset or empty variable falls back to "kicc" in the data directory.
std::filesystem::path kicc_program_folder(const App& app) {
  const char* configured = std::getenv("KIOSK_KICC_DIR");
  if (configured != nullptr && *configured != '\0') return configured;
  return app.data_dir() / "kicc";
}

std::filesystem::path kicc_install_path(const std::filesystem::path& folder,
                                        const KiccProgram& program) {
  // With the folder /data/kicc, kEzMsr gives /data/kicc/EzMSR2/EzMSR.exe.
  return folder / program.subfolder / program.image;
}

nlohmann::ordered_json to_json(const KiccStartResult& r) {
  return {{"started", r.started},
          {"already_running", r.already_running},
          {"executable_missing", r.executable_missing},
          {"message", r.message}};
}

nlohmann::ordered_json to_json(const KiccKillResult& r) {
  // Any value other than Ok and PermissionDenied is reported as "failed".
  const char* outcome = r.outcome == KillOutcome::Ok                 ? "ok"
                        : r.outcome == KillOutcome::PermissionDenied ? "permission_denied"
                                                                     : "failed";
  return {{"outcome", outcome}, {"was_running", r.was_running}, {"message", r.message}};
}

nlohmann::ordered_json to_json(const KiccProcessStatus& s) {
  auto entry = [](const KiccProcessEntry& e) {
    return nlohmann::ordered_json{{"running", e.running}, {"installed", e.installed}};
  };
  return {{"ezcardca", entry(s.ezcardca)},
          {"ezmsr", entry(s.ezmsr)},
          {"ezcomm", entry(s.ezcomm)},
          {"platform_supported", s.platform_supported}};
}

// At most one of the three flags is set. If the launch itself fails none is, and only the message
// tells why.
KiccStartResult start_kicc_process(platform::ProgramControl& control, std::string_view image,
                                   const std::filesystem::path& install_path) {
  KiccStartResult r;
  // Checked before the file, so a program already running from another place counts as running and
  // is not started twice.
  if (control.is_running(image)) {
    r.already_running = true;
    r.message = fmt::format("{} 가 이미 실행 중입니다.", image);
    return r;
  }
  if (!control.exists(install_path)) {
    r.executable_missing = true;
    r.message = fmt::format("{} 미설치 — {} 경로에 파일 없음.", image, install_path.string());
    return r;
  }
  auto started = control.start_detached(install_path);
  if (started.started) {
    r.started = true;
    // The text speaks of a start request: the launch was accepted, but nothing here waits for the
    // program to be ready.
    r.message = fmt::format("{} 실행 요청 완료.", image);
  } else {
    r.message = fmt::format("{} 실행 실패: {}", image, started.error);
  }
  return r;
}

// A program that is not running is no error: the outcome keeps its initial value, just as after a
// successful stop.
KiccKillResult kill_kicc_process(platform::ProgramControl& control, const KiccProgram& program) {
  KiccKillResult r;
  if (!control.is_running(program.image)) {
    r.message = fmt::format("{} 미실행 — 정리할 항목 없음.", program.stop_name);
    return r;
  }
  // Set before the stop is tried, so it stays true when stopping fails.
  r.was_running = true;
  auto stop = control.stop_image(program.image);
  switch (stop.status) {
    case platform::StopStatus::Stopped:
      r.message = fmt::format("{} 종료 완료.", program.stop_name);
      break;
    case platform::StopStatus::PermissionDenied:
      r.outcome = KillOutcome::PermissionDenied;
      r.message =
          fmt::format("{} 종료 실패 (권한 거부). {}", program.stop_name, program.denied_hint);
      break;
    case platform::StopStatus::Failed:
      r.outcome = KillOutcome::Failed;
      // An exit code of 5 appears as "exit=Some(5)", followed by the detail text.
      r.message = fmt::format("{} 종료 실패. exit=Some({}) {}", program.stop_name, stop.exit_code,
                              stop.detail);
      break;
  }
  return r;
}

KiccProcessStatus check_kicc_processes(platform::ProgramControl& control,
                                       const std::filesystem::path& folder) {
  auto entry = [&](const KiccProgram& p) {
    // The two answers are independent: a program can be running although its file is not in this
    // folder.
    return KiccProcessEntry{control.is_running(p.image),
                            control.exists(kicc_install_path(folder, p))};
  };
  KiccProcessStatus s;
  s.ezcardca = entry(kEzCardCa);
  s.ezmsr = entry(kEzMsr);
  s.ezcomm = entry(kEzComm);
  return s;
}

Outcome kicc_start_command(App& app, const KiccProgram& program) {
  auto path = kicc_install_path(kicc_program_folder(app), program);
  return Outcome::reply(OrderedJson(
      to_json(start_kicc_process(platform::system_program_control(), program.image, path))));
}

// Needs no App, because programs are stopped by image name and not by path.
Outcome kicc_kill_command(const KiccProgram& program) {
  return Outcome::reply(
      OrderedJson(to_json(kill_kicc_process(platform::system_program_control(), program))));
}

Outcome kicc_check_command(App& app) {
  return Outcome::reply(OrderedJson(
      to_json(check_kicc_processes(platform::system_program_control(), kicc_program_folder(app)))));
}

}  // namespace kiosk::bridge
