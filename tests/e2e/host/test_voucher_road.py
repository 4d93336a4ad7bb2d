"""Simple payments and gift vouchers inside the real kiosk host, walked as a
customer walks them: from the cart to "/payment", the simple-pay dialog with a
code on the serial scanner, the voucher dialog with its keypad, and the pay
button, against the agent simulator, the voucher-broker simulator behind the
back end's "inumber-coupon" and the local back end. Run by
tests/layers/57-host-vouchers.sh (KIOSK_EASYCARD_PORT, KIOSK_VOUCHER_BROKER_URL)."""

import json
import os
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from driver import AGENT_LATE, AGENT_TIMEOUT_WAIT, IDLE_SECONDS, CheckoutSteps, SignedInHost, agent, agent_requests, button_with_text  # noqa: E402
from driver import invoke, psql, skip_membership, wait_for  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

BROKER = os.environ["KIOSK_VOUCHER_BROKER_URL"]
EXCHANGE = "751234567890"
AMOUNT = "8012345678901234"
PAY_BARCODE = "281006020912345678"
# The idle countdown of the layout, and a margin for the compensation after it.
IDLE_WAIT = IDLE_SECONDS + 15


def broker(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(BROKER + "/__control/" + path, data=data, headers={"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req, timeout=10))


def voucher(num):
    return next(v for v in broker("vouchers") if v["couponNum"] == num)


def broker_requests(kind):
    return [r["body"] for r in broker("requests") if r["process_type"] == kind]


class SerialScanner:
    """A scanner on a virtual serial port that the kiosk reads."""

    def __init__(self, folder):
        self.scanner, self.kiosk_end = os.path.join(folder, "scanner"), os.path.join(folder, "kiosk")
        self.proc = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + self.scanner, "pty,raw,echo=0,link=" + self.kiosk_end],
            stderr=subprocess.DEVNULL,
        )
        wait_for("the virtual port", lambda: os.path.exists(self.scanner) and os.path.exists(self.kiosk_end), 10)

    def scan(self, code):
        with open(self.scanner, "wb", buffering=0) as line:
            line.write(code.encode() + b"\r\n")

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class VoucherRoad(CheckoutSteps, SignedInHost):
    DATA_PREFIX = "kiosk-vouchers-"
    SCREENSHOT = "host-vouchers.png"

    @classmethod
    def signed_in(cls):
        cls.americano = psql("select md5('pernavik-menu:americano')::uuid")
        cls.scanner = SerialScanner(cls.data_home)
        ok, status = invoke(cls.d, "set_scanner_config", {"enabled": True, "port": cls.scanner.kiosk_end, "baudRate": 9600})
        assert ok == "ok" and status.get("running"), status

    @classmethod
    def after_host(cls):
        if getattr(cls, "scanner", None):
            cls.scanner.close()

    def setUp(self):
        agent("/__control/reset", {})
        broker("reset", {})

    # --- the screen -------------------------------------------------------------

    def click(self, script, *args):
        element = WebDriverWait(self.d, 15).until(lambda d: d.execute_script(script, *args))
        element.click()

    def choose_brand(self, label):
        self.click(
            "return [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.includes(arguments[0])"
            " || (arguments[0] === '카카오페이' && b.querySelector('img[src*=kakaopay]')))",
            label,
        )

    def simple_view(self, timeout=20):
        return wait_for(
            "the simple-pay dialog",
            lambda: self.d.execute_script(
                "const e = document.querySelector(\"[data-testid='simple-pay-dialog']\"); return e ? e.dataset.view : null"
            ),
            timeout,
        )

    def wait_simple_view(self, view, timeout=20):
        wait_for("the simple-pay view " + view, lambda: self.simple_view(timeout) == view, timeout)

    def pay_now(self, label_start):
        self.click(
            "const b = document.querySelector(\"[data-testid='pay-button']\");"
            " return b && !b.disabled && b.textContent.includes(arguments[0]) ? b : null",
            label_start,
        )
        skip_membership(self.d)

    def enter_voucher(self, number):
        """The voucher button, the number on the dialog's keypad, and the look-up."""
        self.click("return [...document.querySelectorAll('button')].find((b) => b.textContent.includes('기프티콘'))")
        dialog = "[data-testid='gifticon-dialog']"
        wait_for("the voucher dialog", lambda: self.text(dialog))
        for digit in number:
            self.click(
                "return [...document.querySelectorAll(arguments[0] + ' [role=group] button')].find((b) => b.textContent === arguments[1])",
                dialog,
                digit,
            )
        self.click(
            "return [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent === '확인')",
            dialog,
        )
        wait_for("the voucher's status", lambda: "사용 가능" in (self.text(dialog) or ""))

    def checkout_error(self):
        return self.text("[data-testid='checkout-error']") or ""

    # --- the roads --------------------------------------------------------------

    def test_01_a_barcode_simple_payment_scanned_on_the_serial_scanner(self):
        before = self.last_order()
        self.to_checkout()
        self.choose_brand("네이버페이")
        self.pay_now("4,300원")
        self.wait_simple_view("scan")
        self.scanner.scan(PAY_BARCODE)
        number = self.wait_completion()
        order = self.last_order()
        self.assertNotEqual(order, before)
        self.assertEqual(order.split("|")[0], number)
        self.assertEqual(psql("select payment_method from public.orders order by created_at desc limit 1"), "easy")
        charges = agent_requests("D1")
        self.assertEqual(len(charges), 1)
        self.assertIn(PAY_BARCODE, charges[0]["req"])

    def test_02_a_kakaopay_onnuri_code_is_refused(self):
        self.to_checkout()
        self.choose_brand("카카오페이")
        self.pay_now("4,300원")
        self.wait_simple_view("scan")
        self.scanner.scan("ONNURI0012345678")
        self.wait_simple_view("error")
        self.assertIn("온누리상품권은 이지페이 탭을 이용해주세요", self.text("[data-testid='simple-pay-dialog']"))
        self.assertEqual(agent_requests("D1"), [])
        button_with_text(self.d, "결제 취소").click()
        wait_for("the dialog closed", lambda: self.text("[data-testid='simple-pay-dialog']") is None)

    def test_03_an_exchange_voucher_pays_the_whole_order(self):
        self.to_checkout()
        self.enter_voucher(EXCHANGE)
        button_with_text(self.d, "적용 →").click()
        self.pay_now("0원")
        number = self.wait_completion()
        self.assertEqual(voucher(EXCHANGE)["useYN"], "Y")
        self.assertEqual(agent_requests("D1"), [])
        # The order carries the redemption, and the broker is told which order it paid.
        binding = (
            "select r.status from private.inumber_redemptions r join public.orders o on o.id = r.order_id"
            " where o.display_number = '%s' and r.coupon_num = '%s' order by o.created_at desc limit 1" % (number, EXCHANGE)
        )
        wait_for("the record-only binding", lambda: psql(binding) == "record_only_applied")
        self.assertEqual(len(broker_requests("L1")), 2)

    def test_04_an_amount_voucher_and_a_card_for_the_rest(self):
        self.to_checkout()
        self.enter_voucher(AMOUNT)
        self.use_amount(("3", "0", "00"), "3,000원 사용 →")
        self.pay_now("1,300원")
        self.wait_completion()
        self.assertEqual(voucher(AMOUNT)["balance"], 17000)
        charge = agent_requests("D1")
        self.assertEqual(len(charge), 1)
        self.assertIn("1300", charge[0]["req"])

    def test_05_a_voucher_redeemed_and_the_card_declined_is_released(self):
        agent("/__control/script", {"steps": [{"do": "reject", "code": "8001", "msg": "한도초과"}]})
        before = self.last_order()
        self.to_checkout()
        self.enter_voucher(AMOUNT)
        self.use_amount(("2", "00", "0"), "2,000원 사용 →")
        self.pay_now("2,300원")
        wait_for("the redemption", lambda: voucher(AMOUNT)["balance"] == 18000)
        wait_for("the decline", lambda: "한도초과" in (self.text("[data-testid='card-payment-dialog']") or ""))
        button_with_text(self.d, "결제 취소").click()
        wait_for("the release at the broker", lambda: voucher(AMOUNT)["balance"] == 20000)
        self.assertEqual(len(broker_requests("L2")), 1)
        self.assertEqual(self.last_order(), before)

    def use_amount(self, keys, label):
        """An amount voucher's amount typed anew on its keypad."""
        button_with_text(self.d, "지우기").click()
        for key in keys:
            self.click(
                "return [...document.querySelectorAll(\"[data-testid='gifticon-dialog'] [role=group] button\")]"
                ".filter((b) => b.textContent === arguments[0]).pop()",
                key,
            )
        button_with_text(self.d, label).click()

    def test_06_the_idle_countdown_after_a_redemption_without_an_order(self):
        before = self.last_order()
        self.to_checkout()
        self.enter_voucher(AMOUNT)
        self.use_amount(("1", "00", "0"), "1,000원 사용 →")
        self.choose_brand("네이버페이")
        self.pay_now("3,300원")
        # Redeemed before the simple-pay dialog opens; the customer walks away from the scanner.
        self.wait_simple_view("scan")
        self.assertEqual(voucher(AMOUNT)["balance"], 19000)
        wait_for("the idle screen", lambda: not self.d.current_url.endswith("/payment"), IDLE_WAIT)
        wait_for("the release at the broker", lambda: voucher(AMOUNT)["balance"] == 20000, 20)
        self.assertEqual(len(broker_requests("L2")), 1)
        self.assertEqual(agent_requests("D1"), [])
        self.assertEqual(self.last_order(), before)

    def test_07_a_simple_pay_time_out_settled_by_the_last_transaction(self):
        agent("/__control/script", {"steps": [{"do": "slow", "delay": AGENT_LATE}]})
        before = self.last_order()
        self.to_checkout()
        self.choose_brand("페이코")
        self.pay_now("4,300원")
        self.wait_simple_view("scan")
        self.scanner.scan(PAY_BARCODE)
        number = self.wait_completion(AGENT_TIMEOUT_WAIT)
        self.assertEqual(len(agent_requests("LA")), 1)
        order = self.last_order()
        self.assertNotEqual(order, before)
        self.assertEqual(order.split("|")[0], number)


if __name__ == "__main__":
    unittest.main(verbosity=2)
