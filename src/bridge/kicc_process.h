#pragma once

// The card-payment agent's programs: whether they are installed and running,
// starting each, and ending the agent and EzMSR. No command rejects; every
// outcome is a record with a Korean message for store staff.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app.h"
#include "bridge/command.h"
#include "platform/program_control.h"

namespace kiosk::bridge {

// One of the three programs. On the target they live under C:\KICC in the
// sub-folder named here; on Linux the same sub-folders sit under the program
// folder (kicc_program_folder).
struct KiccProgram {
  std::string_view key;          // "ezcardca", "ezmsr", "ezcomm"
  std::string_view image;        // the image name the process list shows
  std::string_view subfolder;    // "EasyCardK", "EzMSR2", "EzComm3"
  std::string_view stop_name;    // the name in stop messages ("" when there is no stop command)
  std::string_view denied_hint;  // the permission-denied advice of the stop message
};

extern const KiccProgram kEzCardCa;
extern const KiccProgram kEzMsr;
extern const KiccProgram kEzComm;

// The folder that stands for C:\KICC: $KIOSK_KICC_DIR when set and not empty,
// else "kicc" in the application data folder. Never taken from the page.
std::filesystem::path kicc_program_folder(const App& app);
std::filesystem::path kicc_install_path(const std::filesystem::path& folder,
                                        const KiccProgram& program);

struct KiccStartResult {
  bool started = false;
  bool already_running = false;
  bool executable_missing = false;
  std::string message;
};

enum class KillOutcome { Ok, PermissionDenied, Failed };

struct KiccKillResult {
  KillOutcome outcome = KillOutcome::Ok;
  bool was_running = false;
  std::string message;
};

struct KiccProcessEntry {
  bool running = false;
  bool installed = false;
};

struct KiccProcessStatus {
  KiccProcessEntry ezcardca, ezmsr, ezcomm;
  bool platform_supported = true;
};

nlohmann::ordered_json to_json(const KiccStartResult& r);
nlohmann::ordered_json to_json(const KiccKillResult& r);
nlohmann::ordered_json to_json(const KiccProcessStatus& s);

KiccStartResult start_kicc_process(platform::ProgramControl& control, std::string_view image,
                                   const std::filesystem::path& install_path);
KiccKillResult kill_kicc_process(platform::ProgramControl& control, const KiccProgram& program);
// Also used by the payment-module health check.
KiccProcessStatus check_kicc_processes(platform::ProgramControl& control,
                                       const std::filesystem::path& folder);

// The bodies of the six commands, on the machine's own processes.
Outcome kicc_start_command(App& app, const KiccProgram& program);
Outcome kicc_kill_command(const KiccProgram& program);
Outcome kicc_check_command(App& app);

}  // namespace kiosk::bridge
