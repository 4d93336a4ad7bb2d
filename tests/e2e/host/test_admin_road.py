"""The staff's roads inside the real kiosk host, driven by WebKitWebDriver: a
manager opens the administration screen from the idle screen's hidden corner
with a PIN and marks an item sold out, which the menu then shows; the store
closes while the idle screen is up and the closed screen takes over, and the
manager releases the closing from the administration screen reached by F12;
the store closes while a card charge waits at the terminal, and the checkout
stays until the charge has ended, then the closed screen follows.
The PIN chosen for the run is then looked for everywhere the kiosk and the back
end write: it must appear in no log line, storage key or value, journal, row or
change event. Run by tests/layers/57-host-admin.sh, which gives it a back end
of its own on free ports (reached through KIOSK_BACKEND_URL) and the card-agent
simulator."""

import json
import os
import random
import re
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../helpers"))
from driver import APP, SignedInHost, button_with_text, go_to_payment, order_lines, psql, wait_button  # noqa: E402
from driver import wait_for, wait_text  # noqa: E402
from whole_values import plain_number, whole_numbers, whole_value, without_other_numbers  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ROOT = os.environ["KIOSK_ROOT"]
BACKEND_DIR = os.environ["KIOSK_BACKEND_DIR"]
STORE = os.environ["KIOSK_DEMO_STORE_ID"]
MANAGER_ID = "49ac1a49-8517-4249-81de-5e2f33c18cc7"
MANAGER_NAME = "이서연"
AMERICANO = "md5('pernavik-menu:americano')::uuid"
CLOSED_TITLE = "오늘 영업이 종료되었습니다"
# Four-digit runs that occur in the kiosk's own output (sizes, speeds, ports, years).
COMMON_NUMBERS = {"1080", "1920", "9600", "8090", "8787", "2024", "2025", "2026", "2027", "0000"}


# A charge as the card dialog will make it, under the checkout's hold, left to
# run in the page while the test watches the screen.
START_CHARGE = """
const amount = arguments[0];
window.__charge = { done: false };
(async () => {
  const a = window.__kioskAutomation;
  await a.ensurePaymentModuleReady();
  const release = a.beginCriticalWork("payment");
  try {
    const record = await a.purchaseWal.beginPurchaseWal({
      clientOrderId: crypto.randomUUID(), fingerprint: "fnv1a32:00000000:0", method: "card", amount });
    const live = await window.__KIOSK_NATIVE__.invoke("terminal_wal_load", { scope: "purchase" });
    window.__charge.live = live ? "record" : "none";
    const result = await a.paymentBridge.requestCardPayment({ amount, payment_method: "card", installment: 0 });
    await a.purchaseWal.clearPurchaseWal(record);
    return result;
  } finally {
    release();
  }
})().then(
  (result) => Object.assign(window.__charge, { done: true, result }),
  (e) => Object.assign(window.__charge, { done: true, result: { error: String(e) } }));
"""


def agent_call(path, body=None):
    req = urllib.request.Request(
        "http://127.0.0.1:%s%s" % (os.environ["KIOSK_EASYCARD_PORT"], path),
        data=None if body is None else json.dumps(body).encode(),
        headers={"Content-Type": "application/json"},
    )
    return json.load(urllib.request.urlopen(req, timeout=10))


def agent_script(body):
    agent_call("/__control/script", body)


def agent_requests():
    return agent_call("/__control/requests")


def pg_dump():
    with open(os.environ["KIOSK_PG_ADMIN_PASSWORD_FILE"]) as f:
        env = dict(os.environ, PGPASSWORD=f.read().strip())
    pgbin = subprocess.check_output(["pg_config", "--bindir"], text=True).strip()
    return subprocess.check_output(
        [
            os.path.join(pgbin, "pg_dump"),
            "-h", os.environ["KIOSK_PG_SOCKET_DIR"],
            "-p", os.environ["KIOSK_PG_PORT"],
            "-U", "postgres", "-d", "kiosk", "--data-only",
        ],
        env=env,
        text=True,
    )


def files_under(*folders):
    for folder in folders:
        for base, _dirs, names in os.walk(folder):
            for name in names:
                path = os.path.join(base, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    yield path


def text_of(d, selector):
    return d.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join('\\n')", selector
    )


