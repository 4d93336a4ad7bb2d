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
from driver import order_lines, psql, text_of, type_connection_code, wait_for  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

AMERICANO_PRICE = 4300


def order_count():
    return int(psql("select count(*) from public.orders"))


class PlainCardRoad(CheckoutSteps, unittest.TestCase):
    def setUp(self):
        self.data_home = tempfile.mkdtemp(prefix="kiosk-plain-card-")
        self.driver = Driver(self.data_home)
        self.d = self.driver.session

    def tearDown(self):
        close_host(self.driver, self.data_home, "host-plain-card.png")

    def test_a_kiosk_connected_on_its_keypad_takes_a_card_payment(self):
        d = self.d
        self.assertEqual(d.current_url, APP)
        self.assertEqual(order_count(), 0)
        type_connection_code(d)
        d.find_element(By.XPATH, '//button[normalize-space()="연결"]').click()
        WebDriverWait(d, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, '[data-testid="idle-screen"]'))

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


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
