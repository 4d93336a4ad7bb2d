"""Paid orders inside the real kiosk host, placed through the order provider's
`createKioskOrder` as the checkout places them, against the local back end and
the point-of-sale bus simulator: an order taken while the back end is away is
kept in the native journal, announced on the bus until the terminal
acknowledges it, and delivered once when the back end returns, also across a
SIGKILL of the host and with its member, voucher and discount-group codes after
a restart; a commit whose reply is lost is found by its client order id instead
of being queued; a queue entry that only the page's mirror still holds is
replayed without a second order; and offline, a card sale that a nearly full
queue could not keep is refused before its charge. Run by
tests/layers/57-host-orders.sh, which starts the back end (with test hooks),
the agent simulator and the bus simulator on a loopback address of its own
(FAULT_POS_HOST) through tests/faults/with-peers.sh."""

import datetime
import hashlib
import json
import os
import sys
import tempfile
import time
import unittest
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(__file__))
from driver import CheckoutSteps, SignedInHost, agent, agent_requests, close_host, credential, http_json, invoke  # noqa: E402
from driver import open_connected, press_pay, psql, reload_page, text_of, wait_for  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

BACKEND_URL = os.environ["KIOSK_BACKEND_URL"]
POS_ADDRESS = os.environ["FAULT_POS_HOST"]
POS_URL = os.environ["FAULT_POS_CONTROL"]
QUEUE_SCOPE = "offline-order-queue"
QUEUE_OPERATION_ID = "kiosk-offline-order-queue-v1"
MIRROR_KEY = "kiosk_offline_order_queue"
FORCE_OFFLINE_KEY = "kiosk_force_offline"
QUEUE_FULL = "지금은 주문을 더 저장할 수 없습니다. 직원을 호출해 주세요."
NEARLY_FULL = "주문 저장 공간이 거의 찼습니다. 인터넷 연결을 확인해 주세요."
# The americano of the demo store at its store price.
AMERICANO = str(uuid.UUID(hashlib.md5(b"pernavik-menu:americano").hexdigest()))

PLACE = """
const [request, done] = arguments;
window.__kioskOrderAutomation.createKioskOrder(request).then(done, (e) => done({ thrown: String(e) }));
"""


def gateway_mode(mode):
    http_json(BACKEND_URL + "/__test/hooks", {"mode": mode})


def rpc_faults(*faults):
    """Replaces the procedure faults; also restarts the gateway's call counts."""
    http_json(BACKEND_URL + "/__test/rpc-faults", {"faults": list(faults)})


def rpc_calls(procedure):
    return http_json(BACKEND_URL + "/__test/rpc-calls", {}).get(procedure, 0)


def stored_orders(client_order_id):
    return psql("select id from public.orders where client_order_id = '%s'" % client_order_id).split()


def announcements(client_order_id):
    return [
        e
        for e in http_json(POS_URL + "/__control/envelopes")
        if e.get("type") == "order_created" and e.get("payload", {}).get("clientOrderId") == client_order_id
    ]


def order_request(client_order_id):
    return {
        "items": [
            {
                "menuId": AMERICANO,
                "name": "Americano",
                "nameKo": "아메리카노",
                "basePrice": 4300,
                "optionPrice": 0,
                "qty": 1,
                "options": [],
            }
        ],
        "subtotal": 4300,
        "discount": 0,
        "total": 4300,
        "paymentMethod": "card",
        "pickupType": "store",
        "pagerNumber": " 07 ",
        "customerPhone": None,
        "barcodeCode": None,
        "userCouponCode": None,
        "inumberRedemption": None,
        "cardInfo": {
            "kicc_terminal": {
                "approval_no": "12345678",
                "transaction_id": client_order_id[:12],
                "transaction_date": "260101120000",
                "raw": "RAW-AGENT-REPLY",
            }
        },
        "b2bCompanyId": None,
        "rewardDrinkExclude": 0,
        "stampCouponIds": [],
        "couponLineIds": None,
        "clientOrderId": client_order_id,
    }


def iso_ms(text):
    """Milliseconds since the epoch of an ISO time as the page writes it; 0 for none."""
    if not text:
        return 0
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp() * 1000


