"""The printouts of real orders inside the kiosk host, walked as a customer
walks them: the menu with chosen options, "/payment" with a coupon and the
membership step, the card dialog against the agent simulator, the pager step
of the completion screen, the order ticket printed by itself and the receipt
on request; an order paid from the member's store credit; and a card order
whose ticket fails on a printer that is gone and is printed again once the
printer is back. What the virtual printer received is compared with the files
in golden/ (the host runs with a fixed printout clock). Run by
tests/layers/56-host-payment.sh, which starts the back end and the agent
simulator (KIOSK_EASYCARD_PORT)."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from printer_rig import expect_golden, start_printer  # noqa: E402
from driver import TICKET_FAILED, agent, alert_texts, button_with_text, go_to_payment, membership_asked  # noqa: E402
from driver import SignedInHost, open_menu_card, press_in, press_in_dialog, press_pay, psql, reload_page  # noqa: E402
from driver import skip_membership, text_of, wait_button, wait_for  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PRINT_CLOCK = "2025-03-15 14:30:05"
MEMBER_PHONE = "01012345678"
# The stamps the member holds before each order, so that the stamp line printed
# does not depend on the orders earlier tests of the layer made for the member.
STAMPS_BEFORE = 3

# The order number comes from the store's shared numbering, which the layer's
# earlier orders move on, and the approval number from the agent's random draw:
# both differ from run to run, so they are replaced by these marks before the
# comparison (the order number stands on a line of its own in large type, the
# approval number on its slip row). The bill number is the device's own daily
# count, fresh in the test's data folder, so it is compared as printed.
ORDER_MARK = b"<order-number>"
APPROVAL_MARK = b"<approval-number>"
LARGE_TYPE = b"\x1d\x21\x33"
APPROVAL_ROW = "[승 인 번 호]".encode("cp949")


def option_choice(d, name):
    return d.execute_script(
        "return [...document.querySelectorAll('[data-testid=option-list] button[aria-pressed]')]"
        ".find((b) => b.textContent.includes(arguments[0])) || null",
        name,
    )


def choose_line(d, name, choices=(), extras=(), more=0):
    """A menu item into the cart with the named option choices, those of the
    extra groups (shots, syrups: behind the dialog's "옵션 추가"), and `more` units over one."""
    open_menu_card(d, name)
    for choice in choices:
        WebDriverWait(d, 10).until(lambda d: option_choice(d, choice)).click()
    if extras:
        wait_button(d, "옵션 추가").click()
    for choice in extras:
        WebDriverWait(d, 10).until(lambda d: option_choice(d, choice)).click()
    for _ in range(more):
        d.execute_script("document.querySelector('[aria-label=\"수량 증가\"]').click()")
    wait_button(d, "장바구니 담기").click()
    WebDriverWait(d, 10).until(lambda d: d.execute_script("return !document.querySelector('[role=dialog]')"))


def member_with_stamps(store_id):
    psql(
        "select kiosk_admin.set_stamps(m.id, '%s', %d) from private.members m where m.phone = '%s'"
        % (store_id, STAMPS_BEFORE, MEMBER_PHONE)
    )


def last_order():
    """The newest order's display number and its approval number (empty without a terminal payment)."""
    row = psql(
        "select o.display_number || '|' || coalesce(p.approval_no, '') from public.orders o"
        " left join public.payments p on p.order_id = o.id order by o.created_at desc limit 1"
    )
    return row.split("|")


def without_order_number(test, ticket, number):
    line = LARGE_TYPE + number.encode() + b"\r\n"
    test.assertEqual(ticket.count(line), 1, ticket)
    return ticket.replace(line, LARGE_TYPE + ORDER_MARK + b"\r\n")


def without_approval_number(test, receipt, number):
    row = re.compile(b"(" + re.escape(APPROVAL_ROW) + b" +)" + re.escape(number.encode()) + b"\r\n")
    normalised, n = row.subn(rb"\1" + APPROVAL_MARK + b"\r\n", receipt)
    test.assertEqual(n, 1, receipt)
    return normalised


class CheckoutPrintouts(SignedInHost):
    DATA_PREFIX = "kiosk-checkout-print-"
    SCREENSHOT = "host-checkout-printouts.png"

    @classmethod
    def before_host(cls):
        cls.printer = start_printer(cls.data_home, PRINT_CLOCK)

    @classmethod
    def after_host(cls):
        cls.printer.stop()

    def setUp(self):
        agent("/__control/reset", {})
        member_with_stamps(self.store_id)

    # --- the walk -------------------------------------------------------------

    def order(self, total):
        """From the idle screen to "/payment": an iced americano with an extra shot twice, and a latte."""
        d = self.d
        # Loaded by the page itself, as the checkout road does: a WebDriver get
        # from the completion screen may be answered while the old page is still there.
        reload_page(d, "/")
        wait_button(d, "주문하기").click()
        wait_button(d, "매장 식사").click()
        WebDriverWait(d, 10).until(lambda d: d.current_url.endswith("/menu"))
        choose_line(d, "아메리카노", ("ICED",), ("샷 1개 추가",), more=1)
        choose_line(d, "카페라떼")
        go_to_payment(d)
        shown = wait_for("the amount to pay", lambda: text_of(d, "[data-testid='checkout-total']"))
        self.assertEqual(shown, total)

    def as_member(self):
        """The membership step: yes, the member's phone on the keypad, and on to the payment."""
        membership_asked(self.d)
        wait_button(self.d, "예").click()
        press_in_dialog(self.d, *MEMBER_PHONE[3:])
        wait_for("the member card", lambda: "회원 확인 완료" in (text_of(self.d, "[role=dialog]") or ""))
        wait_button(self.d, "확인 후 결제 진행").click()

    def take_pager(self, number):
        """The completion screen's pager step: the bell's number on its keypad."""
        d = self.d
        WebDriverWait(d, 60).until(lambda d: d.current_url.endswith("/complete"))
        WebDriverWait(d, 15).until(lambda d: text_of(d, "[data-testid='pager-entry']") is not None)
        press_in(d, "[data-testid='pager-entry']", *number, "번호 확인 · 저장")

    def printed_ticket(self, since):
        order_number, approval = last_order()
        ticket = self.printer.wait_printout(since)
        self.assertEqual(text_of(self.d, "[data-testid='order-number']"), order_number)
        return without_order_number(self, ticket, order_number), approval

    def printed_receipt(self):
        since = self.printer.size()
        wait_button(self.d, "영수증 출력").click()
        receipt = self.printer.wait_printout(since)
        WebDriverWait(self.d, 10).until(
            lambda d: d.execute_script(
                "const b = document.querySelector('[data-testid=receipt-button]');"
                "return b.disabled && b.textContent.includes('출력 완료')"
            )
        )
        return receipt

    # --- the roads ------------------------------------------------------------

    def test_1_a_card_order_with_a_coupon_prints_its_ticket_and_receipt(self):
        d = self.d
        self.order("14,600원")
        button_with_text(d, "쿠폰 사용").click()
        press_in_dialog(d, *"SPRING2026A1", "확인")
        press_in_dialog(d, "적용 →")
        wait_for("the coupon's discount", lambda: text_of(d, "[data-testid='checkout-total']") == "13,140원")
        since = self.printer.size()
        self.assertEqual(press_pay(d), "💳 13,140원 결제하기")
        self.as_member()
        self.take_pager("12")
        ticket, approval = self.printed_ticket(since)
        expect_golden(self, "card_order_ticket.bin", ticket)
        self.assertRegex(approval, r"^\d{8}$")
        expect_golden(self, "card_order_receipt.bin", without_approval_number(self, self.printed_receipt(), approval))

    def test_2_store_credit_prints_as_the_payment(self):
        d = self.d
        self.order("14,600원")
        button_with_text(d, "선결제").click()
        since = self.printer.size()
        self.assertEqual(press_pay(d), "💰 선결제 14,600원")
        self.as_member()
        self.take_pager("7")
        _, approval = self.printed_ticket(since)
        self.assertEqual(approval, "")
        self.assertEqual(agent("/__control/requests"), [])
        expect_golden(self, "store_credit_receipt.bin", self.printed_receipt())

    def test_3_a_printer_gone_during_a_card_order_prints_again_once_back(self):
        d = self.d
        self.printer.stop()
        try:
            self.order("14,600원")
            self.assertEqual(press_pay(d), "💳 14,600원 결제하기")
            skip_membership(d)
            self.take_pager("12")
            wait_for("the ticket's failure", lambda: TICKET_FAILED in "".join(alert_texts(d)))
        finally:
            self.printer.start()
        since = self.printer.size()
        wait_button(d, "주문번호표 다시 출력").click()
        ticket, _ = self.printed_ticket(since)
        expect_golden(self, "card_order_ticket.bin", ticket)
        WebDriverWait(d, 10).until(lambda d: alert_texts(d) == [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
