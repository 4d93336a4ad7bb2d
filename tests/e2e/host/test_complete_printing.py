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
from printer_rig import PrintingKiosk, expect_golden  # noqa: E402
from test_ordering_walk import button_with_text, go_to_payment, order_lines, sign_in, wait_button  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PRINT_CLOCK = "2025-03-15 14:30:05"
LINES = ("아메리카노", "카페라떼")
TICKET_FAILED = "주문번호표 출력에 실패했습니다. 직원을 호출하거나 재시도해 주세요."


def route_state(order_number):
    """What the checkout hands to "/complete" after an approved card payment of the two lines."""
    return {
        "orderNumber": order_number,
        "totalAmount": 9300,
        "memberPhone": "01012345678",
        "stamp": {"success": True, "added": 2, "currentCount": 6, "targetCount": 10,
                  "isCompleted": False, "userName": "김고객"},
        "b2bReconciliationRequired": False,
        "paymentMethod": "card",
        "paymentResult": {
            "success": True,
            "approval_no": "23104105",
            "transaction_id": "T250315143001",
            "transaction_date": "250315143001",
            "card_name": "신한카드",
            "card_no": "5137-92**-****-763*",
            "message": "정상승인",
            "raw_response": {"RS04": "0000", "RS13": "비씨카드"},
            "checkout_attempt_id": "0b6f3a1c-2f6e-4a43-9a55-3c9d0f6b8e21",
        },
        "receiptSnapshot": {
            "version": 1,
            "items": [
                {"name": "아메리카노", "qty": 1, "unitPrice": 4500, "options": "HOT, Regular 12oz"},
                {"name": "카페라떼", "qty": 1, "unitPrice": 4800, "options": "HOT, Regular 12oz"},
            ],
            "subtotal": 9300,
            "discount": 0,
            "discountLines": [],
            "total": 9300,
        },
        "cashReceiptDetailLines": [],
    }


def hand_route_state(d, state):
    """Goes to "/complete" with the route state, as the checkout's navigation does; answers the time (epoch ms)."""
    return d.execute_script(
        """
        const idx = ((history.state && history.state.idx) || 0) + 1;
        history.pushState({ usr: arguments[0], key: "checkout", idx }, "", "/complete");
        const at = performance.timeOrigin + performance.now();
        dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
        return at;
        """,
        state,
    )


def alert_texts(d):
    return d.execute_script("return [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent)")


class CompletePrinting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kiosk = PrintingKiosk("kiosk-print-", PRINT_CLOCK)
        cls.printer, cls.d = cls.kiosk.printer, cls.kiosk.d
        sign_in(cls.d)

    @classmethod
    def tearDownClass(cls):
        cls.kiosk.close("host-complete-printing.png")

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
