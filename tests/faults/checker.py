"""The checker over a run's history (see history.py). Each rule broken gives one
case naming the approval, order or queue entry concerned:

1. an approval not cancelled ends as exactly one order, or as a head-office
   report naming it (an evidence event other than the routine ones, or an
   unresolved-payment report);
2. no order is stored twice (one client order id, one order; one approval, one order);
3. after the run settled, every queued order on the terminal was delivered or reported;
4. a cancel of an approval without an order is an automatic cancel; a cancel of an
   approval that has an order is a refund, and that order's refund history holds
   it (the approval it took back and the cancel's own approval number); nor does
   a refund history hold a cancel the agent never made.

python3 checker.py history.json prints the cases and exits 1 when there are any."""

import json
import sys
from collections import Counter, defaultdict

# Evidence events that only say a charge went as planned: they settle nothing.
ROUTINE_STATES = {"requested", "approved"}


def _text(v):
    return "" if v is None else str(v).strip()


def reports_by_approval(history):
    named = defaultdict(list)
    for e in history["events"]:
        if e["state"] not in ROUTINE_STATES and _text(e["approval_no"]):
            named[_text(e["approval_no"])].append("event " + e["state"])
    for r in history["reports"]:
        if _text(r["approval_no"]):
            named[_text(r["approval_no"])].append("report " + _text(r["wal_reason"])[:60])
    return named


def orders_by_approval(history):
    found = defaultdict(list)
    for o in history["orders"]:
        for p in o["payments"]:
            if _text(p["approval_no"]):
                found[_text(p["approval_no"])].append(o)
    return found


def refund_effects(order):
    """(approval taken back, the cancel's own approval number) of each cancel in the order's refund history."""
    for p in order["payments"]:
        for entry in p.get("cancel_history") or []:
            for effect in entry.get("effects") or []:
                yield _text(effect.get("source_approval_no")), _text(effect.get("refund_approval_no"))


def check(history):
    cases = []
    approvals = [j for j in history["agent"] if j["kind"] == "D1"]
    cancels = defaultdict(list)
    for j in history["agent"]:
        if j["kind"] == "D4":
            cancels[_text(j.get("cancels"))].append(j)
    orders = orders_by_approval(history)
    reports = reports_by_approval(history)

    for a in approvals:
        no = _text(a["approval_no"])
        if cancels.get(no):
            continue
        n = len(orders.get(no, []))
        if n == 1:
            continue
        if n == 0 and reports.get(no):
            continue
        cases.append(
            "rule 1: approval %s of %s won at %s ends as %d orders and %s"
            % (no, a["amount"], a["at"], n, "reports " + ", ".join(reports[no]) if reports.get(no) else "no report")
        )

    by_client = Counter(_text(o["client_order_id"]) for o in history["orders"] if o["client_order_id"])
    for cid, n in by_client.items():
        if n > 1:
            cases.append("rule 2: client order id %s is stored as %d orders" % (cid, n))
    for no, os_ in orders.items():
        if len(os_) > 1:
            cases.append(
                "rule 2: approval %s is paid for by %d orders (%s)" % (no, len(os_), ", ".join(o["id"] for o in os_))
            )

    stored = {_text(o["client_order_id"]) for o in history["orders"]}
    reported = {_text(r["client_order_id"]) for r in history["reports"] if r["cleared_at"] is None}
    queue = (history["terminal"].get("offline-order-queue") or {})
    entries = queue.get("entries", queue if isinstance(queue, list) else []) if isinstance(queue, (dict, list)) else []
    for e in entries:
        cid = _text(e.get("id"))
        if cid not in stored and cid not in reported:
            cases.append("rule 3: queued order %s (%s) is neither delivered nor reported" % (cid, e.get("blockedReason")))

    made = set()
    for no, taken_back in cancels.items():
        for c in taken_back:
            made.add((no, _text(c["approval_no"])))
            for o in orders.get(no, []):
                if (no, _text(c["approval_no"])) not in set(refund_effects(o)):
                    cases.append(
                        "rule 4: approval %s was cancelled at %s (cancel %s) but order %s (%s) stands without that cancel"
                        % (no, c["at"], c["approval_no"], o["id"], o["client_order_id"])
                    )
    for o in history["orders"]:
        for effect in refund_effects(o):
            if effect not in made:
                cases.append(
                    "rule 4: order %s (%s) holds a refund of approval %s by cancel %s that the agent never made"
                    % (o["id"], o["client_order_id"], effect[0], effect[1])
                )
    return cases


def main():
    with open(sys.argv[1]) as f:
        cases = check(json.load(f))
    for c in cases:
        print(c)
    sys.exit(1 if cases else 0)


if __name__ == "__main__":
    main()
