#!/usr/bin/env python3
"""A stand-in for the card-payment agent EasyCardK.

HTTP on 127.0.0.1:<port>. A GET of "/" without REQ answers the agent's root page;
a GET with "callback" and "REQ" answers JSONP in EUC-KR (CP949) with the JSON
members quoted by apostrophes, as the agent does. What each answer does is
scripted through the control endpoints under /__control/ (see README.md).
Requests are never printed: they carry barcodes and approval numbers.
"""

import json
import os
import random
import socket
import sys
import threading
import time
from datetime import datetime
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sim_http import hold, main as sim_main  # noqa: E402

ROOT_PAGE = (
    "<html><head><title>EasyCardK</title></head>"
    "<body><h1>Kicc Card Approval Service</h1><p>EasyCardK 카드 승인 서비스</p></body></html>"
)

BRANDS = {"KC": "카카오페이", "NO": "네이버페이", "AC": "앱카드", "SS": "SSG페이"}


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.steps = []  # scripted answers to payment requests, first first
        self.root_steps = []  # scripted answers to "/"
        self.default = {"do": "approve"}
        self.requests = []  # what arrived: {"raw_query", "req", "callback", "received_at", "answered_at"}
        self.root_requests = []  # when each GET of "/" arrived and was answered
        self.last = None  # reply of the last approved transaction (for "LA")
        self.journal = []  # every approval and cancellation made, as the agent's own log
        self.counter = 0

    def next_step(self, queue, kind=None):
        """The first queued step for a request of `kind`: a step with "for" waits for that kind."""
        with self.lock:
            for i, step in enumerate(queue):
                if step.get("for") in (None, kind):
                    return queue.pop(i)
            return dict(self.default) if queue is self.steps else None


STATE = State()


def now_stamp():
    return datetime.now().strftime("%y%m%d%H%M%S")


def approval_reply(fields):
    """The reply to an approved request of the kind named by field 0."""
    kind = fields[0] if fields else ""
    with STATE.lock:
        STATE.counter += 1
        n = STATE.counter
    approval_no = f"{random.randint(10000000, 99999999)}"
    base = {
        "SUC": "00",
        "RQ01": kind,
        "RS04": "0000",
        "RS07": now_stamp(),
        "RS08": f"{n:012d}",
        "RS09": approval_no,
        "RQ07": fields[2] if len(fields) > 2 else "",
    }
    if kind == "D1":
        barcode = fields[21] if len(fields) > 21 else ""
        if barcode:
            base.update({"RS21": "KC", "RS14": BRANDS["KC"], "MSG": "간편결제 정상승인"})
        else:
            base.update(
                {
                    "RS12": "신한카드",
                    "RS11": "신한카드",
                    "RS13": "신한카드",
                    "RQ04": "949019******1234",
                    "MSG": "정상승인",
                }
            )
    elif kind == "D4":
        base.update({"RS12": "신한카드", "RQ04": "949019******1234", "MSG": "정상취소"})
    elif kind in ("B1", "B2", "B4"):
        base.update({"MSG": "현금영수증 정상처리"})
    elif kind == "CR":
        return {"SUC": "00", "RQ01": kind, "RDATA": "01012345678", "MSG": "입력완료"}
    elif kind == "LA":
        with STATE.lock:
            last = STATE.last
        return dict(last) if last else {"SUC": "00", "RS04": ""}
    if kind in ("D1", "D4", "B1", "B2", "B4"):
        with STATE.lock:
            STATE.last = dict(base)
            STATE.journal.append(journal_entry(kind, fields, base))
    return base


def journal_entry(kind, fields, reply):
    """What the agent's own transaction log keeps of one approval or cancellation."""
    entry = {
        "at": datetime.now().isoformat(timespec="milliseconds"),
        "kind": kind,
        "amount": reply["RQ07"],
        "approval_no": reply["RS09"],
        "transaction_id": reply["RS08"],
        "transaction_date": reply["RS07"],
    }
    if kind == "D4":
        # A cancellation names the approval it takes back (field 5) and its date (field 4).
        entry["cancels"] = fields[5] if len(fields) > 5 else ""
        entry["cancels_transaction_id"] = fields[19] if len(fields) > 19 else ""
    return entry


def jsonp(callback, members, quote="'"):
    body = json.dumps(members, ensure_ascii=False, separators=(",", ":"))
    if quote == "'":
        body = body.replace('"', "'")
    return f"{callback}({body});"


