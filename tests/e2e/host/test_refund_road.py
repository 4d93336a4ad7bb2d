"""Refunds inside the real kiosk host, from the page's refund run through the
recovery journal in the native write-ahead log, the native cancel commands and
the agent simulator, and the back end's "kicc-cancel": a card order refunded
in full, a split payment whose second card the agent refuses and its retry, a
card order refunded in part before, a manager's way from the administration
screen to the refund screen and a refund there, and the host killed while a
cancel is with the agent. Run by tests/layers/56-host-payment.sh, which starts
the back end (with test hooks) and the agent simulator on a free port
(KIOSK_EASYCARD_PORT)."""

import json
import os
import sys
import unittest
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(__file__))
from driver import CredentialedHost, button_with_text, invoke, psql, reload_page, wait_button  # noqa: E402
from driver import wait_for, wait_text  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ROOT = os.environ["KIOSK_ROOT"]
BACKEND_URL = os.environ["KIOSK_BACKEND_URL"]
KEY = os.environ["KIOSK_PUBLISHABLE_KEY"]
AGENT = "http://127.0.0.1:%s" % os.environ["KIOSK_EASYCARD_PORT"]
MANAGER_ID = "49ac1a49-8517-4249-81de-5e2f33c18cc7"
MANAGER_NAME = "이서연"
ITEMS = [
    {"menu_name": "아메리카노", "quantity": 2, "unit_price": 4500},
    {"menu_name": "크루아상", "quantity": 1, "unit_price": 3500},
]
PARTLY_REFUNDED = "이미 부분환불된 단말 거래는 자동 취소할 수 없습니다. 수동 대사가 필요합니다."


def demo_setting(name):
    with open(os.path.join(ROOT, "backend/db/seed/demo.env")) as f:
        for line in f:
            if line.startswith(name + "="):
                return line.split("=", 1)[1].strip()
    raise KeyError(name)


def post(url, body, headers=None):
    req = urllib.request.Request(
        url, data=json.dumps(body).encode(), headers={"Content-Type": "application/json", **(headers or {})}
    )
    return json.load(urllib.request.urlopen(req, timeout=10))


def rpc(name, args):
    return post(BACKEND_URL + "/rest/v1/rpc/" + name, args, {"apikey": KEY, "Authorization": "Bearer " + KEY})


def agent_script(steps):
    post(AGENT + "/__control/script", {"steps": steps})


def agent_cancels():
    """The approval numbers the agent was asked to cancel, in order."""
    with urllib.request.urlopen(AGENT + "/__control/requests", timeout=10) as r:
        requests = json.load(r)
    return [q["req"].split("^")[5] for q in requests if q["req"].startswith("D4^")]


def card(approval):
    return {
        "kicc_terminal": {
            "approval_no": approval,
            "transaction_id": "T" + approval,
            "transaction_date": "260101120000",
            "payment_method": "credit",
            "evidence_status": "complete",
        }
    }


# A refund as the refund screen runs it: the order from the store's list, the
# request for what is left of it, the run, and the journal afterwards.
REFUND = """
const [context, search, done] = arguments;
(async () => {
  const r = window.__kioskRefundAutomation;
  const list = await r.listOrders(context, search);
  if (list.error || list.orders.length !== 1) return { list };
  const order = list.orders[0];
  const outcome = await r.run(order, r.buildRequest(order, "damage", "", context.operator), context);
  return { order, outcome, jobs: await r.listJobs() };
})().then(done, (e) => done({ error: String(e) }));
"""


