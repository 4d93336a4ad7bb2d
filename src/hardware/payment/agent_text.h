#pragma once

// Both sides of an exchange with the card agent that the commands share: the
// caret-separated request texts and the records that go back to the page.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hardware/payment/transport.h"

namespace kiosk::payment {

inline constexpr size_t kRequestFields = 37;

// The argument "request" of request_payment.
struct PaymentRequest {
  uint32_t amount = 0;
  std::string payment_method;
  std::optional<uint32_t> installment;
};

// Reads the JSON form (an object, or an array of the three values in order);
// throws bridge::FieldError for a missing or ill-typed field.
PaymentRequest payment_request_from_json(const nlohmann::json& v);

struct PaymentResponse {
  bool success = false;
  std::optional<std::string> error_code;
  std::optional<std::string> approval_no;
  std::optional<std::string> transaction_id;
  std::optional<std::string> card_name;
  std::optional<std::string> card_no;
  std::string message;
  std::optional<std::string> transaction_date;
  std::optional<std::string> easy_pay_brand;
  std::optional<EasyCardReply> raw_response;

  // Keys in the record's order; absent error_code, easy_pay_brand and
  // raw_response left out, the other absent fields null.
  nlohmann::ordered_json to_json() const;
};

struct IdentifierResult {
  bool success = false;
  std::optional<std::string> identifier;
  std::string message;
  std::optional<EasyCardReply> raw_response;

  // "success", "identifier", "message", "raw_response"; absent values are null.
  nlohmann::ordered_json to_json() const;
};

nlohmann::ordered_json reply_to_json(const EasyCardReply& reply);

// 37 fields joined by "^"; later pairs replace earlier ones, indexes of 37 or
// more are dropped, and a "^" inside a value becomes a blank.
std::string build_request_text(const std::vector<std::pair<size_t, std::string>>& fields);

// The simple-pay approval "D1", with the barcode field when there is one.
std::string build_approval_request(uint32_t amount, const std::optional<std::string>& barcode);
// The simple-pay cancellation "D4".
std::string build_cancel_request(std::string_view approval_no, std::string_view transaction_id,
                                 std::string_view transaction_date, uint32_t amount);
// The credit-card approval and cancellation.
std::string build_credit_approval(uint32_t amount, std::optional<uint32_t> installment);
std::string build_credit_cancel(std::string_view approval_no, std::string_view transaction_id,
                                std::string_view transaction_date, uint32_t amount);
// Cash receipts: "B1", and "B2" (regular) or "B4" (voluntary) cancellations.
std::string build_cash_receipt(uint32_t amount, std::string_view purpose);
std::string build_cash_receipt_cancel(std::string_view approval_no,
                                      std::string_view transaction_date, uint32_t amount,
                                      const std::optional<std::string>& reason,
                                      const std::optional<std::string>& purpose,
                                      const std::optional<std::string>& identifier,
                                      const std::optional<std::string>& mode);
// The keypad request "CR" (nine fields) and the resend request.
std::string build_identifier_request(const std::optional<std::string>& prompt,
                                     std::optional<uint32_t> timeout_sec);
inline constexpr const char* kResendText = "LA^";

void append_hex_upper(std::string_view bytes, std::string& out);

bool is_approved(const EasyCardReply& reply);
PaymentResponse payment_success_response(const EasyCardReply& reply, std::string_view message);
PaymentResponse payment_failure_response(const EasyCardReply& reply, std::string_view fallback);
PaymentResponse payment_error_response(std::string_view error_text);

// The identifier's own mapping of an agent outcome.
IdentifierResult identifier_result(const AgentOutcome& outcome);

// Checks of the free texts that go into a request, so that no value can add,
// drop or move a field. Each returns the error text of the field, or nothing.
std::optional<std::string> check_barcode(std::string_view barcode);
std::optional<std::string> check_approval_no(std::string_view value);
std::optional<std::string> check_transaction_id(std::string_view value);
std::optional<std::string> check_transaction_date(std::string_view value);
std::optional<std::string> check_identifier(std::string_view value);
std::optional<std::string> check_prompt(std::string_view value);

}  // namespace kiosk::payment
