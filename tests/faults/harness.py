"""Many sales through the real kiosk host against the agent simulator, the
point-of-sale bus and the back end, with faults injected at random points, some
of them through the checkout's screens as a customer takes them, and some
orders refunded on the refund screen; then the history as the peers recorded
it, the checker over it and the scan of every file the kiosk wrote for card
numbers and the staff PINs of the run. Run by tests/layers/60-money-faults.sh (short) and
tests/faults/long-run.sh; the seed is printed, and --seed replays a run.

Needs (from the layer script): KIOSK_ROOT, KIOSK_BUILD_DIR, the back end's
KIOSK_BACKEND_URL / KIOSK_BACKEND_DIR / KIOSK_PUBLISHABLE_KEY (gateway test hooks
on), KIOSK_EASYCARD_PORT, FAULT_POS_HOST, FAULT_POS_CONTROL and the staff
PINs the back end was seeded with (KIOSK_DEMO_PIN_OWNER, _MANAGER, _STAFF)."""

import argparse
import json
import os
import random
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../e2e/host"))
sys.path.insert(0, HERE)
from driver import KIOSK, Driver, credential  # noqa: E402
import checker  # noqa: E402
import history  # noqa: E402
import page_road  # noqa: E402
import scan  # noqa: E402
import screens  # noqa: E402
import staff_pins  # noqa: E402

from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

BACKEND_URL = os.environ["KIOSK_BACKEND_URL"]
AGENT_URL = "http://127.0.0.1:%s" % os.environ["KIOSK_EASYCARD_PORT"]
POS_CONTROL = os.environ["FAULT_POS_CONTROL"]
POS_HOST = os.environ["FAULT_POS_HOST"]

# Full card numbers where no card number belongs: the kiosk must mask them
# before anything is written.
LEAKY_APPROVAL = {
    "do": "approve",
    "fields": {
        "RS12": "신한카드 4111 1111 1111 1111",
        "MSG": "정상승인 5500-0000-0000-0004",
        "RS30": "4012888888881881",
        "EXTRA_CARD": "3530 1113 3330 0000",
    },
}

# The faults a sale on the screens may meet; the others are aimed at a moment
# only the automation hooks can pick.
SCREEN_FAULTS = {
    "none", "leaky_approval", "agent_slow", "agent_busy", "agent_close", "agent_slow_body", "agent_hang",
    "commit_then_drop", "kill",
}
# The share of those sales taken through the screens, and how often a sale is
# followed by a refund of an order of the run.
SCREEN_SHARE = 0.35
REFUND_SHARE = 0.12

# (name, weight, long run only, how it is armed before the sale, given the run's
# random source; None where the sale itself brings the fault on)
FAULTS = [
    ("none", 30, False, None),
    ("leaky_approval", 8, False, lambda rng: agent("script", {"steps": [LEAKY_APPROVAL]})),
    (
        "agent_slow",
        6,
        False,
        lambda rng: agent(
            "script", {"steps": [{"do": "slow", "delay": rng.uniform(1, 4), "fields": LEAKY_APPROVAL["fields"]}]}
        ),
    ),
    ("agent_busy", 6, False, lambda rng: agent("script", {"steps": [{"do": "busy"}]})),
    ("agent_close", 6, False, lambda rng: agent("script", {"steps": [{"do": "close"}]})),
    ("agent_slow_body", 2, True, lambda rng: agent("script", {"steps": [{"do": "slow_body", "seconds": 90}]})),
    ("agent_hang", 2, True, lambda rng: agent("script", {"steps": [{"do": "hang", "seconds": 90}]})),
    ("backend_down", 8, False, lambda rng: gateway("hooks", {"mode": "unavailable"})),
    ("backend_down_mid_sale", 6, False, None),
    (
        "commit_then_drop",
        6,
        False,
        lambda rng: gateway(
            "rpc-faults", {"faults": [{"procedure": "kiosk_create_order", "action": "commit_then_drop"}]}
        ),
    ),
    (
        "commit_refused",
        4,
        False,
        lambda rng: gateway(
            "rpc-faults",
            {"faults": [{"procedure": "kiosk_create_order", "action": "fail", "sqlstate": "23514", "times": 1}]},
        ),
    ),
    ("pos_drop", 6, False, lambda rng: pos("drop", {})),
    ("kill", 8, False, None),
]
ARMS = {name: arm for name, _, _, arm in FAULTS}


