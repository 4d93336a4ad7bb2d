#pragma once

// The customer's receipt (정상영수증) and the sample receipt of the test page.

#include "hardware/printer/escpos.h"
#include "hardware/printer/layout.h"
#include "hardware/printer/receipt_records.h"

namespace kiosk::printer {

// Lays the whole receipt out on `out`, finishing with the cut and the flush.
void print_receipt(Printout& out, const ReceiptData& data, const std::tm& now);

// The fixed sample that the test page prints.
ReceiptData test_page_data();

}  // namespace kiosk::printer
