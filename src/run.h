#pragma once

namespace kiosk {

// Assembles the kiosk and runs it: single instance, updater settings, process
// and links services, managed states, setup hook, command dispatcher, the
// application context (built on its own 8 MiB thread), then the window and the
// event loop. Returns the process's exit code; fatal start-up errors end the
// process with code 101.
int run(int argc, char** argv);

}  // namespace kiosk
