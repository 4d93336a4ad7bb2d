#pragma once

// The printing inputs that the page builds: a receipt and the lines of an order
// ticket. Each record is read from a JSON object by key or from an array by
// position; a field that does not fit throws bridge::FieldError, which the
// command's argument reader turns into an argument rejection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command.h"

namespace kiosk::printer {

struct ReceiptItem {
  std::string name;
  uint32_t qty = 0;
  uint32_t price = 0;
  std::optional<uint32_t> unit_price;
  std::optional<uint32_t> discount;
  std::optional<std::string> options;
  std::optional<bool> tax_exempt;
};

struct ReceiptDiscountLine {
  std::string label;
  uint32_t amount = 0;
};

struct ReceiptPaymentLine {
  std::string label;
  uint32_t amount = 0;
};

struct CardSlipInfo {
  std::optional<std::string> card_no;
  std::optional<std::string> installment;
  std::optional<std::string> card_company;
  std::optional<std::string> acquirer;
  std::optional<std::string> approval_no;
  std::optional<uint32_t> amount;
  std::optional<std::string> message;
};

struct ExternalSlipInfo {
  std::optional<std::string> card_no;
  std::optional<uint32_t> points;
};

struct ReceiptData {
  std::string order_number;
  std::vector<ReceiptItem> items;
  uint32_t subtotal = 0;
  uint32_t discount = 0;
  std::optional<std::vector<ReceiptDiscountLine>> discount_lines;
  uint32_t total = 0;
  std::string payment_method;
  std::optional<std::string> store_name;
  std::optional<std::string> store_branch;
  std::optional<std::string> store_address;
  std::optional<std::string> store_phone;
  std::optional<std::string> store_biz_number;
  std::optional<std::string> store_owner;
  std::optional<std::string> table_no;
  std::optional<std::string> pos_no;
  std::optional<std::string> bill_no;
  std::optional<std::string> cashier;
  std::optional<uint32_t> vat_taxable;
  std::optional<uint32_t> vat;
  std::optional<uint32_t> vat_exempt;
  std::optional<uint32_t> received_amount;
  std::optional<std::vector<ReceiptPaymentLine>> payments;
  std::optional<CardSlipInfo> card_slip;
  std::optional<ExternalSlipInfo> external_slip;
  std::optional<std::string> printed_at;
  std::optional<std::vector<std::string>> payment_details;
};

struct OrderTicketItem {
  std::string name;
  uint32_t qty = 0;
  std::optional<std::string> options;
};

ReceiptData read_receipt_data(const OrderedJson& value);
std::vector<OrderTicketItem> read_order_ticket_items(const OrderedJson& value);

}  // namespace kiosk::printer
