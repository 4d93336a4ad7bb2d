#include "hardware/printer/receipt_records.h"

#include <gtest/gtest.h>

namespace kiosk::printer {
namespace {

using bridge::FieldError;
using bridge::Json;

Json minimal() {
  return Json::parse(R"({"order_number":"1","items":[],"subtotal":0,"discount":0,"total":0,
                         "payment_method":"신용카드"})");
}

std::string failure_of(const Json& v) {
  try {
    read_receipt_data(v);
  } catch (const FieldError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ReceiptRecords, MinimalObjectReadsWithEverythingElseNotGiven) {
  Json j = minimal();
  j["store_phone"] = nullptr;
  j["vatTaxable"] = 5;  // not a field: ignored
  ReceiptData d = read_receipt_data(j);
  EXPECT_EQ(d.payment_method, "신용카드");
  EXPECT_FALSE(d.store_phone);
  EXPECT_FALSE(d.vat_taxable);
  EXPECT_FALSE(d.card_slip);
  EXPECT_FALSE(d.payments);
}

TEST(ReceiptRecords, BadFieldsAreRejectedInTheReadersWords) {
  struct Case {
    std::function<void(Json&)> change;
    const char* message;
  } cases[] = {
      {[](Json& j) { j.erase("total"); }, "missing field `total`"},
      {[](Json& j) { j["total"] = nullptr; }, "invalid type: null, expected u32"},
      {[](Json& j) { j["total"] = -1; }, "invalid value: integer `-1`, expected u32"},
      {[](Json& j) { j["total"] = 2.5; }, "invalid type: floating point `2.5`, expected u32"},
      {[](Json& j) { j["total"] = 4294967296; },
       "invalid value: integer `4294967296`, expected u32"},
      {[](Json& j) { j["total"] = true; }, "invalid type: boolean `true`, expected u32"},
      {[](Json& j) { j["order_number"] = nullptr; }, "invalid type: null, expected a string"},
      {[](Json& j) { j["order_number"] = 7; }, "invalid type: integer `7`, expected a string"},
      {[](Json& j) { j["items"] = nullptr; }, "invalid type: null, expected a sequence"},
      {[](Json& j) {
         j["items"] = Json::array({{{"name", "a"}, {"qty", "2"}, {"price", 1}}});
       },
       "invalid type: string \"2\", expected u32"},
      {[](Json& j) {
         j["items"] = Json::array({{{"name", "a"}, {"qty", 1}, {"price", 1}, {"tax_exempt", 1}}});
       },
       "invalid type: integer `1`, expected a boolean"},
      {[](Json& j) { j["card_slip"] = "x"; },
       "invalid type: string \"x\", expected struct CardSlipInfo"},
      {[](Json& j) { j["card_slip"] = 5; },
       "invalid type: integer `5`, expected struct CardSlipInfo"},
      {[](Json& j) {
         j["payment_details"] = Json::array({"ok", 3});
       },
       "invalid type: integer `3`, expected a string"},
      {[](Json& j) { j["payments"] = Json::object(); }, "invalid type: map, expected a sequence"},
      {[](Json& j) { j["discount_lines"] = Json::array({Json::array({"a"})}); },
       "invalid length 1, expected struct ReceiptDiscountLine with 2 elements"},
      {[](Json& j) {
         j["items"] = Json::array({Json::array({"a", 1, 1, 1, 1, "o", true, 8})});
       },
       "invalid length 8, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    Json j = minimal();
    c.change(j);
    EXPECT_EQ(failure_of(j), c.message);
  }
  EXPECT_EQ(failure_of("text"), "invalid type: string \"text\", expected struct ReceiptData");
  EXPECT_EQ(failure_of(nullptr), "invalid type: null, expected struct ReceiptData");
}

TEST(ReceiptRecords, ArraysAreReadByPosition) {
  Json eight = Json::parse(R"(["7", [["라떼", 2, 4000]], 8000, 0, null, 8000, "현금", "가게"])");
  ReceiptData d = read_receipt_data(eight);
  EXPECT_EQ(d.order_number, "7");
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].qty, 2u);
  EXPECT_FALSE(d.items[0].unit_price);
  EXPECT_EQ(d.store_name, "가게");
  EXPECT_FALSE(d.discount_lines);

  Json seven = eight;
  seven.erase(7);
  EXPECT_EQ(failure_of(seven), "invalid length 7, expected struct ReceiptData with 26 elements");
  Json too_long = Json::array();
  for (int i = 0; i < 27; ++i) too_long.push_back(nullptr);
  EXPECT_EQ(failure_of(too_long), "invalid length 27, expected fewer elements in array");

  Json slip = minimal();
  slip["card_slip"] = Json::object();
  slip["external_slip"] = Json::array({"010", 5});
  ReceiptData with_slips = read_receipt_data(slip);
  ASSERT_TRUE(with_slips.card_slip);
  EXPECT_FALSE(with_slips.card_slip->card_no);
  EXPECT_EQ(with_slips.external_slip->points, 5u);
}

TEST(ReceiptRecords, OrderTicketItems) {
  auto items = read_order_ticket_items(
      Json::parse(R"([{"name":"라떼","qty":1,"options":null},["모카",3,"샷"]])"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].options);
  EXPECT_EQ(items[1].options, "샷");
  auto failure = [](const Json& v) {
    try {
      read_order_ticket_items(v);
    } catch (const FieldError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(failure(Json::parse(R"([{"name":"a","qty":1,"options":["x"]}])")),
            "invalid type: sequence, expected a string");
  EXPECT_EQ(failure(Json::parse(R"([["a"]])")),
            "invalid length 1, expected struct OrderTicketItem with 3 elements");
  EXPECT_EQ(failure(Json::object()), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace kiosk::printer
