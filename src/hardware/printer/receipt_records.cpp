/*
 * Reads the receipt and order ticket records out of JSON. Each record reader first passes its
 * value through as_object, which brings the object form and the array form to one keyed object,
 * and then picks its fields from that object by key. Lists run an element reader over each entry,
 * so nested records take the same path. The first field that does not fit throws, so a caller gets
 * either a whole record or none.
 */
#include "hardware/printer/receipt_records.h"

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace kiosk::printer {
namespace {

using bridge::FieldError;
namespace field = bridge::field;

// How a record sits in JSON: its expected text, its field keys in declaration
// order, and how many leading positions an array form must hold.
struct Shape {
  // The keys must match those the readers ask for, and their order is the array format itself:
  // moving one changes the meaning of positional input.
  const char* name;
  std::vector<const char*> keys;
  size_t min_elements;
};

// The record as an object: an object is taken as it is, an array is keyed by
// position. Anything else fails with the record's expected text.
OrderedJson as_object(const OrderedJson& v, const Shape& shape) {
  // Keys outside the shape are not rejected in the object form, whereas an array with too many
  // elements is.
  if (v.is_object()) return v;
  if (!v.is_array()) throw field::invalid_type(v, std::string("struct ") + shape.name);
  if (v.size() > shape.keys.size())
    throw FieldError(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
  // The message names the full number of keys, not the minimum: a ReceiptItem array of 2 reports
  // length 2 and 7 elements, although 3 would pass.
  if (v.size() < shape.min_elements)
    throw FieldError(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(),
                                 shape.name, shape.keys.size()));
  OrderedJson o = OrderedJson::object();
  // Only the positions present get a key. An item given as ["Latte", 1, 3600] becomes name, qty
  // and price, with the other four keys absent.
  for (size_t i = 0; i < v.size(); ++i) o[shape.keys[i]] = v[i];
  return o;
}

// Treats a missing key and an explicit null alike, both as nullptr. The pointer refers into o, so
// it must not outlive that object.
const OrderedJson* member(const OrderedJson& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}

template <class T>
std::vector<T> elements(const OrderedJson& v, const std::function<T(const OrderedJson&)>& read) {
  // An empty array passes and gives an empty vector. An exception from read drops the elements
  // already collected.
  if (!v.is_array()) throw field::invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const OrderedJson& element : v) out.push_back(read(element));
  return out;
}

// Keeps "not given" apart from "given but empty": a missing key or null gives nullopt, while []
// gives an empty vector. Receipt printing depends on this, since only an absent payments list
// falls back to the payment method. Callers name T explicitly because it cannot be deduced from a
// plain function or lambda.
template <class T>
std::optional<std::vector<T>> opt_list(const OrderedJson& o, const char* key,
                                       const std::function<T(const OrderedJson&)>& read) {
  const OrderedJson* v = member(o, key);
  if (v == nullptr) return std::nullopt;
  return elements<T>(*v, read);
}

template <class T>
std::vector<T> list(const OrderedJson& o, const char* key,
                    const std::function<T(const OrderedJson&)>& read) {
  auto it = o.find(key);
  // Only a missing key is caught here. A null goes on to elements() and fails there as not being a
  // sequence.
  if (it == o.end()) throw FieldError(fmt::format("missing field `{}`", key));
  return elements<T>(*it, read);
}

// The minimum of 3 covers name, qty and price; the fields after them are optional.
const Shape kItem{
    "ReceiptItem", {"name", "qty", "price", "unit_price", "discount", "options", "tax_exempt"}, 3};
const Shape kDiscountLine{"ReceiptDiscountLine", {"label", "amount"}, 2};
const Shape kPaymentLine{"ReceiptPaymentLine", {"label", "amount"}, 2};
// No field is required, so even an empty array is accepted as a card slip.
const Shape kCardSlip{
    "CardSlipInfo",
    {"card_no", "installment", "card_company", "acquirer", "approval_no", "amount", "message"},
    0};
const Shape kExternalSlip{"ExternalSlipInfo", {"card_no", "points"}, 0};
const Shape kTicketItem{"OrderTicketItem", {"name", "qty", "options"}, 2};
// The optional discount_lines stands before total, so an array without discount lines must hold
// null in that place to keep the later fields in position.
const Shape kReceipt{"ReceiptData",
                     {"order_number",
                      "items",
                      "subtotal",
                      "discount",
                      "discount_lines",
                      "total",
                      "payment_method",
                      "store_name",
                      "store_branch",
                      "store_address",
                      "store_phone",
                      "store_biz_number",
                      "store_owner",
                      "table_no",
                      "pos_no",
                      "bill_no",
                      "cashier",
                      "vat_taxable",
                      "vat",
                      "vat_exempt",
                      "received_amount",
                      "payments",
                      "card_slip",
                      "external_slip",
                      "printed_at",
                      "payment_details"},
                     8};

ReceiptItem read_item(const OrderedJson& v) {
  OrderedJson o = as_object(v, kItem);
  ReceiptItem r;
  r.name = field::text(o, "name");
  r.qty = field::integer(o, "qty");
  r.price = field::integer(o, "price");
  r.unit_price = field::opt_integer(o, "unit_price");
  r.discount = field::opt_integer(o, "discount");
  r.options = field::opt_text(o, "options");
  r.tax_exempt = field::opt_boolean(o, "tax_exempt");
  return r;
}

// Serves both label and amount records, whose shapes have the same keys; the shape passed in
// decides which record name an error shows.
template <class Line>
Line read_money_line(const OrderedJson& v, const Shape& shape) {
  OrderedJson o = as_object(v, shape);
  Line l;
  l.label = field::text(o, "label");
  l.amount = field::integer(o, "amount");
  return l;
}

CardSlipInfo read_card_slip(const OrderedJson& v) {
  OrderedJson o = as_object(v, kCardSlip);
  CardSlipInfo c;
  c.card_no = field::opt_text(o, "card_no");
  c.installment = field::opt_text(o, "installment");
  c.card_company = field::opt_text(o, "card_company");
  c.acquirer = field::opt_text(o, "acquirer");
  c.approval_no = field::opt_text(o, "approval_no");
  c.amount = field::opt_integer(o, "amount");
  c.message = field::opt_text(o, "message");
  return c;
}

ExternalSlipInfo read_external_slip(const OrderedJson& v) {
  OrderedJson o = as_object(v, kExternalSlip);
  ExternalSlipInfo e;
  e.card_no = field::opt_text(o, "card_no");
  e.points = field::opt_integer(o, "points");
  return e;
}

std::string read_detail(const OrderedJson& v) {
  // Checked per element, so a null or a number inside the list rejects the whole list.
  if (!v.is_string()) throw field::invalid_type(v, "a string");
  return v.get<std::string>();
}

OrderTicketItem read_ticket_item(const OrderedJson& v) {
  OrderedJson o = as_object(v, kTicketItem);
  OrderTicketItem t;
  t.name = field::text(o, "name");
  t.qty = field::integer(o, "qty");
  t.options = field::opt_text(o, "options");
  return t;
}

}  // namespace

