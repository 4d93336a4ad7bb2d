"""The driver of the host end-to-end tests and the benchmarks: the real kiosk
binary launched by WebKitWebDriver on a free port, the bridge called from the
page, the local back end and agent simulator that a layer started, and the
customer's steps through the screens. Tests, benchmarks and the money-fault
harness import this module; none imports another test."""

import faulthandler
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

BUILD = os.environ.get("KIOSK_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "../../../build")
KIOSK = os.path.abspath(os.path.join(BUILD, "kiosk"))
APP = "kiosk://app/"
# The name WebKitWebDriver matches against the application's own name.
BROWSER_NAME = "Pernavik Kiosk"
ROOT = os.environ.get("KIOSK_ROOT") or os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))

# A test stopped from outside (its layer over the time limit) prints where each
# of its threads stood before it ends, so that a hang shows its place in the log.
faulthandler.register(signal.SIGTERM, all_threads=True, chain=True)


def backend_setting(name):
    """A setting of the local back end (KIOSK_BACKEND_URL, _DIR, KIOSK_PUBLISHABLE_KEY), which
    only the layers that start the back end give."""
    value = os.environ.get(name)
    if not value:
        raise AssertionError(name + " is not set: this test needs the layer's local back end")
    return value


# --- the host -----------------------------------------------------------------

