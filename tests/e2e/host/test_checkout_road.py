"""The checkout inside the real kiosk host, walked as a customer walks it: the
idle screen, the menu, the cart, "/payment", the pay button and the card
dialog, against the agent simulator (scripted through its /__control
endpoints) and the local back end, up to the completion screen or back to the
menu. Run by tests/layers/56-host-payment.sh, which starts the back end (with
test hooks) and the agent simulator on a free port (KIOSK_EASYCARD_PORT)."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from driver import AGENT_LATE, AGENT_TIMEOUT_WAIT, IDLE_SECONDS, CheckoutSteps, SignedInHost, agent, agent_requests, button_with_text  # noqa: E402
from driver import invoke, membership_asked, press_pay, psql, skip_membership  # noqa: E402
from driver import press_in_dialog, wait_button, wait_for  # noqa: E402


AMERICANO_PRICE = 4300


class CheckoutRoad(CheckoutSteps, SignedInHost):
    DATA_PREFIX = "kiosk-checkout-"
    SCREENSHOT = "host-checkout.png"

    @classmethod
    def signed_in(cls):
        cls.americano = psql("select md5('pernavik-menu:americano')::uuid")

    def setUp(self):
        agent("/__control/reset", {})

    # --- the walk -------------------------------------------------------------


    def dialog_view(self):
        return self.d.execute_script(
            "const e = document.querySelector(\"[data-testid='card-payment-dialog']\"); return e ? e.dataset.view : null"
        )

    def wait_view(self, view, timeout=20):
        return wait_for("the card dialog's view " + view, lambda: self.dialog_view() == view, timeout)


    # --- what the kiosk and the back end kept ---------------------------------


    # --- the roads ------------------------------------------------------------

    def test_01_an_approved_card_payment_reaches_the_completion_screen(self):
        before = self.last_order()
        self.to_checkout()
        self.pay()
        number = self.wait_completion()
        order = self.last_order()
        self.assertNotEqual(order, before)
        self.assertEqual(order.split("|")[0], number)
        self.assertEqual(order.split("|")[1], str(AMERICANO_PRICE))
        self.assertEqual(len(agent_requests("D1")), 1)
        self.assertIsNone(self.purchase_record())

    def test_02_the_customer_cancels_at_the_terminal(self):
        agent("/__control/script", {"steps": [{"do": "reject", "code": "01", "msg": "사용자 취소"}]})
        before = self.last_order()
        self.to_checkout()
        self.pay()
        self.wait_view("error")
        self.assertIsNotNone(button_with_text(self.d, "다시 시도"))
        self.assertIn("결제가 취소되었습니다", self.text("[data-testid='card-payment-dialog']"))
        # The definite decline took the purchase record through manual review and cleared it.
        wait_for("the record cleared", lambda: self.purchase_record() is None)
        button_with_text(self.d, "결제 취소").click()
        wait_for("the dialog closed", lambda: self.dialog_view() is None)
        self.assertTrue(self.d.current_url.endswith("/payment"))
        self.assertEqual(self.last_order(), before)
        self.assertEqual(agent_requests("D4"), [])

    def test_03_a_decline_of_the_card_company_and_a_second_try(self):
        agent("/__control/script", {"steps": [{"do": "reject", "code": "8001", "msg": "한도초과"}]})
        self.to_checkout()
        self.pay()
        self.wait_view("error")
        dialog = self.text("[data-testid='card-payment-dialog']")
        self.assertIn("결제 실패", dialog)
        self.assertIn("[8001] 한도초과", dialog)
        button_with_text(self.d, "다시 시도").click()
        self.wait_completion()
        self.assertEqual(len(agent_requests("D1")), 2)

    def test_04_an_order_the_back_end_refuses_is_cancelled_at_the_terminal(self):
        agent("/__control/script", {"steps": [{"do": "approve", "delay": 4}]})
        before = self.last_order()
        self.to_checkout()
        self.pay()
        self.wait_view("insert")
        wait_for("the charge at the agent", lambda: agent_requests("D1"))
        # The americano sells out while the customer pays.
        psql(
            "insert into public.store_menu_status (store_id, menu_id, is_sold_out) values ('%s', '%s', true)"
            " on conflict (store_id, menu_id) do update set is_sold_out = true" % (self.store_id, self.americano)
        )
        try:
            error = wait_for("the cancel text", lambda: self.text("[data-testid='checkout-error']"), 30)
        finally:
            psql("delete from public.store_menu_status where store_id = '%s' and menu_id = '%s'" % (self.store_id, self.americano))
        self.assertTrue(error.endswith("주문 생성 실패: 결제를 자동 취소했습니다. (사유: MENU_SOLD_OUT)"), error)
        cancel = agent_requests("D4")
        self.assertEqual(len(cancel), 1)
        self.assertIsNone(self.dialog_view())
        self.assertIsNone(self.purchase_record())
        self.assertEqual(self.last_order(), before)
        # The customer may pay again.
        self.pay()
        self.wait_completion()

    def test_05_a_charge_longer_than_the_idle_countdown_without_a_touch_still_commits(self):
        # Between the idle countdown and the agent's read limit: 70 s of 60 and 75.
        agent("/__control/script", {"steps": [{"do": "approve", "delay": IDLE_SECONDS * 70 / 60}]})
        self.to_checkout()
        self.pay()
        self.wait_view("insert")
        # Past the idle countdown (62 s of 60): the checkout holds it while the charge runs.
        time.sleep(IDLE_SECONDS * 62 / 60)
        self.assertTrue(self.d.current_url.endswith("/payment"))
        self.assertEqual(self.dialog_view(), "insert")
        self.wait_completion(30)

    def test_06_an_agent_time_out_settled_by_the_last_transaction(self):
        # The agent approves at once but its answer comes after its read limit.
        agent("/__control/script", {"steps": [{"do": "slow", "delay": AGENT_LATE}]})
        before = self.last_order()
        self.to_checkout()
        self.pay()
        self.wait_view("insert")
        number = self.wait_completion(AGENT_TIMEOUT_WAIT)
        self.assertEqual(len(agent_requests("LA")), 1)
        order = self.last_order()
        self.assertNotEqual(order, before)
        self.assertEqual(order.split("|")[0], number)

    def test_07_a_time_out_that_cannot_be_settled_goes_to_head_office(self):
        agent("/__control/script", {"steps": [{"do": "hang", "seconds": AGENT_LATE}]})
        before = self.last_order()
        self.to_checkout()
        self.pay()
        self.wait_view("insert")
        wait_for("the return to the menu", lambda: self.d.current_url.endswith("/menu"), AGENT_TIMEOUT_WAIT)
        self.assertEqual(len(agent_requests("LA")), 1)
        self.assertEqual(self.text("[data-testid='cart-count']") or "0", "0")
        self.assertIsNone(self.purchase_record())
        self.assertEqual(self.archive_reasons()[-1], "KIOSK_AUTO_DEFERRED_RECONCILIATION")
        self.assertEqual(self.last_order(), before)
        ok, events = invoke(self.d, "terminal_incident_list", {"storeId": self.store_id})
        stored = psql("select count(*) from private.terminal_checkout_events where state = 'checkout_deferred_to_hq'")
        self.assertTrue(
            any(e["state"] == "checkout_deferred_to_hq" for e in events) or int(stored) > 0, (ok, events)
        )

    # --- with the discount and membership dialogs ------------------------------

    def member_phone(self, tail):
        """The phone tab of the membership dialog: "010" is there, the rest is typed."""
        wait_button(self.d, "예").click()
        press_in_dialog(self.d, *tail)
        wait_for("the member card", lambda: "회원 확인 완료" in (self.text("[role=dialog]") or ""))

    def test_08_a_member_pays_a_drink_with_a_reward_coupon_and_earns_a_stamp(self):
        self.to_checkout(("아메리카노", "카페라떼"), "9,300원")
        button_with_text(self.d, "스탬프 사용").click()
        press_in_dialog(self.d, *"20260101", "확인")
        # The reward pays the cheaper drink; the latte earns the tenth stamp.
        wait_for("the discount", lambda: self.text("[data-testid='checkout-total']") == "5,000원")
        self.assertEqual(press_pay(self.d), "💳 5,000원 결제하기")
        membership_asked(self.d)
        self.member_phone("12345678")
        self.assertIn("김하늘", self.text("[role=dialog]"))
        wait_button(self.d, "확인 후 결제 진행").click()
        self.wait_completion()
        stamp = self.text("[data-testid='stamp-card']")
        self.assertIn("스탬프 적립 완료", stamp)
        self.assertIn("이번에 1개 적립", stamp)
        # The tenth stamp completes the card: a new reward, and the card starts again.
        self.assertIn("스탬프 보상 쿠폰이 발급되었습니다", stamp)
        self.assertIn("보유 스탬프 0 / 10", stamp)
        self.assertEqual(psql("select status from private.coupons where code = '20260101'"), "redeemed")
        self.assertEqual(self.last_order().split("|")[1], "5000")

    def test_09_the_employee_gate_refuses_an_unknown_number(self):
        psql("update public.stores set require_employee_number = true where id = '%s'" % self.store_id)
        try:
            self.to_checkout()
            press_pay(self.d)
            wait_for(
                "the employee-number dialog",
                lambda: "사번 입력" in (self.text("[role=dialog]") or ""),
                timeout=15,
                screen=lambda: "%s | the page's store warnings: %s" % (self.text("body"), self.store_warnings()),
            )
            press_in_dialog(self.d, "9", "9", "9", "9", "확인")
            wait_for("the refusal", lambda: "관계사 사원만 주문할 수 있습니다" in (self.text("[role=dialog]") or ""))
            self.assertEqual(agent_requests("D1"), [])
            # A partner's employee passes the gate.
            press_in_dialog(self.d, "C", "1", "0", "0", "1", "확인")
            skip_membership(self.d)
            self.wait_completion()
        finally:
            psql("update public.stores set require_employee_number = false where id = '%s'" % self.store_id)

    def store_warnings(self):
        """What the page's console said of the store's settings (the host writes it to the driver's log)."""
        with open(self.driver.log.name, encoding="utf-8", errors="replace") as f:
            return [line.strip() for line in f if "[StoreConnection]" in line][-5:]

    def test_10_store_credit_pays_a_whole_order(self):
        balance = lambda: int(psql(  # noqa: E731
            "select a.balance from private.store_prepaid_accounts a join private.members m on m.id = a.member_id"
            " where m.phone = '01012345678' and a.store_id = '%s'" % self.store_id
        ))
        before = balance()
        self.to_checkout()
        button_with_text(self.d, "선결제").click()
        self.assertEqual(press_pay(self.d), "💰 선결제 4,300원")
        membership_asked(self.d)
        self.member_phone("12345678")
        wait_button(self.d, "확인 후 결제 진행").click()
        self.wait_completion()
        self.assertEqual(balance(), before - AMERICANO_PRICE)
        self.assertEqual(agent_requests("D1"), [])
        self.assertEqual(
            psql("select payment_method from public.orders order by created_at desc limit 1"), "store_prepaid"
        )


if __name__ == "__main__":
    unittest.main(verbosity=2)
