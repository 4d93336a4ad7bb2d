"""A card payment on a kiosk that starts on an empty data folder, taken the
way a user takes it: staff connect the store with the code typed on the
keypad, then a customer orders from the idle screen and pays by card up to
the completion screen. The driver only presses and reads; it never loads the
page nor writes into it, so every step is the kiosk's own. The outcome is read
at the peers: the order the back end stored and the approval the agent
simulator made. Run by tests/layers/54-host-plain-start.sh, which starts the
back end and the agent simulator (KIOSK_EASYCARD_PORT)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from driver import APP, CheckoutSteps, Driver, agent, agent_requests, close_host, go_to_payment  # noqa: E402
from driver import backend_setting, http_json, order_lines, press_pay, psql, text_of, type_connection_code, wait_button  # noqa: E402
from driver import wait_for  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

AMERICANO_PRICE = 4300


def order_count():
    return int(psql("select count(*) from public.orders"))


def backend_answers(mode):
    """"unavailable": the back end answers every call as a server that is down; "normal" again."""
    http_json(backend_setting("KIOSK_BACKEND_URL") + "/__test/hooks", {"mode": mode})


class PlainCardRoad(CheckoutSteps, unittest.TestCase):
    def setUp(self):
        self.data_home = tempfile.mkdtemp(prefix="kiosk-plain-card-")
        self.driver = Driver(self.data_home)
        self.d = self.driver.session

    def tearDown(self):
        close_host(self.driver, self.data_home, "host-plain-card.png")

    def connect(self):
        d = self.d
        self.assertEqual(d.current_url, APP)
        self.assertEqual(order_count(), 0)
        type_connection_code(d)
        d.find_element(By.XPATH, '//button[normalize-space()="연결"]').click()
        WebDriverWait(d, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, '[data-testid="idle-screen"]'))

    def banner(self):
        return text_of(self.d, "[data-testid=offline-queue-banner]") or ""

    def test_a_kiosk_connected_on_its_keypad_takes_a_card_payment(self):
        d = self.d
        self.connect()

        order_lines(d, ("아메리카노",))
        go_to_payment(d)
        wait_for("the amount to pay", lambda: text_of(d, "[data-testid='checkout-total']") == "4,300원")
        self.pay()
        number = self.wait_completion()
        self.assertTrue(d.current_url.endswith("/complete"), d.current_url)

        approvals = [e for e in agent("/__control/journal") if e["kind"] == "D1"]
        self.assertEqual(len(approvals), 1, approvals)
        self.assertEqual(int(approvals[0]["amount"]), AMERICANO_PRICE)
        self.assertEqual(len(agent_requests("D1")), 1)
        self.assertEqual(self.last_order(), "%s|%d|%s" % (number, AMERICANO_PRICE, approvals[0]["approval_no"]))
        self.assertEqual(order_count(), 1)

    def test_a_card_sale_while_the_back_end_is_away_is_kept_and_delivered_when_it_returns(self):
        d = self.d
        self.connect()
        order_lines(d, ("아메리카노",))
        # The shop's line goes down while the customer is at the menu.
        backend_answers("unavailable")
        try:
            wait_for("the kiosk to see the back end away", lambda: "서버 연결 일시 불통" in self.banner(), 60)
            go_to_payment(d)
            wait_for("the amount to pay", lambda: text_of(d, "[data-testid='checkout-total']") == "4,300원")
            # Offline the kiosk asks no membership, and the store's pager setting
            # cannot be read: the customer completes without a pager.
            self.assertEqual(press_pay(d), "💳 4,300원 결제하기")
            WebDriverWait(d, 30).until(lambda d: d.current_url.endswith("/complete"))
            wait_button(d, "건너뛰기 (번호 없이 완료)", 20).click()
            number = wait_for("the order number", lambda: text_of(d, "[data-testid='order-number']") or None)
            self.assertRegex(number, r"^OFF-\d{3}$")
            approvals = [e for e in agent("/__control/journal") if e["kind"] == "D1"]
            self.assertEqual(len(approvals), 1, approvals)
            wait_button(d, "처음으로 돌아가기").click()
            WebDriverWait(d, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, '[data-testid="idle-screen"]'))
            wait_for("the kept order on the strip", lambda: "안전 저장 주문 1건" in self.banner(), 20)
            self.assertEqual(order_count(), 0)
        finally:
            backend_answers("normal")
        wait_for("the order at the back end", lambda: order_count() == 1, 90)
        # The back end numbers the order its own way; the customer holds the "OFF-" number.
        self.assertEqual(self.last_order().split("|")[1:], [str(AMERICANO_PRICE), approvals[0]["approval_no"]])
        wait_for("the strip gone", lambda: self.banner() == "", 60)
        self.assertEqual(len(agent_requests("D1")), 1)
        self.assertEqual(order_count(), 1)


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
