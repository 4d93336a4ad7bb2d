// The one table of the native commands. Each subsystem adds its rows in its own
// section; a command whose subsystem has not landed is simply absent, and the
// dispatcher rejects it as unknown.

#include "bridge/command.h"

namespace kiosk::bridge {

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // --- printing and scanning ---

      // --- journals ---

      // --- device maintenance ---

      // --- card payment ---

      // --- answered by the bridge itself ---
  };
  return table;
}

}  // namespace kiosk::bridge
