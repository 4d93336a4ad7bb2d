#include "setup_hook.h"

namespace kiosk {

// Only what must run without the front end asking starts here; the printer and
// the payment agent wait for the front end's first call.
void setup_hook(App& app) { (void)app; }

}  // namespace kiosk