def free_port():
    """A loopback port no one listens on, from below the range the kernel hands
    to outgoing connections: the layers side by side open thousands of those,
    and one of them could take a port picked there before its program binds it."""
    rng = random.SystemRandom()
    for _ in range(200):
        port = rng.randrange(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise AssertionError("no free loopback port between 20000 and 32000")


# The longest a kiosk may take from its launch to the start of its WebDriver
# session, on a machine loaded with every layer side by side.
SESSION_START_LIMIT = 90


def process_alive(pid):
    """False once the process has ended, reaped or not (a zombie holds nothing)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def page_loaded(d):
    """The time origin of the page once it has loaded with the bridge, else None."""
    return d.execute_script(
        "return document.readyState === 'complete' && '__KIOSK_NATIVE__' in window"
        " ? performance.timeOrigin : null"
    )


def reload_page(d, path=None, timeout=15):
    """Loads the page afresh, at `path` or where it is, and returns once the new
    page has loaded. (A WebDriver `get` of the address already shown may return
    while the old page is still there.)"""
    before = page_loaded(d)
    d.execute_script(
        "const path = arguments[0];"
        "setTimeout(() => (path === null ? location.reload() : location.assign(path)), 0)",
        path,
    )
    WebDriverWait(d, timeout, ignored_exceptions=[WebDriverException]).until(
        lambda d: page_loaded(d) not in (None, before)
    )


class Driver:
    """WebKitWebDriver on a free port, launching the kiosk with --automation.
    The kiosk opens its start page itself; the session begins once it has loaded."""

    def __init__(self, data_home):
        self.port = free_port()
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        env.pop("KIOSK_UPDATE_TOKEN", None)
        self.log = open(os.path.join(data_home, "webdriver-%d.log" % self.port), "w")
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", "--port=%d" % self.port], env=env, stdout=self.log, stderr=subprocess.STDOUT
        )
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        options = webdriver.WebKitGTKOptions()
        options.binary_location = KIOSK
        options.add_argument("--automation")
        options.set_capability("browserName", BROWSER_NAME)
        # WebKitWebDriver waits for ever for a browser that ends before its
        # session begins (a kiosk that stops at start): the start is given a
        # limit, after which WebKitWebDriver is stopped and the kiosk's output shown.
        watchdog = threading.Timer(SESSION_START_LIMIT, self.kill_all)
        watchdog.start()
        try:
            self.session = webdriver.Remote(command_executor="http://127.0.0.1:%d" % self.port, options=options)
        except Exception as e:
            self.kill_all()
            self.proc.wait()
            self.log.close()
            with open(self.log.name, errors="replace") as f:
                output = f.read()[-4000:]
            raise AssertionError(
                "the kiosk started no WebDriver session (WebKitWebDriver is stopped after %d s); its output:\n%s"
                % (SESSION_START_LIMIT, output)
            ) from e
        finally:
            watchdog.cancel()
        self.session.set_script_timeout(10)
        WebDriverWait(self.session, 15, ignored_exceptions=[WebDriverException]).until(page_loaded)

    def kill_all(self):
        for pid in self.kiosk_processes():
            kill(pid)
        self.proc.kill()

    def kiosk_processes(self):
        """The kiosk processes this WebKitWebDriver started."""
        found = []
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                children = [int(pid) for pid in f.read().split()]
        except OSError:
            return found
        for pid in children:
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(KIOSK):
                    found.append(pid)
            except OSError:
                continue
        return found

    def kill_kiosk(self):
        """SIGKILL for the kiosk, as a power cut would end it, and the end of
        WebKitWebDriver, whose session died with it."""
        pids = self.kiosk_processes()
        for pid in pids:
            kill(pid)
        self.end(pids)

    def close(self):
        pids = self.kiosk_processes()
        try:
            self.session.quit()
        finally:
            self.end(pids)

    def end(self, kiosks):
        """Stops WebKitWebDriver and returns once the kiosks are gone: one started
        on the same data folder while the last is still ending (a write to disk
        under load can hold it) finds the old one on the instance name and stops."""
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()
        deadline = time.time() + 30
        while [pid for pid in kiosks if process_alive(pid)]:
            if time.time() > deadline:
                for pid in kiosks:
                    kill(pid)
                raise AssertionError("the kiosk %s had not ended 30 s after its session" % kiosks)
            time.sleep(0.05)


def invoke(d, cmd, args=None):
    """Calls the native bridge from the page; returns ["ok", value] or ["err", text]."""
    return d.execute_async_script(
        """
        const [cmd, args, done] = arguments;
        window.__KIOSK_NATIVE__.invoke(cmd, args).then(
          (v) => done(["ok", v]), (e) => done(["err", String(e)]));
        """,
        cmd,
        args or {},
    )


def kiosk_pids(data_home):
    """The kiosk processes (not their web processes) running on this data folder."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % entry) != os.path.realpath(KIOSK):
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if ("XDG_DATA_HOME=" + data_home).encode() in env:
            found.append(int(entry))
    return found


def open_connected(data_home, credential, script_timeout=60):
    """The kiosk on `data_home` with its page connected to a store. A data folder
    that already holds a connection keeps its first page load (loading it again
    would cut off the work that load started)."""
    driver = Driver(data_home)
    d = driver.session
    d.set_script_timeout(script_timeout)
    d.get(APP)
    WebDriverWait(d, 10).until(lambda d: d.execute_script("return document.readyState") == "complete")
    if not d.execute_script("return localStorage.getItem('kiosk_store_id')"):
        d.execute_script("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);", credential)
        d.get(APP)
    return driver


def close_host(driver, data_home, screenshot):
    """Ends the kiosk and removes its data folder, keeping a last screenshot in KIOSK_RUN_DIR."""
    run_dir = os.environ.get("KIOSK_RUN_DIR")
    if run_dir:
        driver.session.save_screenshot(os.path.join(run_dir, screenshot))
    driver.close()
    shutil.rmtree(data_home, ignore_errors=True)


def wait_for(what, probe, timeout=30, screen=None):
    """The probe's first true value; fails naming `what` after `timeout` seconds,
    with what `screen` reads then (the text shown, say)."""
    deadline = time.time() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.time() > deadline:
            seen = "" if screen is None else "; the screen reads %r" % (screen() or "")[-600:]
            raise AssertionError("timed out waiting for " + what + seen)
        time.sleep(0.2)


# --- the store ----------------------------------------------------------------


def connection_code():
    """The demo store's connection code ("PNV-..."), as `backend/cluster.sh code` prints it."""
    line = subprocess.check_output(
        [ROOT + "/backend/cluster.sh", "code", backend_setting("KIOSK_BACKEND_DIR")], text=True
    )
    code = line.split()[0]
    assert code.startswith("PNV-"), line
    return code


def type_connection_code(d):
    """The connection screen's keypad: the demo store's code pressed key by key
    (the screen shows the "PNV-" itself)."""
    keys = WebDriverWait(d, 15).until(lambda d: d.find_elements(By.CSS_SELECTOR, 'button[aria-label="A"]') and d)
    for ch in connection_code()[len("PNV-") :]:
        keys.find_element(By.CSS_SELECTOR, 'button[aria-label="%s"]' % ch).click()


def credential():
    """The demo store's device credential, as the connection screen would store it."""
    backend_url, key = backend_setting("KIOSK_BACKEND_URL"), backend_setting("KIOSK_PUBLISHABLE_KEY")
    code = connection_code()
    req = urllib.request.Request(
        backend_url + "/rest/v1/rpc/verify_device_token",
        data=json.dumps({"p_token": code}).encode(),
        headers={"apikey": key, "Authorization": "Bearer " + key, "Content-Type": "application/json"},
    )
    answer = json.load(urllib.request.urlopen(req, timeout=10))
    assert answer["success"], answer
    return {
        "kiosk_store_id": answer["store_id"],
        "kiosk_store_name": answer["store_name"],
        "kiosk_device_order_token": answer["device_order_token"],
        "kiosk_device_order_token_expires_at": answer["device_order_token_expires_at"],
    }


def psql(query):
    return subprocess.check_output(
        [ROOT + "/backend/cluster.sh", "psql", backend_setting("KIOSK_BACKEND_DIR"), "-At", "-c", query], text=True
    ).strip()


def agent_url():
    """The agent simulator the layer started (KIOSK_EASYCARD_PORT)."""
    return "http://127.0.0.1:%s" % os.environ["KIOSK_EASYCARD_PORT"]


def http_json(url, body=None):
    """A peer's JSON answer at a control or test address: a GET, or a POST of `body` as JSON."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, headers={"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req, timeout=10))


def agent(path, body=None):
    return http_json(agent_url() + path, body)


def agent_requests(kind):
    """The requests of one kind (field 0: D1 charge, D4 cancellation, LA last transaction)."""
    return [r for r in agent("/__control/requests") if r["req"].split("^")[0] == kind]


class CredentialedHost(unittest.TestCase):
    """A kiosk host on a data folder of its own, its page holding the demo store's
    device credential: the base of the host tests that drive the page's modules
    through the automation hooks. The host can be started again on the same
    folder, as after a restart."""

    DATA_PREFIX = "kiosk-host-"
    SCRIPT_TIMEOUT = 60
    # A script that answers true once the page's hooks are in place.
    READY = "return !!window.__kioskAutomation"

    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix=cls.DATA_PREFIX)
        cls.credential = credential()
        cls.store_id = cls.credential["kiosk_store_id"]
        cls.start_host()
        cls.d.execute_script(
            "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);", cls.credential
        )
        cls.open_page()

    @classmethod
    def start_host(cls):
        cls.driver = Driver(cls.data_home)
        cls.d = cls.driver.session
        cls.d.set_script_timeout(cls.SCRIPT_TIMEOUT)

    @classmethod
    def open_page(cls, path="/"):
        reload_page(cls.d, path)
        WebDriverWait(cls.d, 15).until(lambda d: d.execute_script(cls.READY))

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        shutil.rmtree(cls.data_home, ignore_errors=True)


class SignedInHost(unittest.TestCase):
    """A kiosk host on a data folder of its own with its page signed in to the
    demo store at "/", closed with its last screen kept as SCREENSHOT in
    KIOSK_RUN_DIR: the base of the host tests that walk the screens. A subclass
    may prepare the folder or the back end before the host starts
    (`before_host`), add to the host once it is signed in (`signed_in`) and end
    what it added once the host is closed (`after_host`)."""

    DATA_PREFIX = "kiosk-host-"
    SCREENSHOT = "host.png"
    SCRIPT_TIMEOUT = 30

    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix=cls.DATA_PREFIX)
        try:
            cls.before_host()
            cls.driver = Driver(cls.data_home)
        except BaseException:
            cls.after_host()
            shutil.rmtree(cls.data_home, ignore_errors=True)
            raise
        cls.d = cls.driver.session
        cls.d.set_script_timeout(cls.SCRIPT_TIMEOUT)
        sign_in(cls.d)
        cls.store_id = cls.d.execute_script("return localStorage.getItem('kiosk_store_id')")
        cls.signed_in()

    @classmethod
    def before_host(cls):
        pass

    @classmethod
    def signed_in(cls):
        pass

    @classmethod
    def after_host(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        try:
            run_dir = os.environ.get("KIOSK_RUN_DIR")
            if run_dir:
                cls.d.save_screenshot(os.path.join(run_dir, cls.SCREENSHOT))
            cls.driver.close()
        finally:
            cls.after_host()
            shutil.rmtree(cls.data_home, ignore_errors=True)


# --- the customer's steps -----------------------------------------------------

def button_with_text(d, text):
    return d.execute_script(
        "return [...document.querySelectorAll('button, [role=button]')]"
        ".find((b) => b.textContent.includes(arguments[0])) || null",
        text,
    )


def wait_button(d, text, timeout=15):
    return WebDriverWait(d, timeout).until(lambda d: button_with_text(d, text))


def wait_text(d, text, timeout=20):
    WebDriverWait(d, timeout).until(lambda d: text in d.execute_script("return document.body.innerText"))


def text_of(d, selector):
    return d.execute_script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)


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


def walk_to_checkout(d, names=("아메리카노",), total="4,300원"):
    """From the idle screen to "/payment" with the named items in the cart."""
    # Loaded by the page itself: a WebDriver get from the completion screen
    # now and then answered while the old page was still going.
    reload_page(d, "/")
    order_lines(d, names)
    go_to_payment(d)
    wait_for("the amount to pay", lambda: text_of(d, "[data-testid='checkout-total']") == total)


def press_in(d, scope, *keys):
    """Presses buttons of the last element that `scope` selects by their exact text, in order."""
    for key in keys:
        WebDriverWait(d, 10).until(
            lambda d: d.execute_script(
                "const ds = [...document.querySelectorAll(arguments[1])];"
                "const b = ds.length && [...ds[ds.length - 1].querySelectorAll('button')]"
                "  .find((b) => b.textContent.trim() === arguments[0] && !b.disabled);"
                "if (b) b.click(); return !!b;",
                key,
                scope,
            )
        )


def press_in_dialog(d, *keys):
    """Presses buttons of the open dialog by their exact text, in order."""
    press_in(d, "[role=dialog]", *keys)


TICKET_FAILED = "주문번호표 출력에 실패했습니다. 직원을 호출하거나 재시도해 주세요."


def alert_texts(d):
    return d.execute_script("return [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent)")


def dialog_texts(d):
    return d.execute_script("return [...document.querySelectorAll('[role=dialog]')].map((e) => e.textContent).join('|')")


def membership_asked(d):
    wait_for(
        "the membership question",
        lambda: "스탬프를 적립하시겠습니까?" in dialog_texts(d),
        timeout=30,
        screen=lambda: text_of(d, "body"),
    )


def skip_membership(d):
    membership_asked(d)
    wait_button(d, "아니오").click()


PAY_BUTTON = "[data-testid='pay-button']"


def press_pay(d):
    """Presses the pay button once it may be pressed; its label then. Pressed from
    the page, as the dialogs' buttons are: a pointer click at the button's place
    was now and then lost on a loaded machine (the screen unchanged 30 s later)."""
    return WebDriverWait(d, 20).until(
        lambda d: d.execute_script(
            "const b = document.querySelector(arguments[0]);"
            "if (!b || b.disabled) return null; const label = b.innerText; b.click(); return label;",
            PAY_BUTTON,
        )
    )


# The factor by which a layer shortened the idle countdown and the agent's read
# limit together (KIOSK_TIMER_SCALE, which the host reads under automation);
# the waits below follow it.
TIMER_SCALE = float(os.environ.get("KIOSK_TIMER_SCALE") or 1)
# The idle countdown (60 s) and the agent's read limit (75 s), as this layer runs them.
IDLE_SECONDS = 60 * TIMER_SCALE
AGENT_TIMEOUT = 75 * TIMER_SCALE
# The agent's time-out and a margin for the check that follows it.
AGENT_TIMEOUT_WAIT = AGENT_TIMEOUT + 25
# An agent reply that comes after the read limit, and a hang that outlasts it.
AGENT_LATE = 90 * TIMER_SCALE


class CheckoutSteps:
    """The checkout walk of a test class with a session `d`: to "/payment", the pay
    button, the completion screen, and what the kiosk and the back end kept."""

    def to_checkout(self, names=("아메리카노",), total="4,300원"):
        walk_to_checkout(self.d, names, total)

    def pay(self, label="💳 4,300원 결제하기"):
        """The pay button, and no stamps for this customer."""
        self.assertEqual(press_pay(self.d), label)
        skip_membership(self.d)

    def text(self, selector):
        return text_of(self.d, selector)

    def wait_completion(self, timeout=30):
        """The completion screen; the store uses pagers, and this customer takes none."""
        WebDriverWait(self.d, timeout).until(lambda d: d.current_url.endswith("/complete"))
        wait_button(self.d, "건너뛰기").click()
        return wait_for("the order number", lambda: self.text("[data-testid='order-number']") or None)

    def purchase_record(self):
        ok, record = invoke(self.d, "terminal_wal_load", {"scope": "purchase"})
        self.assertEqual(ok, "ok", record)
        return record

    def archive_reasons(self):
        ok, archive = invoke(self.d, "terminal_wal_load", {"scope": "purchase-archive"})
        self.assertEqual(ok, "ok", archive)
        return [e["reason"] for e in (archive or {}).get("entries", [])]

    def last_order(self):
        return psql(
            "select o.display_number || '|' || o.total_amount || '|' || coalesce(p.approval_no, '') from public.orders o"
            " join public.payments p on p.order_id = o.id order by o.created_at desc limit 1"
        )


# --- the completion screen ----------------------------------------------------

# The order of the completion tests: two lines with their default options, paid by card.
LINES = ("아메리카노", "카페라떼")


def route_state(order_number):
    """What the checkout hands to "/complete" after an approved card payment of the two lines."""
    return {
        "orderNumber": order_number,
        "totalAmount": 9300,
        "memberPhone": "01012345678",
        "stamp": {"success": True, "added": 2, "currentCount": 6, "targetCount": 10,
                  "isCompleted": False, "userName": "김고객"},
        "b2bReconciliationRequired": False,
        "paymentMethod": "card",
        "paymentResult": {
            "success": True,
            "approval_no": "23104105",
            "transaction_id": "T250315143001",
            "transaction_date": "250315143001",
            "card_name": "신한카드",
            "card_no": "5137-92**-****-763*",
            "message": "정상승인",
            "raw_response": {"RS04": "0000", "RS13": "비씨카드"},
            "checkout_attempt_id": "0b6f3a1c-2f6e-4a43-9a55-3c9d0f6b8e21",
        },
        "receiptSnapshot": {
            "version": 1,
            "items": [
                {"name": "아메리카노", "qty": 1, "unitPrice": 4500, "options": "HOT, Regular 12oz"},
                {"name": "카페라떼", "qty": 1, "unitPrice": 4800, "options": "HOT, Regular 12oz"},
            ],
            "subtotal": 9300,
            "discount": 0,
            "discountLines": [],
            "total": 9300,
        },
        "cashReceiptDetailLines": [],
    }


def hand_route_state(d, state):
    """Goes to "/complete" with the route state, as the checkout's navigation does; answers the time (epoch ms)."""
    return d.execute_script(
        """
        const idx = ((history.state && history.state.idx) || 0) + 1;
        history.pushState({ usr: arguments[0], key: "checkout", idx }, "", "/complete");
        const at = performance.timeOrigin + performance.now();
        dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
        return at;
        """,
        state,
    )