class RefundRoad(CredentialedHost):
    DATA_PREFIX = "kiosk-refund-"
    SCRIPT_TIMEOUT = 90
    READY = "return !!window.__kioskRefundAutomation && !!window.__kioskAutomation"

    @classmethod
    def setUpClass(cls):
        cls.device_id = str(uuid.uuid4())
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        post(AGENT + "/__control/reset", {})
        super().tearDownClass()

    def setUp(self):
        post(AGENT + "/__control/reset", {})

    def context(self):
        """The device's credential and a fresh operator proof of the store's manager."""
        answer = rpc(
            "verify_staff_pin",
            {
                "p_store_id": self.store_id,
                "p_staff_id": MANAGER_ID,
                "p_pin": demo_setting("KIOSK_DEMO_PIN_MANAGER"),
                "p_device_order_token": self.credential["kiosk_device_order_token"],
                "p_device_type": "kiosk",
                "p_device_id": self.device_id,
            },
        )
        self.assertTrue(answer["success"], answer)
        return {
            "storeId": self.store_id,
            "deviceOrderToken": self.credential["kiosk_device_order_token"],
            "operator": {
                "staffId": MANAGER_ID,
                "staffName": answer["staff"]["name"],
                "role": answer["staff"]["role"],
                "operatorToken": answer["operator_token"],
                "operatorExpiresAt": answer["expires_at"],
                "operatorDeviceId": answer["device_id"],
            },
        }

    def seeded(self, order):
        order_id = psql(
            "select kiosk_admin.add_paid_order('%s', '%s'::jsonb)" % (self.store_id, json.dumps(order).replace("'", "''"))
        )
        return order_id, psql("select order_number from public.orders where id = '%s'" % order_id)

    def refund(self, order_number, context=None):
        run = self.d.execute_async_script(REFUND, context or self.context(), order_number)
        self.assertNotIn("error", run)
        self.assertIn("outcome", run, run)
        return run

    def history(self, order_id):
        return json.loads(
            psql(
                "select coalesce(p.kicc_raw_response -> 'cancel_history', '[]') from public.payments p"
                " where p.order_id = '%s'" % order_id
            )
        )

    def live_journal(self):
        ok, record = invoke(self.d, "terminal_wal_load", {"scope": "refund"})
        self.assertEqual(ok, "ok", record)
        return record

    def test_1_a_card_order_is_refunded_in_full(self):
        charge = self.d.execute_async_script(
            """
            const done = arguments[0];
            window.__kioskAutomation.paymentBridge
              .requestCardPayment({ amount: 12500, payment_method: "card", installment: 0 })
              .then(done, (e) => done({ error: String(e) }));
            """
        )
        self.assertTrue(charge["success"], charge)
        evidence = {k: charge[k] for k in ("approval_no", "transaction_id", "transaction_date")}
        committed = rpc(
            "kiosk_create_order",
            {
                "p_store_id": self.store_id,
                "p_device_order_token": self.credential["kiosk_device_order_token"],
                "p_client_order_id": str(uuid.uuid4()),
                "p_items": [
                    {
                        "menu_id": psql("select md5('pernavik-menu:americano')::uuid"),
                        "menu_name": "아메리카노",
                        "quantity": 2,
                        "unit_price": 4500,
                        "total_price": 9000,
                    },
                    {
                        "menu_id": psql("select md5('pernavik-menu:croissant')::uuid"),
                        "menu_name": "크루아상",
                        "quantity": 1,
                        "unit_price": 3500,
                        "total_price": 3500,
                    },
                ],
                "p_subtotal": 12500,
                "p_discount": 0,
                "p_total": 12500,
                "p_payment_method": "card",
                "p_pickup_type": "store",
                "p_card_info": {"kicc_terminal": {**evidence, "payment_method": "credit", "evidence_status": "complete"}},
                "p_order_prefix": "A",
            },
        )
        self.assertTrue(committed["success"], committed)
        # Handed over at the counter: refunded, not cancelled.
        psql("update public.orders set status = 'completed' where id = '%s'" % committed["order_id"])

        run = self.refund(committed["order_number"])
        self.assertEqual(run["outcome"], {"success": True, "manual": False, "message": "%s 환불이 완료되었습니다." % run["order"]["orderNumber"]})
        self.assertEqual(agent_cancels(), [evidence["approval_no"]])
        [entry] = self.history(committed["order_id"])
        self.assertEqual(entry["requested_amount"], 12500)
        self.assertEqual(entry["mode"], "refund")
        self.assertEqual(entry["staff_id"], MANAGER_ID)
        [effect] = entry["effects"]
        self.assertEqual((effect["effect_id"], effect["source_approval_no"]), ("d4:root", evidence["approval_no"]))
        self.assertRegex(effect["refund_approval_no"], r"^\d{8}$")
        self.assertEqual(
            psql("select refund_status || ' ' || status from public.orders where id = '%s'" % committed["order_id"]),
            "refunded completed",
        )
        self.assertEqual(run["jobs"], [])
        self.assertIsNone(self.live_journal())

    def test_2_a_refused_split_part_is_sent_again_alone(self):
        order_id, number = self.seeded(
            {
                "items": ITEMS,
                "payment": {
                    "method": "mixed",
                    "card_info": {
                        "split_payments": [
                            {"method": "card", "amount": 7000, "card_info": card("62000001")},
                            {"method": "card", "amount": 5500, "card_info": card("62000002")},
                        ]
                    },
                },
            }
        )
        agent_script([{"do": "approve"}, {"do": "reject", "code": "8320", "msg": "취소 불가 카드"}])
        first = self.refund(number)
        self.assertFalse(first["outcome"]["success"])
        self.assertFalse(first["outcome"]["manual"])
        [job] = first["jobs"]
        self.assertEqual(
            first["outcome"]["message"],
            "단말이 취소를 거절했습니다(8320). 원인을 확인한 뒤 같은 복구번호로 재시도하세요. (복구번호 %s)"
            % job["operationRef"],
        )
        self.assertEqual(job["phase"], "server_prepared")
        self.assertEqual([e["state"] for e in job["effects"]], ["succeeded", "rejected"])
        self.assertEqual(self.live_journal()["jobs"][0]["operationId"], job["operationId"])
        self.assertEqual(self.history(order_id), [])

        retry = self.refund(number)
        self.assertTrue(retry["outcome"]["success"], retry["outcome"])
        self.assertEqual(agent_cancels(), ["62000001", "62000002", "62000002"])
        [entry] = self.history(order_id)
        self.assertEqual([e["source_approval_no"] for e in entry["effects"]], ["62000001", "62000002"])
        self.assertEqual(entry["operation_id"], job["operationId"])
        self.assertIsNone(self.live_journal())

    def test_3_a_card_order_refunded_in_part_before_is_refused_without_the_agent(self):
        order_id, number = self.seeded(
            {
                "items": ITEMS,
                "payment": {"method": "card", "card_info": card("63000001")},
                "cancel_history": [{"requested_amount": 3500, "refund_items": [{"line": 2, "quantity": 1}]}],
            }
        )
        run = self.refund(number)
        self.assertEqual(run["outcome"], {"success": False, "manual": False, "message": PARTLY_REFUNDED})
        self.assertEqual(run["order"]["remainingAmount"], 9000)
        self.assertEqual(agent_cancels(), [])
        self.assertEqual(run["jobs"], [])
        self.assertEqual(len(self.history(order_id)), 1)

    def test_4_a_manager_goes_from_the_administration_screen_to_a_refund(self):
        order_id, number = self.seeded({"items": ITEMS, "payment": {"method": "card", "card_info": card("65000001")}})
        d = self.d
        pin = demo_setting("KIOSK_DEMO_PIN_MANAGER")
        reload_page(d, "/")
        wait_button(d, "주문하기")
        ActionChains(d).send_keys(Keys.F12).perform()
        wait_button(d, "관리자 모드").click()
        self.enter_pin("[role=dialog] ", pin)
        wait_text(d, "키오스크 관리창")
        wait_button(d, "환불 처리").click()
        WebDriverWait(d, 10).until(lambda d: d.current_url.endswith("/admin/refund"))
        self.enter_pin("", pin)
        wait_text(d, "키오스크 환불")
        search = d.find_element(By.CSS_SELECTOR, "input[aria-label='주문번호 검색']")
        search.send_keys(number, Keys.ENTER)
        WebDriverWait(d, 15).until(lambda d: button_with_text(d, "12,500원") is not None)
        button_with_text(d, "12,500원").click()
        wait_button(d, "환불 실행").click()
        shown = psql("select display_number from public.orders where id = '%s'" % order_id)
        done = "%s 환불이 완료되었습니다." % shown
        wait_text(d, done, 30)
        self.assertEqual(agent_cancels(), ["65000001"])
        self.assertEqual([e["source_approval_no"] for e in self.history(order_id)[0]["effects"]], ["65000001"])

    def enter_pin(self, scope, pin):
        """The manager's card and the PIN on the keypad inside `scope` (a selector prefix)."""
        press = (
            "const b = [...document.querySelectorAll(arguments[0] + 'button')]"
            ".find((b) => arguments[2] ? b.textContent.includes(arguments[1]) : b.textContent === arguments[1]);"
            "if (b) b.click(); return !!b;"
        )
        WebDriverWait(self.d, 15).until(lambda d: d.execute_script(press, scope, MANAGER_NAME, True))
        for digit in pin:
            self.assertTrue(self.d.execute_script(press, scope, digit, False))

    def test_5_a_host_killed_during_a_cancel_leaves_it_for_staff(self):
        order_id, number = self.seeded({"items": ITEMS, "payment": {"method": "card", "card_info": card("64000001")}})
        agent_script([{"do": "hang", "seconds": 120}])
        context = self.context()
        self.d.execute_script(
            """
            const [context, search] = arguments;
            const r = window.__kioskRefundAutomation;
            r.listOrders(context, search).then(({ orders }) =>
              r.run(orders[0], r.buildRequest(orders[0], "damage", "", context.operator), context));
            """,
            context,
            number,
        )
        wait_for("the cancel at the agent", lambda: agent_cancels() == ["64000001"])
        in_flight = self.live_journal()["jobs"][0]
        self.assertEqual((in_flight["phase"], in_flight["effects"][0]["state"]), ("terminal_dispatch", "dispatching"))

        self.driver.kill_kiosk()
        self.start_host()
        self.open_page()
        swept = self.d.execute_async_script(
            "const done = arguments[0]; window.__kioskRefundAutomation.sweep().then(done, (e) => done(String(e)));"
        )
        [job] = swept
        self.assertEqual(job["operationId"], in_flight["operationId"])
        self.assertEqual(job["operationRef"], job["operationId"][-8:])
        self.assertEqual((job["phase"], job["lastErrorCode"]), ("manual_review", "TERMINAL_DISPATCH_OUTCOME_UNKNOWN"))
        self.assertEqual(job["effects"][0]["state"], "ambiguous")

        again = self.refund(number)
        self.assertEqual(
            again["outcome"],
            {
                "success": False,
                "manual": True,
                "message": "단말 결과가 불명확합니다. 자동 재시도하지 마세요. (복구번호 %s)" % job["operationRef"],
            },
        )
        self.assertEqual(agent_cancels(), ["64000001"], "the agent saw exactly one cancel")
        self.assertEqual(self.history(order_id), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
