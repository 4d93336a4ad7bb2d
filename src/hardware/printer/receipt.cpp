/*
 * Turns one receipt record into a run of printer commands and text lines. The entry point first
 * takes a copy with its texts in printable form; each block then reads that copy and appends its
 * part to the same Printout, so the order of the calls is the order on the paper. Alignment and
 * bold carry over from one block to the next, which is why a block that switches bold on also
 * switches it off. Amounts are unsigned 32-bit won, so subtractions stop at zero and the row
 * product is widened to 64 bits.
 */
#include "hardware/printer/receipt.h"

#include <fmt/format.h>

namespace kiosk::printer {
namespace {

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

void make_printable(std::string& s) { s = printable_text(s); }
void make_printable(std::optional<std::string>& s) {
  if (s) make_printable(*s);
}

// Every text of the record as the printer can show it, so that the columns
// below count what is printed.
ReceiptData printable(ReceiptData d) {
  // Works on the by-value copy, so the caller's record keeps its texts. A text that a block starts
  // to print must be added here as well; order_number is left out because no block prints it.
  for (ReceiptItem& item : d.items) {
    make_printable(item.name);
    make_printable(item.options);
  }
  if (d.discount_lines)
    for (ReceiptDiscountLine& l : *d.discount_lines) make_printable(l.label);
  make_printable(d.payment_method);
  for (std::optional<std::string>* s :
       {&d.store_name, &d.store_branch, &d.store_address, &d.store_phone, &d.store_biz_number,
        &d.store_owner, &d.table_no, &d.pos_no, &d.bill_no, &d.cashier, &d.printed_at})
    make_printable(*s);
  if (d.payments)
    for (ReceiptPaymentLine& l : *d.payments) make_printable(l.label);
  if (d.card_slip) {
    CardSlipInfo& c = *d.card_slip;
    for (std::optional<std::string>* s :
         {&c.card_no, &c.installment, &c.card_company, &c.acquirer, &c.approval_no, &c.message})
      make_printable(*s);
  }
  if (d.external_slip) make_printable(d.external_slip->card_no);
  if (d.payment_details)
    for (std::string& detail : *d.payment_details) make_printable(detail);
  return d;
}

void amount_line(Printout& out, std::string_view label, uint32_t amount) {
  out.line(two_column_line(label, format_amount(amount)));
}

void store_block(Printout& out, const ReceiptData& d) {
  // Only an absent name takes the default; an empty one is kept.
  std::string store = d.store_name ? *d.store_name : "Pernavik Coffee";
  if (non_empty(d.store_branch)) store = fmt::format("{}({})", store, *d.store_branch);
  out.command(cmd::kBoldOn);
  out.line(store);
  out.command(cmd::kBoldOff);
  if (non_empty(d.store_address)) out.line(*d.store_address);
  if (non_empty(d.store_phone)) out.line("TEL " + *d.store_phone);
  bool biz = non_empty(d.store_biz_number);
  bool owner = non_empty(d.store_owner);
  if (biz && owner)
    out.line(fmt::format("사업자: {}  대표: {}", *d.store_biz_number, *d.store_owner));
  else if (biz)
    out.line("사업자: " + *d.store_biz_number);
  else if (owner)
    out.line("대표: " + *d.store_owner);
}

void item_block(Printout& out, const ReceiptData& d) {
  out.separator();
  out.line(item_table_header());
  out.separator();
  bool any_exempt = false;
  for (const ReceiptItem& item : d.items) {
    bool exempt = item.tax_exempt.value_or(false);
    any_exempt = any_exempt || exempt;
    // Without a unit_price the row's price counts as the price of one piece.
    uint64_t unit = item.unit_price.value_or(item.price);
    // Two 32-bit factors cannot overflow 64 bits, and the cap keeps the later cast to uint32_t
    // from wrapping. The discount comes off once per row, not per piece: 5800 x 1 with a discount
    // of 500 gives 5300, and a discount above the amount gives 0.
    uint64_t amount = std::min<uint64_t>(unit * item.qty, 0xFFFFFFFFull);
    if (item.discount) amount = amount > *item.discount ? amount - *item.discount : 0;
    out.line(item_row(exempt ? "*" + item.name : item.name, item.qty, item.discount.value_or(0),
                      static_cast<uint32_t>(amount)));
    if (item.options) {
      // Options made up only of blanks print no line.
      std::string options = trim(*item.options);
      if (!options.empty()) out.line("  ▶ " + options);
    }
  }
  if (any_exempt) out.line("* 표시는 부가세면세품목입니다.");
  out.blank();
}

void discount_block(Printout& out, const ReceiptData& d) {
  // A zero discount drops the whole block, including the subtotal and any discount_lines.
  if (d.discount == 0) return;
  amount_line(out, "소     계", d.subtotal);
  if (d.discount_lines) {
    for (const ReceiptDiscountLine& l : *d.discount_lines) {
      if (l.amount == 0) continue;
      out.line(two_column_line("- " + l.label, "-" + format_amount(l.amount)));
    }
  }
  out.line(two_column_line("할 인 합 계", "-" + format_amount(d.discount)));
  out.blank();
}

void vat_block(Printout& out, const ReceiptData& d) {
  uint32_t exempt = d.vat_exempt.value_or(0);
  uint32_t taxable = 0;
  uint32_t vat = 0;
  // The given figures are used only as a pair. If either is missing, both are worked out from the
  // total.
  if (d.vat_taxable && d.vat) {
    taxable = *d.vat_taxable;
    vat = *d.vat;
  } else {
    // The total includes the tax, so the tax is one eleventh of what remains after the exempt
    // part. For a total of 3600 with nothing exempt, 3605 / 11 gives 327 and the taxable value is
    // 3273. An exempt amount above the total makes all derived figures 0.
    uint32_t base = d.total > exempt ? d.total - exempt : 0;
    vat = static_cast<uint32_t>((static_cast<uint64_t>(base) + 5) / 11);  // nearest won, half up
    taxable = base > vat ? base - vat : 0;
  }
  amount_line(out, "부가세 과세 물품가액", taxable);
  amount_line(out, "부 가 세", vat);
  amount_line(out, "부가세 면세 물품가액", exempt);
  out.blank();
}

void totals_block(Printout& out, const ReceiptData& d) {
  out.command(cmd::kBoldOn);
  amount_line(out, "합     계", d.total);
  out.command(cmd::kBoldOff);
  amount_line(out, "받 을 금 액", d.total);
  amount_line(out, "받 은 금 액", d.received_amount.value_or(d.total));
  out.blank();
}

void payments_block(Printout& out, const ReceiptData& d) {
  out.line("결제수단별 결제내역");
  // Without a list, the payment method and the total stand in as the single line "01.". A list
  // that is present but empty prints the heading alone.
  std::vector<ReceiptPaymentLine> lines =
      d.payments ? *d.payments : std::vector<ReceiptPaymentLine>{{d.payment_method, d.total}};
  for (size_t i = 0; i < lines.size(); ++i)
    amount_line(out, fmt::format("{:02}. {}", i + 1, lines[i].label), lines[i].amount);
  out.blank();
}

void card_slip_block(Printout& out, const CardSlipInfo& c) {
  out.line("신용카드 매출전표");
  // Tests for presence only, so a value that is present but empty still prints its label, unlike
  // the store lines.
  auto row = [&out](const char* label, const std::optional<std::string>& v) {
    if (v) out.line(pad_label(label, *v));
  };
  row("[카드 번호]", c.card_no);
  row("[할 부 개월]", c.installment);
  row("[카드 사 명]", c.card_company);
  row("[매 입 사 명]", c.acquirer);
  row("[승 인 번 호]", c.approval_no);
  if (c.amount) out.line(pad_label("[결 제 금 액]", format_amount(*c.amount) + " 원"));
  row("[알림메세지]", c.message);
  out.blank();
}

void external_slip_block(Printout& out, const ExternalSlipInfo& e) {
  out.line("외부고객 매출전표");
  if (e.card_no) out.line(pad_label("[카드 번호]", *e.card_no));
  if (e.points) out.line(pad_label("[적립포인트]", std::to_string(*e.points) + " 점"));
  out.blank();
}

void footer(Printout& out, const ReceiptData& d, const std::tm& now) {
  std::string bill;
  // The number needs both parts, as in "0307-K1-000001" on 7 March. Its date comes from now, not
  // from printed_at; without the number the line still prints its asterisks.
  if (non_empty(d.pos_no) && non_empty(d.bill_no))
    bill = fmt::format("{}-{}-{}", format_local(now, "%m%d"), *d.pos_no, *d.bill_no);
  std::string cashier = non_empty(d.cashier) ? " CASHIER:" + *d.cashier : "";
  out.command(cmd::kAlignCenter);
  out.line(fmt::format("** {}{}", bill, cashier));
  // Feeds the last text onward before finish() cuts the paper.
  for (int i = 0; i < 4; ++i) out.blank();
  out.finish();
}

}  // namespace

void print_receipt(Printout& out, const ReceiptData& data, const std::tm& now) {
  // The blocks must get this copy, not data, or their column widths would be measured on text that
  // differs from what is printed.
  const ReceiptData d = printable(data);
  out.command(cmd::kInitialise);
  out.command(cmd::kAlignCenter);
  out.command(cmd::kBoldOn);
  out.command(cmd::kSizeDoubleHeight);
  out.line("[ 정상영수증 ]");
  out.command(cmd::kSizeNormal);
  out.command(cmd::kBoldOff);
  store_block(out, d);

  // The title and the store block are centred; the table and all blocks up to the footer rely on
  // this left alignment.
  out.command(cmd::kAlignLeft);
  out.line(fmt::format("테이블: [{}]", d.table_no.value_or("")));
  out.line(format_receipt_date(d.printed_at, d.pos_no, d.bill_no, now));
  item_block(out, d);
  discount_block(out, d);
  vat_block(out, d);
  totals_block(out, d);
  payments_block(out, d);
  if (d.card_slip) card_slip_block(out, *d.card_slip);
  if (d.external_slip) external_slip_block(out, *d.external_slip);
  if (d.payment_details) {
    out.command(cmd::kAlignLeft);
    for (const std::string& detail : *d.payment_details)
      if (!trim(detail).empty()) out.line(detail);
    out.blank();
  }
  footer(out, d, now);
}

ReceiptData test_page_data() {
  // No VAT figures and no printed_at are set, so the sample also runs the derived VAT and passes
  // an empty print time to the date line.
  ReceiptData d;
  d.order_number = "TEST-001";
  d.items.push_back(
      ReceiptItem{"(HOT)카페 라떼", 1, 3600, 3600u, 0u, std::string("M"), std::nullopt});
  d.subtotal = 3600;
  d.discount = 0;
  d.total = 3600;
  d.payment_method = "신용카드";
  d.store_name = "페르나빅 키오스크 테스트";
  d.store_address = "서울특별시 강남구 테헤란로 123";
  d.store_phone = "02-1234-5678";
  d.store_biz_number = "123-45-67890";
  d.store_owner = "최점주";
  d.pos_no = "K1";
  d.bill_no = "000001";
  d.payments = std::vector<ReceiptPaymentLine>{{"신용카드", 3600}};
  d.card_slip = CardSlipInfo{
      "5137-****-****-763*", "일시불", "롯데카드", "롯데카드", "23104105", 3600u, "KICC전송"};
  d.payment_details = std::vector<std::string>{"스탬프 적립: +2개 (누적 7/10)"};
  return d;
}

}  // namespace kiosk::printer
