"""The history of a run as the peers recorded it: the agent simulator's own
journal of approvals and cancellations, the orders and payments the back end
stored, the evidence events and unresolved-payment reports head office
received, the point-of-sale bus's log of envelopes, and the archive entries left
on the terminal (read through kiosk-commands with the run's data folder)."""

import json
import os
import subprocess
import urllib.request

ROOT = os.environ["KIOSK_ROOT"]
BUILD = os.environ.get("KIOSK_BUILD_DIR") or os.path.join(ROOT, "build")
APP_ID = "com.pernavik.kiosk"
WAL_SCOPES = ("purchase", "purchase-archive", "offline-order-queue", "offline-order-archive")


def psql(statement):
    return subprocess.check_output(
        [ROOT + "/backend/cluster.sh", "psql", os.environ["KIOSK_BACKEND_DIR"], "-At", "-c", statement], text=True
    )


def psql_json(query):
    return json.loads(psql("select coalesce(json_agg(x), '[]') from (%s) x" % query))


def get_json(url):
    return json.load(urllib.request.urlopen(url, timeout=10))


def menu_line():
    """A menu item of the demo store sold without options, as a cart line."""
    row = psql_json(
        "select m.id, m.name, m.price from public.menus m where m.price > 0 and m.options = '[]'::jsonb"
        " and not exists (select 1 from public.store_menu_status s where s.menu_id = m.id and s.is_sold_out)"
        " order by m.price limit 1"
    )[0]
    return {"menuId": row["id"], "name": row["name"], "basePrice": row["price"], "optionPrice": 0, "qty": 1, "options": []}


def refundable_orders(approvals):
    """The stored card orders paid by these approvals and not refunded yet."""
    if not approvals:
        return []
    listed = ",".join("'%s'" % a for a in approvals if a.isdigit())
    return psql_json(
        "select o.id, o.order_number, o.display_number, o.total_amount from public.orders o"
        " join public.payments p on p.order_id = o.id"
        " where o.refund_status = 'none' and o.status <> 'cancelled' and p.approval_no in (%s)"
        " order by o.created_at" % listed
    )


def kiosk_commands(data_dir, lines):
    text = "".join(json.dumps(line) + "\n" for line in lines)
    out = subprocess.run(
        [os.path.join(BUILD, "kiosk-commands"), "--data-dir", data_dir],
        input=text, capture_output=True, text=True, timeout=60, check=True,
    ).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def terminal_archives(data_home):
    data_dir = os.path.join(data_home, APP_ID)
    answers = kiosk_commands(
        data_dir, [{"id": s, "cmd": "terminal_wal_load", "args": {"scope": s}} for s in WAL_SCOPES]
    )
    return {a["id"]: (a.get("value") if a.get("ok") else {"error": a.get("error")}) for a in answers}


def collect(data_home, agent_url, pos_control):
    return {
        "agent": get_json(agent_url + "/__control/journal"),
        "orders": psql_json(
            "select o.id, o.client_order_id, o.total_amount, o.status, o.refund_status, o.created_at,"
            " (select coalesce(json_agg(json_build_object('approval_no', p.approval_no, 'status', p.status,"
            "   'amount', p.amount, 'card_info', p.card_info,"
            "   'cancel_history', coalesce(p.kicc_raw_response -> 'cancel_history', '[]'))), '[]')"
            " from public.payments p where p.order_id = o.id) payments"
            " from public.orders o order by o.created_at"
        ),
        "events": psql_json(
            "select event_id, attempt_id, state, amount, approval_no, transaction_id, client_order_id, occurred_at"
            " from private.terminal_checkout_events order by occurred_at"
        ),
        "reports": psql_json(
            "select operation_id, client_order_id, amount, approval_no, wal_reason, cleared_at"
            " from public.payment_recovery_pending"
        ),
        "pos": get_json(pos_control + "/__control/envelopes"),
        "terminal": terminal_archives(data_home),
    }
