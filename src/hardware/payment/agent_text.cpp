/*
 * Translates between the kiosk's payment data and the agent's text protocol, without input or
 * output of its own. In one direction, builders place values at numbered positions and, apart from
 * the identifier prompt, hand them to build_request_text, which joins them with '^'. In the other,
 * a reply is a map from key to text: is_approved judges it, and separate functions shape it into a
 * success or failure response, which to_json renders. The check functions belong before the
 * builders; they return nothing for acceptable input and otherwise a "CODE: message" text that
 * payment_error_response can split.
 */
#include "hardware/payment/agent_text.h"

#include <fmt/core.h>

#include "bridge/command.h"
#include "json.h"
#include "platform/utf8.h"

namespace kiosk::payment {
namespace {

// An absent value becomes an explicit null, so the key is still present in the JSON.
OrderedJson opt(const std::optional<std::string>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// Returns null for a missing key, which callers can tell from an empty value. The pointer refers
// into the reply and is valid only while that lives unchanged.
const std::string* find(const EasyCardReply& reply, const char* key) {
  auto it = reply.find(key);
  return it == reply.end() ? nullptr : &it->second;
}

// Blanks are trimmed only for the test. The value is returned with its padding, because a
// cancellation sends it back as received.
std::optional<std::string> non_blank(const EasyCardReply& reply, const char* key) {
  const std::string* v = find(reply, key);
  if (v == nullptr || utf8::trim(*v).empty()) return std::nullopt;
  return *v;
}

// Codes are compared exactly, including case. An unknown one gets the general name and is not an
// error.
std::string brand_name(std::string_view code) {
  static const std::pair<std::string_view, std::string_view> kBrands[] = {
      {"KC", "카카오페이"}, {"KM", "카카오머니"}, {"SS", "SSG페이"},   {"SM", "SSG머니"},
      {"AP", "알리페이"},   {"WP", "위챗페이"},   {"ZP", "제로페이"},  {"AC", "앱카드"},
      {"BQ", "BC QR"},      {"NO", "네이버페이"}, {"NC", "네이버페이"}};
  for (auto [c, name] : kBrands)
    if (c == code) return std::string(name);
  return "간편결제";
}

// Anything other than exactly "01", an empty text included, counts as "00".
std::string purpose_code(std::string_view purpose) { return purpose == "01" ? "01" : "00"; }

// Printable ASCII without the field separator, between `min` and `max` bytes.
bool plain_field(std::string_view v, size_t min, size_t max, bool blank_allowed) {
  // Both limits are inclusive and count bytes, so a minimum of 0 lets an empty value through.
  if (v.size() < min || v.size() > max) return false;
  for (char c : v) {
    auto b = static_cast<unsigned char>(c);
    // Bytes above 0x7E go too, which rules out Korean and any other multi-byte text.
    if (b < 0x20 || b > 0x7E || c == '^') return false;
    if (b == 0x20 && !blank_allowed) return false;
  }
  return true;
}

}  // namespace

// Accepts an object or an array of exactly three elements in the order amount, payment_method,
// installment. Any other shape throws.
PaymentRequest payment_request_from_json(const nlohmann::json& v) {
  using bridge::FieldError;
  namespace field = bridge::field;
  PaymentRequest r;
  if (v.is_array()) {
    if (v.size() != 3)
      throw FieldError(fmt::format(
          "invalid length {}, expected struct PaymentRequest with 3 elements", v.size()));
    // The array form read by position, with the object form's field rules.
    const nlohmann::json o = {{"amount", v[0]}, {"payment_method", v[1]}, {"installment", v[2]}};
    // The value passed on is an object, so the recursion ends after this one step.
    return payment_request_from_json(o);
  }
  if (!v.is_object()) throw field::invalid_type(v, "struct PaymentRequest");
  r.amount = field::integer(v, "amount");
  r.payment_method = field::text(v, "payment_method");
  r.installment = field::opt_integer(v, "installment");
  return r;
}

OrderedJson reply_to_json(const EasyCardReply& reply) {
  OrderedJson o = OrderedJson::object();
  for (const auto& [k, v] : reply) o[k] = v;
  return o;
}

// Two kinds of absence: error_code, easy_pay_brand and raw_response are left out when unset, while
// the other optional fields appear as null.
OrderedJson PaymentResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["success"] = success;
  if (error_code) o["error_code"] = *error_code;
  o["approval_no"] = opt(approval_no);
  o["transaction_id"] = opt(transaction_id);
  o["card_name"] = opt(card_name);
  o["card_no"] = opt(card_no);
  o["message"] = message;
  o["transaction_date"] = opt(transaction_date);
  if (easy_pay_brand) o["easy_pay_brand"] = *easy_pay_brand;
  if (raw_response) o["raw_response"] = reply_to_json(*raw_response);
  return o;
}

OrderedJson IdentifierResult::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["success"] = success;
  o["identifier"] = opt(identifier);
  o["message"] = message;
  // Null when there is no reply, unlike in PaymentResponse, where the key is left out.
  o["raw_response"] = raw_response ? reply_to_json(*raw_response) : OrderedJson(nullptr);
  return o;
}

