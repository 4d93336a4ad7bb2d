#pragma once

// The order ticket (주문번호표) the customer takes away, and the "PRINTER TEST"
// slip that shows staff which port and speed print.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hardware/printer/escpos.h"
#include "hardware/printer/layout.h"
#include "hardware/printer/receipt_records.h"

namespace kiosk::printer {

// A one-bit picture: rows top to bottom, width/8 bytes a row, most significant
// bit leftmost, a set bit prints a dot.
struct Picture {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

// The twelve small message pictures printed on tickets.
const std::vector<Picture>& message_pictures();

// A picture number from 0 to 11; each call takes the next value of one
// process-wide counter, so two tickets in the same nanosecond still differ.
size_t pick_message_picture(uint64_t unix_ns);
// The choice for a given clock reading and counter value.
size_t message_picture_for(uint64_t unix_ns, uint64_t counter);

struct OrderTicket {
  std::string order_number;
  std::optional<std::string> store_name;
  std::vector<OrderTicketItem> items;
  bool message_image = false;
  std::optional<std::string> wifi_ssid;
  std::optional<std::string> wifi_password;
};

// `picture` is printed first when given (the caller picks it only when the
// ticket asks for one).
void print_order_ticket(Printout& out, const OrderTicket& ticket, const Picture* picture,
                        std::optional<size_t> picture_number, const std::tm& now);

void print_probe_slip(Printout& out, const std::string& port, uint32_t baud, const std::tm& now);

}  // namespace kiosk::printer
