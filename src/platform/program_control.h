#pragma once

// Starting and stopping the payment agent's programs. On the target this is the
// operating system's process creation and its forced task kill; on Linux it is
// posix_spawn and signals, with the process list of process_list.h.

#include <filesystem>
#include <string>
#include <string_view>

namespace kiosk::platform {

struct StartReport {
  bool started = false;
  int pid = 0;
  std::string error;  // "{system message} (os error {code})" when not started
};

enum class StopStatus {
  Stopped,           // every process of the image has ended
  PermissionDenied,  // the system refused to end at least one of them
  Failed,            // some other failure; see exit_code and detail
};

struct StopReport {
  StopStatus status = StopStatus::Stopped;
  int exit_code = 0;   // 0 when stopped, otherwise non-zero
  std::string detail;  // English, one clause per process that did not end
};

// The operations the program commands need, behind one interface so that their
// replies can be tested for outcomes this machine cannot produce on demand.
class ProgramControl {
 public:
  virtual ~ProgramControl() = default;
  virtual bool is_running(std::string_view image) = 0;
  // True when the path's metadata can be read; any error counts as absent.
  virtual bool exists(const std::filesystem::path& path) = 0;
  // Starts `program` with no arguments, in the folder that holds it, detached
  // from the kiosk: own session, standard streams on /dev/null, not waited for.
  virtual StartReport start_detached(const std::filesystem::path& program) = 0;
  // Ends every process whose image name is `image` (case-insensitive), forced.
  virtual StopReport stop_image(std::string_view image) = 0;
};

// The machine's own processes.
ProgramControl& system_program_control();

}  // namespace kiosk::platform