class AdminRoad(SignedInHost):
    DATA_PREFIX = "kiosk-admin-"
    SCREENSHOT = "host-admin-road.png"
    SCRIPT_TIMEOUT = 10

    @classmethod
    def before_host(cls):
        cls.pin = cls.choose_pin()
        psql("select kiosk_admin.set_staff_pin('%s', '%s')" % (MANAGER_ID, cls.pin))

    @classmethod
    def choose_pin(cls):
        # Not a number the back end's files or rows already hold: its log and
        # write-ahead log are full of them before the kiosk starts.
        taken = whole_numbers(pg_dump())
        for path in files_under(BACKEND_DIR):
            with open(path, "rb") as f:
                taken |= whole_numbers(f.read().decode("utf-8", "replace"))
        rng = random.SystemRandom()
        while True:
            pin = "%04d" % rng.randrange(10000)
            if pin not in taken and pin not in COMMON_NUMBERS and not plain_number(pin) and len(set(pin)) > 1:
                return pin

    def enter_pin(self):
        d = self.d
        card = WebDriverWait(d, 15).until(
            lambda d: d.execute_script(
                "const dialog = document.querySelector('[role=dialog][aria-label=\"키오스크 관리자 인증\"]');"
                "return dialog && [...dialog.querySelectorAll('button')]"
                ".find((b) => b.textContent.includes(arguments[0])) || null",
                MANAGER_NAME,
            )
        )
        card.click()
        for digit in self.pin:
            d.execute_script(
                "[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === arguments[0]).click()",
                digit,
            )
        wait_text(d, "키오스크 관리창")

    def open_admin_from_popup(self):
        d = self.d
        wait_button(d, "관리자 모드").click()
        WebDriverWait(d, 10).until(lambda d: d.current_url.endswith("/admin"))
        self.enter_pin()

    def menu_card_text(self, name):
        return self.d.execute_script(
            "const c = [...document.querySelectorAll('[data-testid^=\"menu-card-\"]')]"
            ".find((c) => c.textContent.includes(arguments[0])); return c ? c.textContent : null",
            name,
        )

    def test_1_a_manager_marks_an_item_sold_out_and_the_menu_shows_it(self):
        d = self.d
        wait_button(d, "주문하기").click()
        wait_button(d, "매장 식사").click()
        WebDriverWait(d, 20).until(lambda d: self.menu_card_text("아메리카노"))
        self.assertNotIn("품절", self.menu_card_text("아메리카노"))
        d.get(APP)
        title = WebDriverWait(d, 15).until(
            lambda d: d.execute_script(
                "return [...document.querySelectorAll('h1')].find((h) => h.textContent === 'Pernavik') || null"
            )
        )
        for _ in range(4):
            title.click()
        self.open_admin_from_popup()
        menu_id = psql("select %s" % AMERICANO)
        row = '[data-testid="admin-menu-row-%s"]' % menu_id
        WebDriverWait(d, 20).until(lambda d: d.execute_script("return !!document.querySelector(arguments[0])", row))
        d.execute_script(
            "[...document.querySelector(arguments[0]).querySelectorAll('button')]"
            ".find((b) => b.textContent === '품절').click()",
            row,
        )
        wait_text(d, "저장되었습니다.")
        WebDriverWait(d, 10).until(lambda d: "[품절] 아메리카노" in text_of(d, row))
        self.assertEqual(
            psql("select is_sold_out from public.store_menu_status where store_id = '%s' and menu_id = %s" % (STORE, AMERICANO)),
            "t",
        )
        self.assertEqual(
            psql(
                "select staff_id || ' ' || staff_role || ' ' || outcome from private.staff_actions "
                "where action = 'update_menu_status' order by id desc limit 1"
            ),
            "%s manager done" % MANAGER_ID,
        )
        button_with_text(d, "메뉴로 복귀").click()
        WebDriverWait(d, 10).until(lambda d: d.current_url.endswith("/menu"))
        WebDriverWait(d, 30).until(lambda d: "품절" in (self.menu_card_text("아메리카노") or ""))

    def test_2_the_store_closes_on_the_idle_screen_and_the_manager_reopens_it(self):
        d = self.d
        d.get(APP)
        wait_button(d, "주문하기")
        psql(
            "insert into public.store_daily_closings (store_id, business_date) "
            "values ('%s', (now() at time zone 'Asia/Seoul')::date); "
            "update public.stores set is_open = false where id = '%s'" % (STORE, STORE)
        )
        wait_text(d, CLOSED_TITLE, 30)
        self.assertIsNone(button_with_text(d, "주문하기"))
        ActionChains(d).send_keys(Keys.F12).perform()
        self.open_admin_from_popup()
        wait_text(d, "매장 마감 상태")
        button_with_text(d, "마감 해제").click()
        wait_text(d, "마감이 해제되었습니다.")
        self.assertEqual(psql("select is_open from public.stores where id = '%s'" % STORE), "t")
        self.assertEqual(
            psql("select count(*) from public.store_daily_closings where store_id = '%s' and opened_at is null" % STORE),
            "0",
        )
        button_with_text(d, "메뉴로 복귀").click()
        WebDriverWait(d, 30).until(lambda d: self.menu_card_text("아메리카노"))
        self.assertNotIn(CLOSED_TITLE, d.execute_script("return document.body.innerText"))

    def test_5_the_pin_appears_nowhere(self):
        d = self.d
        # The page's storage, keys and values alike.
        storage = d.execute_script(
            "const dump = (s) => Object.keys(s).map((k) => k + '=' + s.getItem(k)).join('\\n');"
            "return dump(localStorage) + '\\n' + dump(sessionStorage)"
        )
        found = whole_value(self.pin)
        self.assertIsNone(found.search(without_other_numbers(storage)), "page storage")
        # Host output (the console lines included), the host's data folder with its
        # journals and the web view's stored data, and the back end's logs.
        console_seen = False
        for path in files_under(self.data_home, BACKEND_DIR):
            if "/data/base/" in path or path.endswith(".pass"):
                continue
            with open(path, "rb") as f:
                content = f.read().decode("utf-8", "replace")
            console_seen = console_seen or "CONSOLE" in content
            self.assertIsNone(found.search(without_other_numbers(content)), path)
        self.assertTrue(console_seen, "the page's console lines are among the files read")
        # Every row the back end keeps, the change feed's events and the staff log included.
        self.assertIsNone(found.search(without_other_numbers(pg_dump())), "database rows")
        self.assertGreater(int(psql("select count(*) from private.staff_actions where action = 'pin_verified'")), 0)

    def test_3_the_store_closes_during_a_card_charge(self):
        d = self.d
        d.get(APP)
        # The americano is sold out since the first road.
        order_lines(d, ("카페라떼",))
        go_to_payment(d)
        WebDriverWait(d, 15).until(lambda d: d.execute_script("return !!window.__kioskAutomation"))
        agent_script({"steps": [{"do": "approve", "delay": 10}]})
        d.execute_script(START_CHARGE, 4300)
        wait_for("the charge to reach the agent", lambda: agent_requests(), 30)
        psql(
            "update public.store_daily_closings set opened_at = null where store_id = '%s'; "
            "update public.stores set is_open = false where id = '%s'" % (STORE, STORE)
        )
        # The checkout keeps its place while the terminal holds the money.
        while not d.execute_script("return window.__charge.done"):
            self.assertNotIn(CLOSED_TITLE, d.execute_script("return document.body.innerText"))
            self.assertTrue(d.current_url.endswith("/payment"))
            time.sleep(0.2)
        result = d.execute_script("return window.__charge.result")
        self.assertTrue(result.get("success"), result)
        wait_text(d, CLOSED_TITLE, 15)
        self.assertEqual(d.execute_script("return window.__charge.live"), "record")
        self.assertIsNone(button_with_text(d, "결제하기"))

    def test_4_the_demo_staff_list_is_not_in_the_page_the_host_serves(self):
        with open(os.path.join(ROOT, "frontend/admin/demoStaff.ts"), encoding="utf-8") as f:
            ids = re.findall(r'id: "([^"]+)"', f.read())
        self.assertGreater(len(ids), 0)
        scripts = self.d.execute_async_script(
            """
            const done = arguments[0];
            const urls = [...document.querySelectorAll('script[src]')].map((s) => s.src)
              .concat(performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.endsWith('.js')));
            Promise.all([...new Set(urls)].map((u) => fetch(u).then((r) => r.text())))
              .then((texts) => done(texts.join('\\n')), (e) => done(String(e)));
            """
        )
        # The staff screens themselves are in the page, only without the list.
        self.assertIn("get_store_staff_list", scripts)
        for staff_id in ids:
            self.assertNotIn(staff_id, scripts)


if __name__ == "__main__":
    unittest.main(verbosity=2)
