#include "setup_hook.h"

#include "hardware/barcode/scanner.h"

namespace kiosk {

// Only what must run without the front end asking starts here: the serial
// barcode scanner, when its saved configuration asks for it. The printer and the
// payment agent wait for the front end's first call.
void setup_hook(App& app) { barcode::start_barcode_on_setup(app); }

}  // namespace kiosk