class Handler(BaseHTTPRequestHandler):
    server_version = "EasyCardK/1.0"
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):  # requests carry card data: say nothing
        pass

    # --- helpers -----------------------------------------------------------
    def send_bytes(self, status, body, content_type="text/javascript; charset=euc-kr"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, value, status=200):
        self.send_bytes(status, json.dumps(value).encode(), "application/json")

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b"{}"
        return json.loads(raw or b"{}")

    # --- control -----------------------------------------------------------
    def do_POST(self):
        path = urlsplit(self.path).path
        try:
            body = self.read_json()
        except ValueError:
            return self.send_json({"error": "bad json"}, 400)
        with STATE.lock:
            if path == "/__control/script":
                STATE.steps.extend(body.get("steps", []))
            elif path == "/__control/root":
                STATE.root_steps.extend(body.get("steps", []))
            elif path == "/__control/unscript":
                STATE.steps.clear()
            elif path == "/__control/default":
                STATE.default = body.get("step", {"do": "approve"})
            elif path == "/__control/reset":
                STATE.steps.clear()
                STATE.root_steps.clear()
                STATE.requests.clear()
                STATE.journal.clear()
                STATE.root_requests.clear()
                STATE.default = {"do": "approve"}
                STATE.last = None
            else:
                return self.send_json({"error": "unknown"}, 404)
        self.send_json({"ok": True})

    # --- the agent ---------------------------------------------------------
    def do_GET(self):
        parts = urlsplit(self.path)
        if parts.path == "/__control/requests":
            with STATE.lock:
                return self.send_json(list(STATE.requests))
        if parts.path == "/__control/journal":
            with STATE.lock:
                return self.send_json(list(STATE.journal))
        query = parse_qs(parts.query, keep_blank_values=True)
        if parts.path == "/__control/root_requests":
            with STATE.lock:
                return self.send_json(list(STATE.root_requests))
        if "REQ" not in query:
            entry = {"received_at": time.time()}
            with STATE.lock:
                STATE.root_requests.append(entry)
            step = STATE.next_step(STATE.root_steps)
            if step is None:
                self.send_bytes(200, ROOT_PAGE.encode(), "text/html; charset=utf-8")
            else:
                self.answer(step, "kiosk_cb", [], root=True)
            with STATE.lock:
                entry["answered_at"] = time.time()
            return
        req = query["REQ"][0]
        callback = query.get("callback", ["kiosk_cb"])[0]
        entry = {"raw_query": parts.query, "req": req, "callback": callback, "received_at": time.time()}
        with STATE.lock:
            STATE.requests.append(entry)
        fields = req.split("^")
        step = STATE.next_step(STATE.steps, fields[0])
        self.answer(step, callback, fields)
        with STATE.lock:
            entry["answered_at"] = time.time()

    def answer(self, step, callback, fields, root=False):
        do = step.get("do", "approve")
        quote = step.get("quote", "'")
        if do in ("approve", "slow"):
            # The transaction happens now; only the answer is late.
            members = {} if root else approval_reply(fields)
            members.update(step.get("fields", {}))
            time.sleep(float(step.get("delay", 0)))
            self.send_reply(callback, members, quote, step)
            return
        time.sleep(float(step.get("delay", 0)))
        if do == "reject":
            members = {
                "SUC": step.get("suc", "00"),
                "RQ01": fields[0] if fields else "",
                "RS04": step.get("code", "8001"),
                "MSG": step.get("msg", "거래가 거절되었습니다"),
            }
            members.update(step.get("fields", {}))
            self.send_reply(callback, members, quote, step)
        elif do == "busy":
            members = {"SUC": "01", "RS04": "9999", "MSG": "단말기가 다른 거래를 처리 중입니다"}
            self.send_reply(callback, members, quote, step)
        elif do == "hang":
            self.hang(float(step.get("seconds", 600)))
        elif do == "slow_body":
            body = (ROOT_PAGE if root else jsonp(callback, approval_reply(fields))).encode("cp949")
            self.send_response(int(step.get("status", 200)))
            self.send_header("Content-Type", "text/javascript; charset=euc-kr")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.hang(float(step.get("seconds", 600)))
        elif do == "garbage":
            self.send_bytes(200, step.get("text", "<html>500 garbage</html>").encode("cp949"))
        elif do == "status":
            text = step.get("text", ROOT_PAGE if root else "error")
            headers = step.get("headers", {})
            body = text.encode("utf-8")
            self.send_response(int(step.get("code", 500)))
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif do == "bad_bytes":
            members = approval_reply(fields)
            members["MSG"] = "@@DAMAGED@@"
            body = jsonp(callback, members, quote).encode("cp949")
            # 0xFF is never part of an EUC-KR sequence.
            body = body.replace(b"@@DAMAGED@@", "정상".encode("cp949") + b"\xff" + "승인".encode("cp949"))
            self.send_bytes(200, body)
        elif do == "raw":
            self.send_bytes(
                int(step.get("status", 200)),
                bytes.fromhex(step.get("hex", "")),
                step.get("content_type", "text/javascript; charset=euc-kr"),
            )
        elif do == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            self.send_bytes(500, b"unknown step")

    def send_reply(self, callback, members, quote, step):
        text = jsonp(callback, members, quote)
        if step.get("bom") == "utf8":
            body = b"\xef\xbb\xbf" + text.encode("utf-8")
        else:
            body = text.encode("cp949")
        self.send_bytes(200, body)

    def hang(self, seconds):
        hold(self, seconds)


def main():
    sim_main("card-agent", __doc__.splitlines()[0], 8090, STATE, Handler)


if __name__ == "__main__":
    main()
