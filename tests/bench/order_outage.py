"""An afternoon without the back end, replayed in the real host (not a test):
orders as the checkout places them (three lines with option ids, the receipt
snapshot, the card agent's reply) arrive at BENCH_ORDERS_PER_HOUR (75) for
BENCH_OUTAGE_HOURS (4) while the back end answers nothing but "unavailable"
and the point-of-sale bus simulator acknowledges every order. The order
provider's loops (replay, resend, report) run as they do in a shop; time is
compressed by KIOSK_PAGE_CLOCK_RATE (default 24), which makes the page's clock
and timers run that many times faster.

Each order goes through the checkout's steps after the card sale: when the
page offers a pre-flight check for offline orders
(`__kioskOrderAutomation.preflightOfflineOrder(request)`, answering
{ok: false} to refuse), an order it refuses is counted as refused before its
charge; every other order is charged and handed to `createKioskOrder`. At the
end the journal is read: a charged order it does not hold was charged and not
queued. The durable queue writes are the host's own count of its appends to
the scope "offline-order-queue", which it writes to standard error under
--automation.

Prints one line: "outage: N orders queued, W durable queue writes, F orders
refused before charge, C charged and not queued", then what the page answered
the orders it did not queue. Run by tests/bench/order-outage.sh."""

import collections
import hashlib
import os
import re
import shutil
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../e2e/host"))
from driver import credential, http_json, invoke, open_connected, psql, wait_for  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

HOURS = float(os.environ.get("BENCH_OUTAGE_HOURS", "4"))
PER_HOUR = float(os.environ.get("BENCH_ORDERS_PER_HOUR", "75"))
CLOCK = int(os.environ.setdefault("KIOSK_PAGE_CLOCK_RATE", "24"))
BACKEND_URL = os.environ["KIOSK_BACKEND_URL"]
POS_ADDRESS = os.environ["FAULT_POS_HOST"]
POS_URL = os.environ["FAULT_POS_CONTROL"]
SCOPE = "offline-order-queue"
APPEND = re.compile(r"^\[terminal_wal\] durable append (\d+) of offline-order-queue$", re.M)


def menu_id(name):
    return str(uuid.UUID(hashlib.md5(("pernavik-menu:" + name).encode()).hexdigest()))


def option(group, group_name, choice, choice_name, price):
    return {
        "groupId": menu_id("group:" + group),
        "groupName": group_name,
        "groupNameKo": group_name,
        "choiceId": menu_id("choice:" + choice),
        "choiceName": choice_name,
        "choiceNameKo": choice_name,
        "price": price,
    }


def order_request(n):
    items = [
        {"menuId": menu_id("americano"), "name": "Iced Americano", "nameKo": "아이스 아메리카노",
         "basePrice": 4800, "optionPrice": 500, "qty": 2,
         "options": [option("temp", "온도", "ice", "아이스", 0), option("shot", "샷 추가", "shot1", "1샷", 500),
                     option("size", "사이즈", "tall", "톨", 0)]},
        {"menuId": menu_id("latte"), "name": "Cafe Latte", "nameKo": "카페라떼", "basePrice": 5000,
         "optionPrice": 800, "qty": 1,
         "options": [option("milk", "우유", "oat", "오트", 500), option("syrup", "시럽", "vanilla", "바닐라", 300)]},
        {"menuId": menu_id("salt-bread"), "name": "Salt Bread", "nameKo": "소금빵", "basePrice": 3500,
         "optionPrice": 0, "qty": 1, "options": [option("warm", "데우기", "warm", "데워 주세요", 0)]},
    ]
    client_order_id = str(uuid.uuid4())
    approval = str(10000000 + n)
    return {
        "items": items,
        "subtotal": 19900,
        "discount": 0,
        "total": 19900,
        "paymentMethod": "card",
        "pickupType": "takeout",
        "pagerNumber": str(n % 99 + 1),
        "customerPhone": None,
        "barcodeCode": None,
        "userCouponCode": None,
        "inumberRedemption": None,
        "cardInfo": {
            "kicc_terminal": {
                "approval_no": approval, "transaction_id": "%012d" % n, "transaction_date": "260101120000",
                "card_name": "신한카드", "card_no": "5361-48**-****-1234", "payment_method": "credit",
                "evidence_status": "complete",
                "raw": {"RQ01": "D1", "RQ04": "5361-48**-****-1234", "RQ07": "19900", "MSG": "정상승인",
                        "SUC": "00", "RS04": "0000", "RS07": "260101120000", "RS08": "%012d" % n,
                        "RS09": approval, "RS12": "신한카드"},
            },
            "receipt_snapshot": {
                "version": 1, "subtotal": 19900, "discount": 0, "discountLines": [], "total": 19900,
                "items": [{"name": "아이스 아메리카노", "qty": 2, "unitPrice": 5300, "options": "아이스, 1샷, 톨"},
                          {"name": "카페라떼", "qty": 1, "unitPrice": 5800, "options": "오트, 바닐라"},
                          {"name": "소금빵", "qty": 1, "unitPrice": 3500, "options": "데워 주세요"}],
            },
        },
        "b2bCompanyId": None,
        "rewardDrinkExclude": 0,
        "stampCouponIds": [],
        "couponLineIds": None,
        "clientOrderId": client_order_id,
    }