// Takes only the positions that carry a value and fills the rest with empty fields. {0, "D1"} and
// {2, "500"} give "D1^^500^" and so on, always with kRequestFields - 1 separators. If an index
// occurs twice, the later value wins.
std::string build_request_text(const std::vector<std::pair<size_t, std::string>>& fields) {
  std::vector<std::string> out(kRequestFields);
  for (const auto& [index, value] : fields) {
    // An index past the last field is ignored; writing it would run beyond the vector.
    if (index >= kRequestFields) continue;
    out[index] = value;
    // A separator inside a value would shift every field after it, so "a^b" is sent as "a b".
    for (char& c : out[index])
      if (c == '^') c = ' ';
  }
  std::string text;
  for (size_t i = 0; i < kRequestFields; ++i) {
    if (i) text += '^';
    text += out[i];
  }
  return text;
}

// Adds two digits per byte behind what out already holds: "B" appends "42".
void append_hex_upper(std::string_view bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside the digit
    // table.
    auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

// Without a barcode field 11 is "30" and field 21 stays empty; with one they are "20" and the code
// behind a "B".
std::string build_approval_request(uint32_t amount, const std::optional<std::string>& barcode) {
  std::vector<std::pair<size_t, std::string>> f = {
      {0, "D1"},         {2, std::to_string(amount)}, {3, "00"},
      {9, "NNNNNNNN"},   {11, barcode ? "20" : "30"}, {12, "A"},
      {17, "FRNM=SICL#"}};
  if (barcode) {
    std::string field = "B" + *barcode;
    // Barcodes with this prefix are sent as hex. The "B" is encoded along with the code but the
    // "$" is not, so field 21 starts "$4268515644554659". A code of 512 bytes grows to 1 + 2 * 513
    // = 1027 characters.
    if (barcode->size() >= 7 && barcode->compare(0, 7, "hQVDUFY") == 0) {
      std::string hex = "$";
      append_hex_upper(field, hex);
      field = std::move(hex);
    }
    f.emplace_back(21, std::move(field));
  }
  return build_request_text(f);
}

// Field 4 takes only the first six characters of the date, so "260131120000" would be sent as
// "260131". Number and id go out with whatever padding they carry.
std::string build_cancel_request(std::string_view approval_no, std::string_view transaction_id,
                                 std::string_view transaction_date, uint32_t amount) {
  return build_request_text({{0, "D4"},
                             {2, std::to_string(amount)},
                             {3, "00"},
                             {4, std::string(utf8::first_chars(transaction_date, 6))},
                             {5, std::string(approval_no)},
                             {9, "NNNNNNNN"},
                             {11, "30"},
                             {12, "A"},
                             {17, "FRNM=SICL#"},
                             {19, std::string(transaction_id)}});
}

// The installment is padded to at least two digits: 3 becomes "03", 12 stays "12", and an absent
// one is sent as "00".
std::string build_credit_approval(uint32_t amount, std::optional<uint32_t> installment) {
  return build_request_text({{0, "D1"},
                             {2, std::to_string(amount)},
                             {3, fmt::format("{:02}", installment.value_or(0))},
                             {11, "30"},
                             {12, "A"}});
}

// Differs from build_cancel_request in leaving fields 9 and 17 empty.
std::string build_credit_cancel(std::string_view approval_no, std::string_view transaction_id,
                                std::string_view transaction_date, uint32_t amount) {
  return build_request_text({{0, "D4"},
                             {2, std::to_string(amount)},
                             {3, "00"},
                             {4, std::string(utf8::first_chars(transaction_date, 6))},
                             {5, std::string(approval_no)},
                             {11, "30"},
                             {12, "A"},
                             {19, std::string(transaction_id)}});
}

std::string build_cash_receipt(uint32_t amount, std::string_view purpose) {
  return build_request_text(
      {{0, "B1"}, {1, purpose_code(purpose)}, {2, std::to_string(amount)}, {11, "30"}, {12, "A"}});
}

// The mode picks between two forms. Exactly "voluntary" gives "B4" with a fixed "00" in field 1
// and no identifier; any other mode, or none, gives "B2" with the purpose and the identifier.
std::string build_cash_receipt_cancel(std::string_view approval_no,
                                      std::string_view transaction_date, uint32_t amount,
                                      const std::optional<std::string>& reason,
                                      const std::optional<std::string>& purpose,
                                      const std::optional<std::string>& identifier,
                                      const std::optional<std::string>& mode) {
  bool voluntary = mode && *mode == "voluntary";
  // Only "1", "2" and "3" pass; a missing or different reason is sent as "1".
  std::string why = reason && (*reason == "1" || *reason == "2" || *reason == "3") ? *reason : "1";
  std::vector<std::pair<size_t, std::string>> f = {
      {0, voluntary ? "B4" : "B2"},
      {1, voluntary ? "00" : purpose_code(purpose.value_or(""))},
      {2, std::to_string(amount)},
      {3, why},
      {4, std::string(utf8::first_chars(transaction_date, 6))},
      {5, std::string(approval_no)},
      {9, "NNNNNNNN"},
      {11, "30"},
      {12, "A"}};
  // An absent identifier yields an empty field 26, the same text as not setting it.
  if (!voluntary) f.emplace_back(26, identifier.value_or(""));
  return build_request_text(f);
}

// This request has its own short layout and bypasses build_request_text, so it must replace '^'
// itself. A time-out of 20 gives "CR^C3^^^^20^", then the prompt, then "^true^".
std::string build_identifier_request(const std::optional<std::string>& prompt,
                                     std::optional<uint32_t> timeout_sec) {
  // The default stands in only for an absent prompt; an empty one is sent empty.
  std::string text = prompt.value_or("전화번호를 입력해주세요");
  for (char& c : text)
    if (c == '^') c = ' ';
  return fmt::format("CR^C3^^^^{}^{}^true^", timeout_sec.value_or(30), text);
}

// Both codes must be present and good. A reply with SUC "00" but RS04 "8001", or with no RS04, is
// not an approval. Padding around either code is ignored.
bool is_approved(const EasyCardReply& reply) {
  const std::string* suc = find(reply, "SUC");
  const std::string* rs04 = find(reply, "RS04");
  return suc && rs04 && utf8::trim(*suc) == "00" && utf8::trim(*rs04) == "0000";
}

// Marks the response as successful without looking at the codes, so is_approved has to be asked
// first.
PaymentResponse payment_success_response(const EasyCardReply& reply, std::string_view message) {
  PaymentResponse r;
  r.success = true;
  r.message = std::string(message);
  r.raw_response = reply;
  r.approval_no = non_blank(reply, "RS09");
  r.transaction_id = non_blank(reply, "RS08");
  r.card_no = non_blank(reply, "RQ04");
  r.transaction_date = non_blank(reply, "RS07");
  r.easy_pay_brand = non_blank(reply, "RS21");
  // The name comes from the first source present: RS12, then RS14, then the brand for a two-byte
  // RS21, and at last the general name.
  if (const std::string* v = find(reply, "RS12")) {
    r.card_name = *v;
  } else if (const std::string* v14 = find(reply, "RS14")) {
    r.card_name = *v14;
  } else if (const std::string* b = find(reply, "RS21"); b && b->size() == 2) {
    r.card_name = brand_name(*b);
  } else {
    r.card_name = "간편결제";
  }
  return r;
}

// Finds the most telling code and message for a refused reply; fallback is the text used when the
// agent sent none.
PaymentResponse payment_failure_response(const EasyCardReply& reply, std::string_view fallback) {
  PaymentResponse r;
  auto trimmed = [&](const char* key) -> std::optional<std::string> {
    const std::string* v = find(reply, key);
    if (!v) return std::nullopt;
    return std::string(utf8::trim(*v));
  };
  // The first code that signals a refusal wins, in the order SUC, RS04, RS02. With SUC "00" and
  // RS04 "8001" the code is "8001". RS02 counts only when it is four bytes long. If none
  // qualifies, error_code stays unset.
  if (auto suc = trimmed("SUC"); suc && !suc->empty() && *suc != "00") {
    r.error_code = *suc;
  } else if (auto rs04 = trimmed("RS04"); rs04 && !rs04->empty() && *rs04 != "0000") {
    r.error_code = *rs04;
  } else if (auto rs02 = trimmed("RS02"); rs02 && rs02->size() == 4 && *rs02 != "0000") {
    r.error_code = *rs02;
  }
  // The agent's own message goes first, even when the code has a text here.
  if (auto msg = trimmed("MSG"); msg && !msg->empty()) {
    r.message = *msg;
  } else if (!r.error_code) {
    r.message = std::string(fallback);
  } else if (*r.error_code == "8760") {
    r.message =
        "간편결제 승인기관에서 결제코드를 승인하지 않았습니다. 취소 후 다시 스캔해 주세요. 계속 "
        "거절되면 단말 로그를 확인해 주세요. (응답코드 8760)";
  } else {
    // A fallback of "결제 실패" with code "01" becomes "결제 실패 (응답코드 01)".
    r.message = fmt::format("{} (응답코드 {})", fallback, *r.error_code);
  }
  r.raw_response = reply;
  return r;
}

// Splits at the first colon, but only when the part before it starts with "EASYCARD_".
// "EASYCARD_HTTP_STATUS_404: ..." yields a code and a message, while "JSON parse error: ..." has a
// colon too and stays whole, without a code.
PaymentResponse payment_error_response(std::string_view error_text) {
  PaymentResponse r;
  auto colon = error_text.find(':');
  if (colon != std::string_view::npos) {
    auto code = utf8::trim(error_text.substr(0, colon));
    if (code.rfind("EASYCARD_", 0) == 0) {
      r.error_code = std::string(code);
      r.message = std::string(utf8::trim(error_text.substr(colon + 1)));
      return r;
    }
  }
  r.message = std::string(error_text);
  return r;
}

// A transport error becomes the message unsplit and leaves raw_response unset. Success needs SUC
// "00" and an RDATA that is not blank; everything else is reported as a failed input.
IdentifierResult identifier_result(const AgentOutcome& outcome) {
  IdentifierResult r;
  if (!outcome.ok()) {
    r.message = outcome.error();
    return r;
  }
  const EasyCardReply& reply = outcome.reply();
  r.raw_response = reply;
  const std::string* suc = find(reply, "SUC");
  const std::string* rdata = find(reply, "RDATA");
  if (suc && *suc == "00" && rdata && !utf8::trim(*rdata).empty()) {
    r.success = true;
    r.identifier = std::string(utf8::trim(*rdata));
    r.message = "식별번호 입력 완료";
    return r;
  }
  if (const std::string* msg = find(reply, "MSG"))
    r.message = *msg;
  else if (const std::string* rs03 = find(reply, "RS03"))
    r.message = *rs03;
  else
    r.message = "식별번호 입력이 취소되었습니다.";
  return r;
}

// Stricter than plain_field with blanks allowed: 8 to 512 bytes and no blank. A '^' must be
// refused here, since build_request_text would replace it and a different code would be charged.
std::optional<std::string> check_barcode(std::string_view barcode) {
  bool ok = barcode.size() >= 8 && barcode.size() <= 512;
  for (char c : barcode) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E || c == '^') ok = false;
  }
  if (ok) return std::nullopt;
  return "EASYCARD_INVALID_BARCODE: 결제 바코드를 읽지 못했습니다. 다시 스캔해 주세요.";
}

