"""The completion screen's printouts inside the real kiosk host, on the virtual
printer: the order ticket once the screen is ready, the receipt on request, a
printer that is gone and comes back. The bytes the printer received are
compared with the files in golden/ (the host runs with a fixed printout clock).

The test walks the menu to "/payment" and hands over the route state the way
the checkout does when a card payment is approved and the order committed, so
that each case needs no payment; test_checkout_printouts.py takes the same
printouts on the road of a real card payment. Run by
tests/layers/55-host-ordering.sh."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from printer_rig import expect_golden, start_printer  # noqa: E402
from driver import LINES, button_with_text, go_to_payment, hand_route_state, order_lines, route_state  # noqa: E402
from driver import TICKET_FAILED, SignedInHost, alert_texts, wait_button  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PRINT_CLOCK = "2025-03-15 14:30:05"
class CompletePrinting(SignedInHost):
    DATA_PREFIX = "kiosk-print-"
    SCREENSHOT = "host-complete-printing.png"
    SCRIPT_TIMEOUT = 10

    @classmethod
    def before_host(cls):
        cls.printer = start_printer(cls.data_home, PRINT_CLOCK)

    @classmethod
    def after_host(cls):
        cls.printer.stop()

    def reach_complete(self, order_number):
        d = self.d
        order_lines(d, LINES)
        go_to_payment(d)
        hand_route_state(d, route_state(order_number))
        # The demo store uses vibration bells; this order takes none.
        wait_button(d, "건너뛰기").click()
        WebDriverWait(d, 10).until(lambda d: d.execute_script(
            "return !document.querySelector('[data-testid=complete-content]').hidden"))

    def test_1_ticket_at_once_and_the_receipt_on_request(self):
        d = self.d
        since = self.printer.size()
        self.reach_complete("A-101")
        expect_golden(self, "ticket.bin", self.printer.wait_printout(since))

        since = self.printer.size()
        wait_button(d, "영수증 출력").click()
        expect_golden(self, "receipt.bin", self.printer.wait_printout(since))
        WebDriverWait(d, 10).until(lambda d: d.execute_script(
            "const b = document.querySelector('[data-testid=receipt-button]');"
            "return b.disabled && b.textContent.includes('출력 완료')"))
        self.assertEqual(alert_texts(d), [])
        button_with_text(d, "처음").click()
        WebDriverWait(d, 10).until(lambda d: d.current_url.rstrip("/").endswith("kiosk://app"))

    def test_2_a_printer_that_is_gone_and_back(self):
        d = self.d
        self.printer.stop()
        self.reach_complete("A-102")
        WebDriverWait(d, 15).until(lambda d: TICKET_FAILED in "".join(alert_texts(d)))
        # The screen waits for the customer or staff instead of counting down.
        countdown = "return document.querySelector('[data-testid=auto-return]').textContent"
        before = d.execute_script(countdown)
        time.sleep(2.5)
        self.assertEqual(d.execute_script(countdown), before)
        self.assertIn("/complete", d.current_url)

        self.printer.start()
        since = self.printer.size()
        wait_button(d, "주문번호표 다시 출력").click()
        expect_golden(self, "ticket_reprinted.bin", self.printer.wait_printout(since))
        WebDriverWait(d, 10).until(lambda d: alert_texts(d) == [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
