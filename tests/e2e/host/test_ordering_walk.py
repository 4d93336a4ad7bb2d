"""The ordering road inside the real kiosk host: idle screen, dining choice,
menu, option dialog, two cart lines and on to "/payment", driven by
WebKitWebDriver. Run by tests/layers/55-host-ordering.sh, which gives it a back
end of its own on free ports, reached through KIOSK_BACKEND_URL."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from driver import SignedInHost, button_with_text, go_to_payment, order_lines, sign_in, wait_button  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


class OrderingWalk(SignedInHost):
    DATA_PREFIX = "kiosk-walk-"
    SCREENSHOT = "host-ordering-walk.png"
    SCRIPT_TIMEOUT = 10

    def test_idle_to_payment_with_two_lines(self):
        d = self.d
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