def post(url, body):
    req = urllib.request.Request(url, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req, timeout=10))


def agent(path, body):
    return post(AGENT_URL + "/__control/" + path, body)


def gateway(path, body):
    return post(BACKEND_URL + "/__test/" + path, body)


def pos(path, body):
    return post(POS_CONTROL + "/__control/" + path, body)


def run_pins():
    """The staff PINs the back end was seeded with for this run (never the demo's)."""
    pins = {role.lower(): os.environ["KIOSK_DEMO_PIN_" + role] for role in staff_pins.ROLES}
    seeded = staff_pins.seed_values()
    assert not seeded & set(pins.values()), "the run's staff PINs must not be seed values"
    return pins


class Run:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.out = args.out
        self.data_home = tempfile.mkdtemp(prefix="kiosk-faults-")
        self.driver = None
        self.sales = []
        self.faults = []
        self.pins = run_pins()
        self.screen_share = SCREEN_SHARE
        self.weights = {}
        for item in args.weight:
            name, _, w = item.partition("=")
            assert name in ARMS, "no fault named %r" % name
            self.weights[name] = float(w)
        self.refunds = []
        self.crashes = []
        self.menu_line = None
        self.screens_next = False
        self.began = time.time()

    # --- the host ------------------------------------------------------------
    def start(self):
        self.driver = Driver(self.data_home)
        self.d = self.driver.session
        self.d.set_script_timeout(240)
        # The host has opened its start page; a get of that address could return
        # while the page it replaces is still there.
        WebDriverWait(self.d, 20).until(lambda d: d.execute_script(page_road.HOOKS_READY))
        # A record the host left is released by the checkout itself when the
        # next customer opens it: the sale after a restart goes on the screens.
        self.screens_next = True

    def sign_in(self):
        self.driver = Driver(self.data_home)
        self.d = self.driver.session
        values = dict(credential(), kiosk_pos_lan_address=POS_HOST)
        self.d.execute_script("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);", values)
        self.driver.close()

    def stop(self):
        if self.driver:
            try:
                self.driver.close()
            except Exception:  # noqa: BLE001 - the host may be gone already
                pass
            self.driver = None

    def kill_and_restart(self):
        self.driver.kill_kiosk()
        self.driver = None
        # As a user starts it: the binary alone, same data folder; its own
        # start-up work (evidence flush, queue replay, reports) runs. Under
        # --automation only so that it talks to this run's back end
        # (KIOSK_BACKEND_URL); no WebDriver session drives it.
        env = dict(os.environ, XDG_DATA_HOME=self.data_home)
        log = open(os.path.join(self.data_home, "plain-start.log"), "a")
        plain = subprocess.Popen([KIOSK, "--automation"], env=env, stdout=log, stderr=subprocess.STDOUT)
        time.sleep(self.rng.uniform(4, 7))
        plain.terminate()
        try:
            plain.wait(15)
        except subprocess.TimeoutExpired:
            plain.kill()
            plain.wait()
        log.close()
        self.start()

    def clock(self):
        return "%6.1fs" % (time.time() - self.began)

    # --- faults --------------------------------------------------------------
    def pick_fault(self):
        # The faults of the long run alone each cost the runner's time-out; their
        # weight is a setting so that a long run can fit the time at hand.
        table = [
            (n, self.weights.get(n, self.args.hang_weight if long_only else w))
            for n, w, long_only, _ in FAULTS
            if self.args.long or not long_only
        ]
        return self.rng.choices([n for n, _ in table], [w for _, w in table])[0]

    def arm(self, fault):
        # The screens' own start-up fault has no arm of its own.
        arm = ARMS.get(fault)
        if arm:
            arm(self.rng)

    def disarm(self):
        gateway("hooks", {"mode": "normal"})
        gateway("rpc-faults", {"faults": []})

    # --- sales ---------------------------------------------------------------
    def sale(self, n):
        self.surviving("sale %d" % n, lambda: self.drive_sale(n))

    def surviving(self, what, step):
        try:
            step()
        except WebDriverException:
            if self.driver.kiosk_processes():
                raise
            # The host died on its own: a failure of the run, but the peers'
            # history is still judged, so the host starts again as after a kill.
            print("%s the host crashed in %s" % (self.clock(), what), flush=True)
            self.crashes.append(what)
            self.disarm()
            self.kill_and_restart()

    def drive_sale(self, n):
        fault = self.pick_fault()
        if self.screens_next:
            # Without a fault of its own: this sale is where the restart is judged.
            # Half the time the checkout's start-up query of the terminal's last
            # transaction meets a closed connection: what the killed sale left
            # must then wait for the next query, before this sale's charge.
            self.screens_next = False
            if self.rng.random() < 0.5:
                return self.screen_sale(n, "none")
            agent("script", {"steps": [{"do": "close", "for": "LA"}]})
            self.screen_sale(n, "startup_lookup_close")
            agent("unscript", {})
            return None
        if fault in SCREEN_FAULTS and self.rng.random() < self.screen_share:
            return self.screen_sale(n, fault)
        amount = self.menu_line["basePrice"] * self.rng.randint(1, 3)
        line = dict(self.menu_line, qty=amount // self.menu_line["basePrice"])
        client_order_id = str(uuid.UUID(int=self.rng.getrandbits(128), version=4))
        self.faults.append({"sale": n, "fault": fault, "clientOrderId": client_order_id})
        print("%s sale %3d  %-22s %6d" % (self.clock(), n, fault, amount), flush=True)
        self.arm(fault)
        if fault == "backend_down_mid_sale":
            # Cut while the charge is at the terminal: the commit meets it.
            agent("script", {"steps": [{"do": "slow", "delay": 1.5}]})
            self.d.execute_script(page_road.SALE_DETACHED, amount, line, client_order_id)
            time.sleep(0.5)
            gateway("hooks", {"mode": "unavailable"})
            self.wait_sale()
        elif fault == "kill":
            agent("script", {"steps": [{"do": "slow", "delay": self.rng.uniform(0, 2)}]})
            self.d.execute_script(page_road.SALE_DETACHED, amount, line, client_order_id)
            time.sleep(self.rng.uniform(0.1, 2.5))
            self.kill_and_restart()
        else:
            run = self.d.execute_async_script(page_road.SALE, amount, line, client_order_id)
            self.sales.append(run)
        self.disarm()

    def screen_sale(self, n, fault):
        """A customer's sale on the screens; the page makes its own client order id."""
        self.faults.append({"sale": n, "fault": fault, "road": "screens"})
        print("%s sale %3d  %-22s screens" % (self.clock(), n, fault), flush=True)
        self.arm(fault)
        if fault == "kill":
            agent("script", {"steps": [{"do": "slow", "delay": self.rng.uniform(1, 3)}]})
        stuck = screens.start_sale(self.d)
        if stuck:
            print("%s          %s: %r" % (self.clock(), stuck["end"], stuck["screen"][-120:]), flush=True)
            self.sales.append(dict(stuck, road="screens", fault=fault))
            agent("unscript", {})  # the fault's answer was never asked for
        elif fault == "kill":
            time.sleep(self.rng.uniform(0.5, 3))
            self.kill_and_restart()
        else:
            self.sales.append(dict(screens.end_sale(self.d, 150), road="screens", fault=fault))
        self.disarm()

    def refund_one(self):
        """A card order of this run refunded in full on the refund screen, with no fault about."""
        agent("unscript", {})
        approvals = [j["approval_no"] for j in history.get_json(AGENT_URL + "/__control/journal") if j["kind"] == "D1"]
        candidates = history.refundable_orders(approvals)
        if not candidates:
            return
        order = self.rng.choice(candidates)
        if self.rng.random() < 0.5:
            # Handed over at the counter: refunded, not cancelled.
            history.psql("update public.orders set status = 'completed' where id = '%s'" % order["id"])
        print("%s refund    order %s (%s)" % (self.clock(), order["display_number"], order["total_amount"]), flush=True)
        self.refunds.append(screens.refund(self.d, order, self.pins))
        self.start_page()

    def start_page(self):
        """Back to the idle screen, with the hooks of the new page."""
        screens.reload_page(self.d, "/")
        WebDriverWait(self.d, 20).until(lambda d: d.execute_script(page_road.HOOKS_READY))

    def wait_sale(self):
        deadline = time.time() + 200
        while time.time() < deadline:
            run = self.d.execute_script("return window.__faultRun")
            if run and run.get("step") == "done" or run and run.get("error"):
                self.sales.append(run)
                return
            time.sleep(0.2)
        raise AssertionError("a sale did not end")

    def settle(self):
        agent("default", {"step": {"do": "approve"}})
        pos("default", {"step": {"do": "accept"}})
        self.disarm()
        deadline = time.time() + 90
        while True:
            state = self.d.execute_async_script(page_road.SETTLE)
            pending = [e for e in state.get("queue", []) if not e["blocked"] or e["lan"] != "acked"]
            if not pending and "error" not in state:
                break
            if time.time() > deadline:
                print("settle: still queued", state, flush=True)
                break
            time.sleep(2)
        # The evidence journal drained: every event has reached head office.
        for _ in range(60):
            left = self.d.execute_async_script(
                "const done = arguments[0]; window.__KIOSK_NATIVE__.invoke('terminal_incident_list',"
                " { storeId: localStorage.getItem('kiosk_store_id') }).then((v) => done(v.length), () => done(-1));"
            )
            if left == 0:
                break
            self.d.execute_async_script("const d = arguments[0]; window.__kioskAutomation.flushIncidents().then(d, d);")
            time.sleep(1)

    def go(self):
        print("money-faults seed %d (replay with --seed %d)" % (self.args.seed, self.args.seed), flush=True)
        self.menu_line = history.menu_line()
        self.sign_in()
        self.start()
        for n in range(self.args.orders):
            self.sale(n)
            if self.rng.random() < REFUND_SHARE:
                self.surviving("a refund after sale %d" % n, self.refund_one)
        if not self.refunds:
            self.surviving("the last refund", self.refund_one)
        # A restart is judged by the sale after it: a run that ends on one has
        # its next customer too.
        for n in range(self.args.orders, self.args.orders + 3):
            if not self.screens_next:
                break
            self.sale(n)
        self.settle()
        self.stop()
        record = history.collect(self.data_home, AGENT_URL, POS_CONTROL)
        record["faults"] = self.faults
        record["sales"] = self.sales
        record["refunds"] = self.refunds
        record["crashes"] = self.crashes
        os.makedirs(self.out, exist_ok=True)
        with open(os.path.join(self.out, "history.json"), "w") as f:
            json.dump(record, f, indent=1, ensure_ascii=False, default=str)
        cases = checker.check(record)
        cases += ["the host crashed in %s" % what for what in self.crashes]
        # A refund with no fault about has no reason to fail.
        cases += ["refund of order %s failed on the screen: %r" % (r["order"], r["screen"]) for r in self.refunds if not r["refunded"]]
        pins = list(self.pins.values())
        hits = scan.scan(self.data_home, pins)
        hits += scan.scan_text("terminal journals, decoded", json.dumps(record["terminal"], ensure_ascii=False), pins)
        for c in cases:
            print("CHECK FAILED:", c)
        for h in hits:
            print("SCAN HIT:", h)
        print(
            "money-faults: %d sales (%d on the screens), %d approvals, %d cancels, %d orders, %d refunded of %d tried,"
            " %d reports; %d checker cases, %d scan hits"
            % (
                len(self.faults),
                len([f for f in self.faults if f.get("road") == "screens"]),
                len([j for j in record["agent"] if j["kind"] == "D1"]),
                len([j for j in record["agent"] if j["kind"] == "D4"]),
                len(record["orders"]),
                len([o for o in record["orders"] if o["refund_status"] == "refunded"]),
                len(self.refunds),
                len(record["reports"]),
                len(cases),
                len(hits),
            ),
            flush=True,
        )
        if self.args.keep or cases or hits:
            # A failed run's folder is kept for its cases and hits to be looked into.
            print("data folder kept:", self.data_home)
        else:
            shutil.rmtree(self.data_home, ignore_errors=True)
        return 1 if cases or hits else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--orders", type=int, default=30)
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--long", action="store_true", help="also the faults that cost a time-out each")
    p.add_argument("--hang-weight", type=float, default=2, help="weight of each fault that costs a time-out")
    p.add_argument("--out", default=os.environ.get("KIOSK_RUN_DIR", "."))
    p.add_argument("--keep", action="store_true", help="keep the data folder")
    p.add_argument(
        "--weight",
        action="append",
        default=[],
        metavar="FAULT=W",
        help="another weight for one fault (repeatable), to aim a run at it",
    )
    args = p.parse_args()
    if args.seed is None:
        args.seed = secrets.randbelow(2**31)
    run = Run(args)
    try:
        code = run.go()
    finally:
        run.stop()
    sys.exit(code)


if __name__ == "__main__":
    main()