ReceiptData read_receipt_data(const OrderedJson& value) {
  OrderedJson o = as_object(value, kReceipt);
  ReceiptData r;
  // Fields are read in the order of kReceipt, so when several are wrong the error reports the
  // first of them in that order.
  r.order_number = field::text(o, "order_number");
  r.items = list<ReceiptItem>(o, "items", read_item);
  r.subtotal = field::integer(o, "subtotal");
  r.discount = field::integer(o, "discount");
  r.discount_lines = opt_list<ReceiptDiscountLine>(o, "discount_lines", [](const OrderedJson& v) {
    return read_money_line<ReceiptDiscountLine>(v, kDiscountLine);
  });
  r.total = field::integer(o, "total");
  r.payment_method = field::text(o, "payment_method");
  r.store_name = field::opt_text(o, "store_name");
  r.store_branch = field::opt_text(o, "store_branch");
  r.store_address = field::opt_text(o, "store_address");
  r.store_phone = field::opt_text(o, "store_phone");
  r.store_biz_number = field::opt_text(o, "store_biz_number");
  r.store_owner = field::opt_text(o, "store_owner");
  r.table_no = field::opt_text(o, "table_no");
  r.pos_no = field::opt_text(o, "pos_no");
  r.bill_no = field::opt_text(o, "bill_no");
  r.cashier = field::opt_text(o, "cashier");
  r.vat_taxable = field::opt_integer(o, "vat_taxable");
  r.vat = field::opt_integer(o, "vat");
  r.vat_exempt = field::opt_integer(o, "vat_exempt");
  r.received_amount = field::opt_integer(o, "received_amount");
  r.payments = opt_list<ReceiptPaymentLine>(o, "payments", [](const OrderedJson& v) {
    return read_money_line<ReceiptPaymentLine>(v, kPaymentLine);
  });
  // A missing or null slip leaves the field unset, and the receipt then omits that block. A slip
  // that is present but malformed rejects the whole receipt.
  if (const OrderedJson* v = member(o, "card_slip")) r.card_slip = read_card_slip(*v);
  if (const OrderedJson* v = member(o, "external_slip")) r.external_slip = read_external_slip(*v);
  r.printed_at = field::opt_text(o, "printed_at");
  r.payment_details = opt_list<std::string>(o, "payment_details", read_detail);
  return r;
}

std::vector<OrderTicketItem> read_order_ticket_items(const OrderedJson& value) {
  // The value itself must be the array; null is rejected, while an empty array gives no items.
  return elements<OrderTicketItem>(value, read_ticket_item);
}

}  // namespace kiosk::printer
