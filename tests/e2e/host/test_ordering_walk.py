"""The ordering road inside the real kiosk host: idle screen, dining choice,
menu, option dialog, two cart lines and on to "/payment", driven by
WebKitWebDriver. Run by tests/layers/55-host-ordering.sh, which starts the local
back end at the address the host's page was built for."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from test_host import Driver, reload_page  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ROOT = os.environ["KIOSK_ROOT"]
BACKEND_URL = os.environ["KIOSK_BACKEND_URL"]
BACKEND_DIR = os.environ["KIOSK_BACKEND_DIR"]
KEY = os.environ["KIOSK_PUBLISHABLE_KEY"]


def credential():
    code = subprocess.check_output([ROOT + "/backend/cluster.sh", "code", BACKEND_DIR], text=True).split()[0]
    req = urllib.request.Request(
        BACKEND_URL + "/rest/v1/rpc/verify_device_token",
        data=json.dumps({"p_token": code}).encode(),
        headers={"apikey": KEY, "Authorization": "Bearer " + KEY, "Content-Type": "application/json"},
    )
    answer = json.load(urllib.request.urlopen(req, timeout=10))
    assert answer["success"], answer
    return {
        "kiosk_store_id": answer["store_id"],
        "kiosk_store_name": answer["store_name"],
        "kiosk_device_order_token": answer["device_order_token"],
        "kiosk_device_order_token_expires_at": answer["device_order_token_expires_at"],
    }


def button_with_text(d, text):
    return d.execute_script(
        "return [...document.querySelectorAll('button, [role=button]')]"
        ".find((b) => b.textContent.includes(arguments[0])) || null",
        text,
    )


def wait_button(d, text, timeout=15):
    return WebDriverWait(d, timeout).until(lambda d: button_with_text(d, text))


def sign_in(d):
    """Opens the page at "/" with the demo store's device credential in place."""
    d.execute_script(
        "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);", credential()
    )
    reload_page(d, "/")


def open_menu_card(d, name):
    """Presses the menu card of the item named `name`, which opens its option dialog."""
    card = WebDriverWait(d, 20).until(
        lambda d: d.execute_script(
            "return [...document.querySelectorAll('[data-testid^=\"menu-card-\"]')]"
            ".find((c) => c.textContent.includes(arguments[0])) || null",
            name,
        )
    )
    card.click()


def order_lines(d, names):
    """From the idle screen: eat in, and each menu item by name into the cart with its default options."""
    wait_button(d, "주문하기").click()
    wait_button(d, "매장 식사").click()
    WebDriverWait(d, 10).until(lambda d: d.current_url.endswith("/menu"))
    for name in names:
        open_menu_card(d, name)
        wait_button(d, "장바구니 담기").click()
        WebDriverWait(d, 10).until(lambda d: d.execute_script("return !document.querySelector('[role=dialog]')"))


def go_to_payment(d):
    d.execute_script(
        "return [...document.querySelectorAll('button')].filter((b) => b.textContent === '결제하기').pop()"
    ).click()
    WebDriverWait(d, 10).until(lambda d: d.current_url.endswith("/payment"))


class OrderingWalk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix="kiosk-walk-")
        cls.driver = Driver(cls.data_home)
        cls.d = cls.driver.session

    @classmethod
    def tearDownClass(cls):
        run_dir = os.environ.get("KIOSK_RUN_DIR")
        if run_dir:
            cls.d.save_screenshot(os.path.join(run_dir, "host-ordering-walk.png"))
        cls.driver.close()
        shutil.rmtree(cls.data_home, ignore_errors=True)

    def test_idle_to_payment_with_two_lines(self):
        d = self.d
        sign_in(d)
        order_lines(d, ("아메리카노", "카페라떼"))
        total = d.execute_script("return document.querySelector('[data-testid=\"cart-total\"]').textContent")
        self.assertEqual(total, "9,300원")
        go_to_payment(d)

    def test_toolbar_whole_in_english(self):
        # The host's fonts are wider than the page tests' for Latin text; the
        # toolbar's buttons must still lie whole on the screen.
        d = self.d
        sign_in(d)
        wait_button(d, "English").click()
        WebDriverWait(d, 10).until(lambda d: button_with_text(d, "Call Staff"))
        cut = d.execute_script(
            "return [...document.querySelectorAll('[role=toolbar] button')].filter((b) => {"
            "  const r = b.getBoundingClientRect();"
            "  return r.left < 0 || r.right > innerWidth || b.scrollWidth > b.clientWidth + 1;"
            "}).map((b) => b.textContent)"
        )
        self.assertEqual(cut, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
