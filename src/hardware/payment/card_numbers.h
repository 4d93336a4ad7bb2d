#pragma once

// A full card number never leaves the payment commands. The agent reports the
// card number masked ("949019******1234"), but it can still put a whole one into
// a card name or a message, and from there it would reach the card log, the
// page, the purchase record and the slip. So every free text of a reply is
// masked as the agent masks card numbers: a run of 13 to 19 digits (blanks and
// dashes allowed between them) that passes the Luhn check keeps its first six
// and last four digits, and the digits between become '*'. The separators stay
// where they are.

#include <string>
#include <string_view>

namespace kiosk::payment {

struct PaymentResponse;
struct IdentifierResult;

std::string mask_card_numbers(std::string_view text);

// Keys whose values are read as numbers, dates and ids, never as card
// numbers: the amount echo RQ07, the transaction date RS07, id RS08 and
// approval number RS09, and the result fields taken from them. Compared
// without regard to ASCII case.
bool holds_number_or_id(std::string_view key);

// The card number, card name, message and every text of the raw reply except
// those under holds_number_or_id keys.
void mask_card_numbers(PaymentResponse& r);
// The message and the raw reply's texts; the identifier the customer keyed in
// (RDATA) is what the cash receipt is issued to, and stays as it is.
void mask_card_numbers(IdentifierResult& r);

}  // namespace kiosk::payment
