/*
 * Masks card numbers inside free text by overwriting their middle digits with '*'. The text is
 * split into runs of digits, runs linked by separators form a chain, and each chain is searched
 * for windows of whole runs that pass the Luhn check. Masking replaces characters one for one in a
 * single copy, so positions held in a Group stay valid throughout. The overloads for results apply
 * this to chosen fields and to the raw reply's values.
 */
#include "hardware/payment/card_numbers.h"

#include <array>
#include <vector>

#include "hardware/payment/agent_text.h"

namespace kiosk::payment {
namespace {

constexpr size_t kMinDigits = 13, kMaxDigits = 19;
constexpr size_t kKeptFront = 6, kKeptBack = 4;
// Separators between digit groups: "4111 1111", "4111-1111", "4111 - 1111".
constexpr size_t kMaxSeparators = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == ' ' || c == '-'; }

// A run of contiguous digits: [begin, end) in the text.
struct Group {
  size_t begin;
  size_t end;
  size_t digits() const { return end - begin; }
};

// Luhn doubles every second digit counted from the right, so the window is read backwards. The
// doubling state carries over from one group to the next. A doubled 8 gives 16 and counts as 7.
bool passes_luhn(std::string_view text, const std::vector<Group>& groups, size_t first,
                 size_t last) {
  int sum = 0;
  bool twice = false;
  for (size_t g = last + 1; g-- > first;) {
    for (size_t i = groups[g].end; i-- > groups[g].begin;) {
      int d = text[i] - '0';
      if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
      sum += d;
      twice = !twice;
    }
  }
  return sum % 10 == 0;
}

void mask_window(std::string& out, const std::vector<Group>& groups, size_t first, size_t last) {
  size_t total = 0;
  for (size_t g = first; g <= last; ++g) total += groups[g].digits();
  size_t n = 0;
  // With 16 digits, n from 6 to 11 is starred. The caller passes windows of at least 13 digits, so
  // the unsigned subtraction cannot wrap.
  for (size_t g = first; g <= last; ++g)
    for (size_t i = groups[g].begin; i < groups[g].end; ++i, ++n)
      if (n >= kKeptFront && n < total - kKeptBack) out[i] = '*';
}

// Groups joined by separators form a chain; within it the longest window of
// whole groups, from the left, that holds a card number is masked, then the
// search goes on after it. A single group of more than 19 digits is an id,
// not a card number.
void mask_chain(std::string& out, const std::vector<Group>& groups) {
  for (size_t first = 0; first < groups.size();) {
    // groups.size() stands for "nothing found", as no valid index can equal it.
    size_t digits = 0, found = groups.size();
    for (size_t last = first; last < groups.size(); ++last) {
      digits += groups[last].digits();
      if (digits > kMaxDigits) break;
      if (digits >= kMinDigits && passes_luhn(out, groups, first, last)) found = last;
    }
    if (found == groups.size()) {
      ++first;
      continue;
    }
    mask_window(out, groups, first, found);
    first = found + 1;
  }
}

void mask_text(std::string& text) { text = mask_card_numbers(text); }
void mask_text(std::optional<std::string>& text) {
  if (text) mask_text(*text);
}

void mask_reply(std::optional<EasyCardReply>& reply, std::string_view also_kept) {
  if (!reply) return;
  for (auto& [key, value] : *reply)
    if (!holds_number_or_id(key) && key != also_kept) mask_text(value);
}

}  // namespace

std::string mask_card_numbers(std::string_view text) {
  std::string out(text);
  std::vector<Group> chain;
  size_t i = 0;
  while (i < out.size()) {
    if (!is_digit(out[i])) {
      ++i;
      continue;
    }
    Group g{i, i};
    while (g.end < out.size() && is_digit(out[g.end])) ++g.end;
    chain.push_back(g);
    size_t next = g.end;
    while (next < out.size() && is_separator(out[next]) && next - g.end < kMaxSeparators) ++next;
    bool joined = next > g.end && next < out.size() && is_digit(out[next]);
    if (!joined) {
      // Text that ends in a digit also gets here: nothing follows the run, so joined is false and
      // the last chain is still searched.
      mask_chain(out, chain);
      chain.clear();
    }
    i = joined ? next : g.end;
  }
  return out;
}

bool holds_number_or_id(std::string_view key) {
  static constexpr std::array<std::string_view, 7> kKeys = {
      "rq07", "rs07", "rs08", "rs09", "approval_no", "transaction_id", "transaction_date"};
  std::string lower(key);
  // Only A to Z are folded, so the result does not depend on the locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto k : kKeys)
    if (k == lower) return true;
  return false;
}

void mask_card_numbers(PaymentResponse& r) {
  mask_text(r.card_no);
  mask_text(r.card_name);
  mask_text(r.message);
  mask_reply(r.raw_response, "");
}

void mask_card_numbers(IdentifierResult& r) {
  mask_text(r.message);
  mask_reply(r.raw_response, "RDATA");
}

}  // namespace kiosk::payment
