// The one table of the native commands. Each subsystem adds its rows in its own
// section; a command whose subsystem has not landed is simply absent, and the
// dispatcher rejects it as unknown.

#include "bridge/bridge_commands.h"
#include "bridge/command.h"
#include "bridge/kicc_process.h"
#include "remote-support/bridge.h"
#include "shared/native/system_info.h"

namespace kiosk::bridge {

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // --- printing and scanning ---

      // --- journals ---

      // --- device maintenance ---
      {"kicc_start_ezmsr", Runs::InPlace,
       [](const Args&, App& app) { return kicc_start_command(app, kEzMsr); }},
      {"kicc_start_ezcomm", Runs::InPlace,
       [](const Args&, App& app) { return kicc_start_command(app, kEzComm); }},
      {"kicc_start_ezcardca", Runs::InPlace,
       [](const Args&, App& app) { return kicc_start_command(app, kEzCardCa); }},
      {"kicc_kill_ezmsr", Runs::InPlace,
       [](const Args&, App&) { return kicc_kill_command(kEzMsr); }},
      {"kicc_kill_ezcardca", Runs::InPlace,
       [](const Args&, App&) { return kicc_kill_command(kEzCardCa); }},
      {"kicc_check_processes", Runs::InPlace,
       [](const Args&, App& app) { return kicc_check_command(app); }},
      {"collect_system_info", Runs::Blocking,
       [](const Args&, App&) { return Outcome::reply(Json(system_info::gather_system_info())); }},
      {"remote_support_request", Runs::Task, remote_support::remote_support_request},

      // --- card payment ---

      // --- answered by the bridge itself ---
      {"list_serial_ports", Runs::InPlace, list_serial_ports},
      {"remote_support_enabled", Runs::InPlace, remote_support_enabled},
  };
  return table;
}

}  // namespace kiosk::bridge
