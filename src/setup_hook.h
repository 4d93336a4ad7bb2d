#pragma once

#include "app.h"

namespace kiosk {

// Runs once the window `main` is open. It always succeeds: a device that fails
// to start here only logs, and the kiosk keeps running.
void setup_hook(App& app);

}  // namespace kiosk