# The checkout's steps after the terminal approved: the pre-flight (when the
# page has one for offline orders), then the commit or the queue.
PLACE = """
const [request, done] = arguments;
(async () => {
  const hooks = window.__kioskOrderAutomation;
  if (typeof hooks.preflightOfflineOrder === "function") {
    const answer = await hooks.preflightOfflineOrder(request);
    if (answer && answer.ok === false) return { refused: true, why: answer.error ?? null };
  }
  return { charged: true, result: await hooks.createKioskOrder(request) };
})().then(done, (e) => done({ charged: true, thrown: String(e) }));
"""


def host_appends(data_home):
    """The host's own count of its durable appends to the queue scope, from its log."""
    count = 0
    for name in os.listdir(data_home):
        if name.startswith("webdriver-"):
            with open(os.path.join(data_home, name), errors="replace") as f:
                found = APPEND.findall(f.read())
            if found:
                count = max(count, int(found[-1]))
    return count


def main():
    data_home = tempfile.mkdtemp(prefix="kiosk-outage-bench-")
    cred = credential()
    psql("select kiosk_admin.set_pos_lan_address('%s', '%s')" % (cred["kiosk_store_id"], POS_ADDRESS))
    http_json(POS_URL + "/__control/reset", {})
    driver = open_connected(data_home, cred)
    d = driver.session
    try:
        WebDriverWait(d, 15).until(
            lambda d: d.execute_script("return typeof window.__kioskOrderAutomation?.createKioskOrder === 'function'")
        )
        wait_for("the kiosk on the bus", lambda: http_json(POS_URL + "/__control/clients")["count"] >= 1, 20)
        http_json(BACKEND_URL + "/__test/hooks", {"mode": "unavailable"})
        strip = "return document.querySelector('[data-testid=offline-queue-banner]')?.textContent || ''"
        wait_for("the kiosk to see the back end away", lambda: "서버 연결 일시 불통" in d.execute_script(strip), 60)
        writes_before = host_appends(data_home)

        orders = int(HOURS * PER_HOUR)
        every = 3600.0 / PER_HOUR / CLOCK  # real seconds between two orders
        start = time.time()
        charged, refused, answers = [], 0, collections.Counter()
        for n in range(orders):
            time.sleep(max(0.0, start + n * every - time.time()))
            request = order_request(n)
            out = d.execute_async_script(PLACE, request)
            if out.get("refused"):
                refused += 1
                answers["refused: %s" % out.get("why")] += 1
                continue
            charged.append(request["clientOrderId"])
            result = out.get("result") or {}
            if "thrown" in out or not result.get("success"):
                answers["not queued: %s" % (out.get("thrown") or result.get("error"))] += 1
        # The rest of the afternoon, with the loops running.
        time.sleep(max(0.0, start + HOURS * 3600 / CLOCK - time.time()))
        ok, record = invoke(d, "terminal_wal_load", {"scope": SCOPE})
        if ok != "ok":
            raise SystemExit("the journal could not be read: %s" % record)
        held = {e.get("id") for e in (record or {}).get("orders", [])}
        writes = host_appends(data_home) - writes_before
        lost = [c for c in charged if c not in held]
        print(
            "outage: %d orders queued, %d durable queue writes, %d orders refused before charge, "
            "%d charged and not queued" % (len(held & set(charged)), writes, refused, len(lost))
        )
        print(
            "  %g h at %g orders an hour, the page's clock %dx (%.1f real minutes)"
            % (HOURS, PER_HOUR, CLOCK, (time.time() - start) / 60)
        )
        for answer, count in answers.most_common():
            print("  %d orders: %s" % (count, answer))
    finally:
        try:
            http_json(BACKEND_URL + "/__test/hooks", {"mode": "normal"})
        finally:
            driver.close()
            shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
