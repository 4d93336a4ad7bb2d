/*
 * Checks how JSON is read into a ReceiptData and into order ticket items: what is accepted, what
 * stays absent, and the exact words of each refusal. The refusal cases mostly start from one small
 * accepted object, change a single field and compare the text of the FieldError that comes out.
 * The same structs are also given as JSON arrays, where an element's position takes the place of
 * its key.
 */
#include "hardware/printer/receipt_records.h"

#include <gtest/gtest.h>

namespace kiosk::printer {
namespace {

using bridge::FieldError;

// Holds no optional field, so a case built on it can fail only through its own change.
OrderedJson minimal() {
  return OrderedJson::parse(R"({"order_number":"1","items":[],"subtotal":0,"discount":0,"total":0,
                         "payment_method":"신용카드"})");
}

// Returns "accepted" when nothing is thrown, so a value that is let through by mistake shows up as
// a plain text mismatch. Other exception types pass through and fail the test.
std::string failure_of(const OrderedJson& v) {
  try {
    read_receipt_data(v);
  } catch (const FieldError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ReceiptRecords, MinimalObjectReadsWithEverythingElseNotGiven) {
  OrderedJson j = minimal();
  // An explicit null on an optional field reads like a missing key, whereas a null "total" below
  // is an error.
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
    std::function<void(OrderedJson&)> change;
    const char* message;
  } cases[] = {
      {[](OrderedJson& j) { j.erase("total"); }, "missing field `total`"},
      {[](OrderedJson& j) { j["total"] = nullptr; }, "invalid type: null, expected u32"},
      {[](OrderedJson& j) { j["total"] = -1; }, "invalid value: integer `-1`, expected u32"},
      {[](OrderedJson& j) { j["total"] = 2.5; },
       "invalid type: floating point `2.5`, expected u32"},
      {[](OrderedJson& j) { j["total"] = 4294967296; },
       "invalid value: integer `4294967296`, expected u32"},
      {[](OrderedJson& j) { j["total"] = true; }, "invalid type: boolean `true`, expected u32"},
      {[](OrderedJson& j) { j["order_number"] = nullptr; },
       "invalid type: null, expected a string"},
      {[](OrderedJson& j) { j["order_number"] = 7; },
       "invalid type: integer `7`, expected a string"},
      {[](OrderedJson& j) { j["items"] = nullptr; }, "invalid type: null, expected a sequence"},
      {[](OrderedJson& j) {
         // The error of a nested item comes out unchanged, with no mention of the list or the
         // index it was found in.
         j["items"] = OrderedJson::array({{{"name", "a"}, {"qty", "2"}, {"price", 1}}});
       },
       "invalid type: string \"2\", expected u32"},
      {[](OrderedJson& j) {
         j["items"] =
             OrderedJson::array({{{"name", "a"}, {"qty", 1}, {"price", 1}, {"tax_exempt", 1}}});
       },
       "invalid type: integer `1`, expected a boolean"},
      {[](OrderedJson& j) { j["card_slip"] = "x"; },
       "invalid type: string \"x\", expected struct CardSlipInfo"},
      {[](OrderedJson& j) { j["card_slip"] = 5; },
       "invalid type: integer `5`, expected struct CardSlipInfo"},
      {[](OrderedJson& j) {
         j["payment_details"] = OrderedJson::array({"ok", 3});
       },
       "invalid type: integer `3`, expected a string"},
      {[](OrderedJson& j) { j["payments"] = OrderedJson::object(); },
       "invalid type: map, expected a sequence"},
      {[](OrderedJson& j) {
         j["discount_lines"] = OrderedJson::array({OrderedJson::array({"a"})});
       },
       "invalid length 1, expected struct ReceiptDiscountLine with 2 elements"},
      {[](OrderedJson& j) {
         // Too many elements get other words than too few: the text quotes the whole length, 8,
         // and names no struct.
         j["items"] = OrderedJson::array({OrderedJson::array({"a", 1, 1, 1, 1, "o", true, 8})});
       },
       "invalid length 8, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, or the changes would pile up from one case to the next.
    OrderedJson j = minimal();
    c.change(j);
    EXPECT_EQ(failure_of(j), c.message);
  }
  // The root value gets the same type check as a field, with the struct's name as what was
  // expected.
  EXPECT_EQ(failure_of("text"), "invalid type: string \"text\", expected struct ReceiptData");
  EXPECT_EQ(failure_of(nullptr), "invalid type: null, expected struct ReceiptData");
}

TEST(ReceiptRecords, ArraysAreReadByPosition) {
  // The null in fifth place keeps the later values in position: 8000, "현금" and "가게" stay sixth,
  // seventh and eighth.
  OrderedJson eight =
      OrderedJson::parse(R"(["7", [["라떼", 2, 4000]], 8000, 0, null, 8000, "현금", "가게"])");
  ReceiptData d = read_receipt_data(eight);
  EXPECT_EQ(d.order_number, "7");
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].qty, 2u);
  // An item of three elements is long enough; what would follow is left absent.
  EXPECT_FALSE(d.items[0].unit_price);
  EXPECT_EQ(d.store_name, "가게");
  EXPECT_FALSE(d.discount_lines);

  OrderedJson seven = eight;
  // Drops "가게" at index 7. Seven elements are too few, although the object form in minimal() does
  // without store_name.
  seven.erase(7);
  EXPECT_EQ(failure_of(seven), "invalid length 7, expected struct ReceiptData with 26 elements");
  OrderedJson too_long = OrderedJson::array();
  // One more than the 26 fields. The nulls would fail as order_number too, so the message shows
  // that the length is checked first.
  for (int i = 0; i < 27; ++i) too_long.push_back(nullptr);
  EXPECT_EQ(failure_of(too_long), "invalid length 27, expected fewer elements in array");

  OrderedJson slip = minimal();
  // An empty object gives a slip that is present with card_no absent, which is not the same as
  // having no slip.
  slip["card_slip"] = OrderedJson::object();
  slip["external_slip"] = OrderedJson::array({"010", 5});
  ReceiptData with_slips = read_receipt_data(slip);
  ASSERT_TRUE(with_slips.card_slip);
  EXPECT_FALSE(with_slips.card_slip->card_no);
  EXPECT_EQ(with_slips.external_slip->points, 5u);
}

TEST(ReceiptRecords, OrderTicketItems) {
  // One array may mix both forms: the first item is read by key, the second by position.
  auto items = read_order_ticket_items(
      OrderedJson::parse(R"([{"name":"라떼","qty":1,"options":null},["모카",3,"샷"]])"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].options);
  EXPECT_EQ(items[1].options, "샷");
  // A twin of failure_of for the other reader, since that one calls read_receipt_data.
  auto failure = [](const OrderedJson& v) {
    try {
      read_order_ticket_items(v);
    } catch (const FieldError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(failure(OrderedJson::parse(R"([{"name":"a","qty":1,"options":["x"]}])")),
            "invalid type: sequence, expected a string");
  EXPECT_EQ(failure(OrderedJson::parse(R"([["a"]])")),
            "invalid length 1, expected struct OrderTicketItem with 3 elements");
  EXPECT_EQ(failure(OrderedJson::object()), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace kiosk::printer