// The approval number, transaction id and date are echoed from an earlier reply
// of the agent, which pads them with blanks; blanks are kept, anything that
// could end, split or shift a field is refused.
std::optional<std::string> check_approval_no(std::string_view value) {
  // The length test alone would accept a value of nothing but blanks, so the trimmed text is
  // tested as well. A padded number passes unchanged.
  if (plain_field(value, 1, 32, true) && !utf8::trim(value).empty()) return std::nullopt;
  return "EASYCARD_INVALID_APPROVAL_NO: 승인번호 형식이 올바르지 않습니다.";
}

std::optional<std::string> check_transaction_id(std::string_view value) {
  // May be empty, unlike the approval number.
  if (plain_field(value, 0, 64, true)) return std::nullopt;
  return "EASYCARD_INVALID_TRANSACTION_ID: 거래고유번호 형식이 올바르지 않습니다.";
}

std::optional<std::string> check_transaction_date(std::string_view value) {
  if (plain_field(value, 0, 32, true)) return std::nullopt;
  return "EASYCARD_INVALID_TRANSACTION_DATE: 거래일자 형식이 올바르지 않습니다.";
}

std::optional<std::string> check_identifier(std::string_view value) {
  // May be empty, but no blank is allowed anywhere in it.
  if (plain_field(value, 0, 40, false)) return std::nullopt;
  return "EASYCARD_INVALID_IDENTIFIER: 식별번호 형식이 올바르지 않습니다.";
}

// The prompt may be Korean; what it must not carry is a control character
// (a NUL or line break would cut the request short) or a damaged UTF-8 byte.
std::optional<std::string> check_prompt(std::string_view value) {
  static const char* kBad = "EASYCARD_INVALID_PROMPT: 안내 문구 형식이 올바르지 않습니다.";
  if (utf8::length(value) > 100) return kBad;
  // No increment here: next_code_point moves i forward, and the distance from start is the number
  // of bytes the character took.
  for (size_t i = 0; i < value.size();) {
    size_t start = i;
    char32_t cp = 0;
    if (!utf8::next_code_point(value, i, cp)) return kBad;
    size_t n = i - start;
    if (n == 1 && (cp < 0x20 || cp == 0x7F)) return kBad;
    // C1 controls (U+0080 to U+009F) as well.
    if (n == 2 && cp >= 0x80 && cp <= 0x9F) return kBad;
  }
  // A '^' is not refused, because build_identifier_request turns it into a blank.
  return std::nullopt;
}

}  // namespace kiosk::payment
