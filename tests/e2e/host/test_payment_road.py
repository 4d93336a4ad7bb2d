"""A card charge inside the real kiosk host, from the page through the payment
bridge, the native payment command and the agent simulator, with its purchase
record and its payment evidence: the evidence reaches the back end, and while
the back end refuses it, it waits in the native journal across a restart of the
host. Run by tests/layers/56-host-payment.sh, which starts the back end (with
test hooks) and the agent simulator on a free port (KIOSK_EASYCARD_PORT)."""

import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from driver import CredentialedHost, invoke, wait_for  # noqa: E402

ROOT = os.environ["KIOSK_ROOT"]
BACKEND_URL = os.environ["KIOSK_BACKEND_URL"]
BACKEND_DIR = os.environ["KIOSK_BACKEND_DIR"]
REPORT = "report_terminal_checkout_events"

# One charge as the card dialog makes it: module readiness, the purchase record
# before anything goes to the terminal, the charge, and the record cleared.
CHARGE = """
const [amount, done] = arguments;
(async () => {
  const a = window.__kioskAutomation;
  const load = () => window.__KIOSK_NATIVE__.invoke("terminal_wal_load", { scope: "purchase" });
  const ready = await a.ensurePaymentModuleReady();
  const record = await a.purchaseWal.beginPurchaseWal({
    clientOrderId: crypto.randomUUID(), fingerprint: "fnv1a32:00000000:0", method: "card", amount });
  const live = await load();
  const result = await a.paymentBridge.requestCardPayment({ amount, payment_method: "card", installment: 0 });
  const cleared = await a.purchaseWal.clearPurchaseWal(record);
  return { ready, record, live, result, cleared, after: await load() };
})().then(done, (e) => done({ error: String(e) }));
"""


def rpc_fault(fault):
    req = urllib.request.Request(
        BACKEND_URL + "/__test/rpc-fault",
        data=json.dumps({"procedure": REPORT, "fault": fault}).encode(),
        headers={"Content-Type": "application/json"},
    )
    urllib.request.urlopen(req, timeout=10).read()


def stored_states(attempt_id):
    out = subprocess.check_output(
        [
            ROOT + "/backend/cluster.sh",
            "psql",
            BACKEND_DIR,
            "-At",
            "-c",
            "select state from private.terminal_checkout_events where attempt_id = '%s' order by occurred_at"
            % attempt_id,
        ],
        text=True,
    )
    return out.split()


class PaymentRoad(CredentialedHost):
    DATA_PREFIX = "kiosk-pay-"

    @classmethod
    def tearDownClass(cls):
        rpc_fault("normal")
        super().tearDownClass()

    def journal(self):
        ok, events = invoke(self.d, "terminal_incident_list", {"storeId": self.store_id})
        self.assertEqual(ok, "ok", events)
        return events

    def charge(self, amount):
        run = self.d.execute_async_script(CHARGE, amount)
        self.assertNotIn("error", run)
        self.assertFalse(run["ready"]["needsAttention"], run["ready"]["summary"])
        self.assertEqual((run["live"]["operationId"], run["live"]["state"]), (run["record"]["operationId"], "dispatching"))
        result = run["result"]
        self.assertTrue(result["success"], result)
        self.assertEqual(result["raw_response"]["RQ07"], str(amount))
        self.assertEqual(result["checkout_store_id"], self.store_id)
        self.assertTrue(run["cleared"])
        self.assertIsNone(run["after"])
        return result["checkout_attempt_id"]

    def test_1_an_approval_reaches_head_office(self):
        attempt = self.charge(4500)
        wait_for("the evidence at the back end", lambda: stored_states(attempt) == ["requested", "approved"])
        wait_for("the journal acknowledged", lambda: not [e for e in self.journal() if e["attempt_id"] == attempt])

    def test_2_refused_evidence_waits_in_the_journal_across_a_restart(self):
        rpc_fault("refuse")
        attempt = self.charge(5200)
        mine = lambda: [e["state"] for e in self.journal() if e["attempt_id"] == attempt]  # noqa: E731
        wait_for("both events in the journal", lambda: len(mine()) == 2)
        # Routine events live in the native journal only, not in the page's storage.
        in_browser = self.d.execute_script(
            "return Object.keys(localStorage).filter((k) => k.startsWith('kiosk_hq_payment_event:')"
            " && localStorage.getItem(k).includes(arguments[0]))",
            attempt,
        )
        self.assertEqual(in_browser, [])

        self.driver.close()
        self.start_host()
        self.open_page()
        time.sleep(1)  # the page's first flush meets the refusal
        self.assertEqual(sorted(mine()), ["approved", "requested"])
        self.assertEqual(stored_states(attempt), [])

        rpc_fault("normal")
        self.d.execute_script("window.dispatchEvent(new Event('online'))")
        wait_for("the evidence at the back end", lambda: stored_states(attempt) == ["requested", "approved"])
        wait_for("the journal acknowledged", lambda: mine() == [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