def queued_entry(store_id, number, size):
    """A card order as the checkout queues it, already acknowledged on the bus,
    its agent reply padded so that the entry takes `size` bytes of the record."""
    cid = str(uuid.uuid4())
    request = order_request(cid)
    params = {
        k: request[k]
        for k in ("subtotal", "discount", "total", "paymentMethod", "pickupType", "customerPhone", "cardInfo")
    }
    params.update(
        storeId=store_id,
        items=[
            {
                "menu_id": AMERICANO,
                "menu_name": "아메리카노",
                "quantity": 1,
                "unit_price": 4300,
                "total_price": 4300,
                "selected_options": [],
            }
        ],
        b2bCompanyId=None,
        orderPrefix="K",
        barcodeCode=None,
        userCouponCode=None,
        rewardDrinkExclude=0,
        stampCouponIds=[],
        pagerNumber="7",
        inumberRedemption=None,
        discountGroupRedemption=None,
    )
    entry = {
        "id": cid,
        "createdAt": "2026-01-01T12:%02d:%02d.000Z" % divmod(number, 60),
        "offlineOrderNumber": "OFF-%03d" % number,
        "lanDelivery": {"state": "acked", "attempts": 1, "acknowledgedAt": "2026-01-01T12:00:00.000Z"},
        "syncAttempts": 0,
        "params": params,
    }
    terminal = params["cardInfo"]["kicc_terminal"]
    terminal["raw"] = ""
    terminal["raw"] = "R" * (size - len(json.dumps(entry, separators=(",", ":")).encode()))
    return entry


class OfflineQueueLimits(CheckoutSteps, SignedInHost):
    """A card sale offline against a queue near its capacity (480 KiB), walked
    on the screens: the banner warns from 80 %, and a sale the queue could no
    longer keep is refused before the agent is asked to charge."""

    DATA_PREFIX = "kiosk-queue-limits-"
    SCREENSHOT = "host-queue-limits.png"
    # Entries of 7,000 bytes (about 8,100 by the queue's upper estimate, which
    # allows for the bookkeeping an entry may gain): 30 fill the estimate to about
    # half, 52 to about 86 % with room for one more order, 64 beyond it.
    ENTRY_BYTES = 7000

    def setUp(self):
        agent("/__control/reset", {})
        self.addCleanup(self.empty_queue)

    def empty_queue(self):
        """The filler would replay once online: the journal and the mirror are cleared first."""
        ok, cleared = invoke(self.d, "terminal_wal_clear", {"scope": QUEUE_SCOPE, "operationId": QUEUE_OPERATION_ID})
        self.assertEqual(ok, "ok", cleared)
        self.d.execute_script(
            "localStorage.removeItem(arguments[0]); localStorage.removeItem(arguments[1])", MIRROR_KEY, FORCE_OFFLINE_KEY
        )
        reload_page(self.d, "/")

    def fill_queue(self, count):
        """The journal holding `count` orders when the page starts, forced offline."""
        record = {
            "version": 1,
            "operationId": QUEUE_OPERATION_ID,
            "updatedAt": "2026-01-01T13:00:00.000Z",
            "orders": [queued_entry(self.store_id, n + 1, self.ENTRY_BYTES) for n in range(count)],
        }
        ok, written = invoke(self.d, "terminal_wal_write", {"scope": QUEUE_SCOPE, "record": record})
        self.assertEqual(ok, "ok", written)
        self.d.execute_script(
            "localStorage.removeItem(arguments[0]); localStorage.setItem(arguments[1], '1')", MIRROR_KEY, FORCE_OFFLINE_KEY
        )
        reload_page(self.d, "/")
        wait_for("the queue on the banner", lambda: "안전 저장 주문 %d건" % count in self.banner(), 20)

    def banner(self):
        return text_of(self.d, "[data-testid=offline-queue-banner]") or ""

    def queued(self):
        ok, record = invoke(self.d, "terminal_wal_load", {"scope": QUEUE_SCOPE})
        self.assertEqual(ok, "ok", record)
        return (record or {"orders": []})["orders"]

    def test_the_banner_warns_from_80_percent_and_a_sale_the_queue_cannot_keep_is_not_charged(self):
        for count, warned in ((30, False), (52, True), (64, True)):
            with self.subTest(queued=count):
                self.fill_queue(count)
                self.assertIn("관리자 강제 OFFLINE", self.banner())
                self.assertEqual(NEARLY_FULL in self.banner(), warned, self.banner())
        # Nearly full but with room: the sale is charged and queued.
        self.fill_queue(52)
        self.to_checkout()
        self.assertEqual(press_pay(self.d), "💳 4,300원 결제하기")
        self.wait_completion()
        self.assertEqual(len(agent_requests("D1")), 1)
        wait_for("the sale in the journal", lambda: len(self.queued()) == 53, 10, screen=self.banner)
        self.assertEqual(self.queued()[-1]["params"]["total"], 4300)
        # Full: refused at the pay button, nothing charged, nothing blocked.
        agent("/__control/reset", {})
        self.fill_queue(64)
        self.to_checkout()
        self.assertEqual(press_pay(self.d), "💳 4,300원 결제하기")
        wait_for(
            "the refusal",
            lambda: (self.text("[data-testid='checkout-error']") or "").endswith(QUEUE_FULL),
            screen=lambda: "%s | charges %d" % (self.text("body"), len(agent_requests("D1"))),
        )
        self.assertEqual(agent_requests("D1"), [])
        self.assertIsNone(self.text("[data-testid='card-payment-dialog']"))
        self.assertIsNone(self.purchase_record())
        self.assertTrue(self.d.current_url.endswith("/payment"))
        self.assertIn(NEARLY_FULL, self.banner())
        self.assertIn("안전 저장 주문 64건", self.banner())
        self.assertEqual(len(self.queued()), 64)


class OrderRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix="kiosk-orders-")
        cls.credential = credential()
        cls.store_id = cls.credential["kiosk_store_id"]
        psql("select kiosk_admin.set_pos_lan_address('%s', '%s')" % (cls.store_id, POS_ADDRESS))
        cls.delivered_mirror = None
        cls.start_host()

    @classmethod
    def start_host(cls):
        cls.driver = open_connected(cls.data_home, cls.credential)
        cls.d = cls.driver.session
        WebDriverWait(cls.d, 15).until(
            lambda d: d.execute_script("return typeof window.__kioskOrderAutomation?.createKioskOrder === 'function'")
        )
        # The terminal's address came from the back end and the bus is up.
        wait_for("the kiosk on the bus", lambda: http_json(POS_URL + "/__control/clients")["count"] >= 1, 20)

    @classmethod
    def tearDownClass(cls):
        gateway_mode("normal")
        rpc_faults()
        close_host(cls.driver, cls.data_home, "host-orders.png")

    def setUp(self):
        http_json(POS_URL + "/__control/reset", {})
        rpc_faults()

    def place(self, client_order_id):
        result = self.d.execute_async_script(PLACE, order_request(client_order_id))
        self.assertNotIn("thrown", result)
        return result

    def journal(self):
        ok, record = invoke(self.d, "terminal_wal_load", {"scope": QUEUE_SCOPE})
        self.assertEqual(ok, "ok", record)
        return record

    def mirror(self):
        return json.loads(self.d.execute_script("return localStorage.getItem(arguments[0]) || '[]'", MIRROR_KEY))

    def strip(self):
        return self.d.execute_script("return document.querySelector('[data-testid=offline-queue-banner]')?.textContent || ''")

    def queue_is_empty(self):
        return self.journal() is None and self.mirror() == []

    def go_offline(self):
        gateway_mode("unavailable")
        wait_for("the kiosk to see the back end away", lambda: "서버 연결 일시 불통" in self.strip(), 40)

    def assert_queued(self, result, client_order_id):
        self.assertTrue(result["success"], result)
        self.assertEqual(result["orderId"], "offline-" + client_order_id)
        self.assertRegex(result["orderNumber"], r"^OFF-\d{3}$")
        self.assertEqual(result["stamp"], {"success": False, "error": "OFFLINE"})
        [entry] = self.journal()["orders"]
        self.assertEqual(entry["id"], client_order_id)
        # The journal keeps what the replay needs; the page's mirror keeps no secrets.
        self.assertEqual(entry["params"]["deviceOrderToken"], self.credential["kiosk_device_order_token"])
        self.assertEqual(entry["params"]["cardInfo"]["kicc_terminal"]["raw"], "RAW-AGENT-REPLY")
        [mirrored] = self.mirror()
        self.assertNotIn("deviceOrderToken", mirrored["params"])
        self.assertNotIn("raw", mirrored["params"]["cardInfo"]["kicc_terminal"])
        self.assertEqual(stored_orders(client_order_id), [])

    def test_1_an_offline_order_is_announced_acknowledged_and_delivered_once(self):
        http_json(POS_URL + "/__control/script", {"steps": [{"do": "ignore"}]})
        self.go_offline()
        cid = str(uuid.uuid4())
        result = self.place(cid)
        self.assert_queued(result, cid)

        # Unanswered at first, so resent; once acknowledged, never again.
        wait_for("the acknowledgement", lambda: self.mirror()[0]["lanDelivery"]["state"] == "acked", 20)
        sent = announcements(cid)
        self.assertEqual(len(sent), 2)
        self.assertEqual(sent[0]["storeId"], self.store_id)
        self.assertEqual(
            sent[0]["payload"],
            {
                "clientOrderId": cid,
                "orderNumber": result["orderNumber"],
                "channel": "kiosk",
                "pickupType": "store",
                "tableNumber": "7",
                "items": [{"name": "아메리카노", "qty": 1, "options": "", "unitPrice": 4300}],
                "totalAmount": 4300,
                "paymentMethod": "card",
                "createdAt": self.mirror()[0]["createdAt"],
            },
        )
        self.assertEqual(self.journal()["orders"][0]["lanDelivery"]["state"], "acked")
        self.assertIn("안전 저장 주문 1건", self.strip())
        self.assertNotIn("POS 미확인", self.strip())
        type(self).delivered_mirror = self.d.execute_script("return localStorage.getItem(arguments[0])", MIRROR_KEY)
        time.sleep(6)  # longer than a resend period
        self.assertEqual(len(announcements(cid)), 2)
        self.assertEqual(stored_orders(cid), [])

        gateway_mode("normal")
        wait_for("the order at the back end", lambda: len(stored_orders(cid)) == 1, 40)
        wait_for("the queue emptied", self.queue_is_empty)
        wait_for("the strip gone", lambda: self.strip() == "")
        self.assertEqual(len(stored_orders(cid)), 1)

    def test_2_a_mirror_entry_the_journal_lost_is_replayed_harmlessly(self):
        if not self.delivered_mirror:
            self.skipTest("needs the delivered order of the first case")
        [entry] = json.loads(self.delivered_mirror)
        before = stored_orders(entry["id"])
        self.assertEqual(len(before), 1)
        self.assertTrue(self.queue_is_empty())
        # The page's mirror still lists the order; the journal no longer does.
        self.d.execute_script("localStorage.setItem(arguments[0], arguments[1])", MIRROR_KEY, self.delivered_mirror)
        self.d.execute_script("window.dispatchEvent(new Event('online'))")
        wait_for("the replay", lambda: rpc_calls("kiosk_create_order") == 1)
        wait_for("the queue emptied", self.queue_is_empty)
        self.assertEqual(stored_orders(entry["id"]), before)

    def test_3_a_commit_whose_reply_is_lost_is_found_and_not_queued(self):
        for case, delay in (("reply dropped", 0), ("reply later than the commit's time limit", 31000)):
            with self.subTest(case):
                rpc_faults({"procedure": "kiosk_create_order", "action": "commit_then_drop", "delayMs": delay})
                cid = str(uuid.uuid4())
                result = self.place(cid)
                [order_id] = stored_orders(cid)
                self.assertTrue(result["success"], result)
                self.assertEqual(result["orderId"], order_id)
                self.assertEqual(result["clientOrderId"], cid)
                self.assertEqual(result["stamp"], {"success": False, "error": "COMMIT_RECOVERED"})
                self.assertEqual(rpc_calls("kiosk_create_order"), 1)
                self.assertGreaterEqual(rpc_calls("kiosk_read_tracked_order"), 1)
                self.assertTrue(self.queue_is_empty())
                self.assertEqual(announcements(cid), [])

    def test_4_orders_waiting_at_a_sigkill_are_delivered_once_each_after_the_restart(self):
        self.go_offline()
        cid = str(uuid.uuid4())
        self.assert_queued(self.place(cid), cid)
        cids = [cid]
        for _ in range(2):
            cids.append(str(uuid.uuid4()))
            self.assertTrue(self.place(cids[-1])["success"])
        self.assertEqual([e["id"] for e in self.journal()["orders"]], cids)
        # Killed right after the last queue write, before a sync could follow it.
        self.driver.kill_kiosk()
        gateway_mode("normal")
        type(self).start_host()
        # A replay tried while the back end was away set a back-off, which the
        # restarted host keeps; without one its first sync delivers the orders.
        waiting = [e for e in (self.journal() or {"orders": []})["orders"] if e["id"] in cids]
        back_off = max([0] + [iso_ms(e.get("nextSyncAt")) / 1000 - time.time() for e in waiting])
        wait_for(
            "the orders at the back end", lambda: all(len(stored_orders(c)) == 1 for c in cids), back_off + 40
        )
        wait_for("the queue emptied", self.queue_is_empty)
        time.sleep(2)
        self.assertEqual([len(stored_orders(c)) for c in cids], [1, 1, 1])

    def group_quote(self, code):
        """A quote of the partner staff's discount for one americano, asked while online as the checkout asks it."""
        key = os.environ["KIOSK_PUBLISHABLE_KEY"]
        group = psql("select id from private.discount_groups where name = '한빛전자 임직원'")
        req = urllib.request.Request(
            BACKEND_URL + "/rest/v1/rpc/terminal_preview_discount_group",
            data=json.dumps(
                {
                    "p_group_id": group,
                    "p_code": code,
                    "p_items": [{"menu_id": AMERICANO, "quantity": 1, "unit_price": 4300, "total_price": 4300}],
                    "p_subtotal": 4300,
                    "p_store_id": self.store_id,
                    "p_device_order_token": self.credential["kiosk_device_order_token"],
                }
            ).encode(),
            headers={"apikey": key, "Authorization": "Bearer " + key, "Content-Type": "application/json"},
        )
        quote = json.load(urllib.request.urlopen(req, timeout=10))
        self.assertTrue(quote.get("ok"), quote)
        return group, quote

    def test_5_a_queued_member_voucher_and_group_order_replays_whole_after_a_restart(self):
        group, quote = self.group_quote("1002")
        self.assertEqual(quote["discount_amount"], 1500)
        # The voucher was redeemed at the broker, online, before the link dropped.
        coupon, approval = "9%011d" % (uuid.uuid4().int % 10**11), "BA" + uuid.uuid4().hex[:10]
        psql(
            "insert into private.inumber_coupon_events (store_id, process_type, coupon_num, brand_auth_code,"
            " auth_price, outcome) values ('%s', 'L1', '%s', '%s', 2000, 'redeemed')" % (self.store_id, coupon, approval)
        )
        voucher = {
            "couponNum": coupon,
            "compCode": "PV",
            "couponType": "01",
            "amount": 2000,
            "resultCode": "0000",
            "brandAuthCode": approval,
            "originalAuthCode": "OA" + approval,
            "alreadyRedeemed": True,
        }
        cid = str(uuid.uuid4())
        request = order_request(cid)
        request.update(
            discount=3500,
            total=800,
            customerPhone="01012345678",
            inumberRedemption=voucher,
            discountGroupRedemption={
                "groupId": group,
                "redemptions": [
                    {"code": "1002", "redeemed_amount": 1500, "authorization_token": quote["authorization_token"]}
                ],
            },
        )
        request["cardInfo"]["inumber_redemption_audit"] = {
            "status": "record_only_pending",
            "coupon_num": coupon,
            "comp_code": "PV",
            "coupon_type": "01",
            "amount": 2000,
            "brand_auth_code": approval,
            "original_auth_code": "OA" + approval,
            "result_code": "0000",
        }
        self.go_offline()
        result = self.d.execute_async_script(PLACE, request)
        self.assertTrue(result.get("success"), result)
        self.assertEqual(result["orderId"], "offline-" + cid)
        [entry] = [e for e in self.journal()["orders"] if e["id"] == cid]
        self.assertEqual(entry["params"]["customerPhone"], "01012345678")
        self.assertEqual(entry["params"]["inumberRedemption"]["couponNum"], coupon)
        self.assertEqual(entry["params"]["discountGroupRedemption"]["redemptions"][0]["code"], "1002")

        # The host is closed with the back end still away and started again on its data.
        self.driver.close()
        gateway_mode("normal")
        type(self).start_host()
        wait_for("the order at the back end", lambda: len(stored_orders(cid)) == 1, 60)
        [order_id] = stored_orders(cid)
        member = psql("select id from private.members where phone = '01012345678'")
        self.assertEqual(psql("select member_id from public.orders where id = '%s'" % order_id), member)
        voucher_row = psql(
            "select coupon_num || '|' || amount || '|' || brand_auth_code from private.inumber_redemptions"
            " where order_id = '%s'" % order_id
        )
        self.assertEqual(voucher_row, "%s|2000|%s" % (coupon, approval))
        # The group's codes are recorded once the replay has given the order its id.
        redeemed = lambda: psql(  # noqa: E731
            "select r.group_id || '|' || c.code || '|' || r.amount from private.discount_group_redemptions r"
            " join private.discount_group_codes c on c.id = r.code_id where r.order_id = '%s'" % order_id
        )
        self.assertEqual(wait_for("the group's redemption", redeemed, 30), "%s|1002|1500" % group)
        amounts = psql("select discount || '|' || total_amount from public.orders where id = '%s'" % order_id)
        self.assertEqual(amounts, "3500|800")
        wait_for("the queue emptied", self.queue_is_empty)



if __name__ == "__main__":
    unittest.main(verbosity=2)
