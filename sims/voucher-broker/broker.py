#!/usr/bin/env python3
"""A stand-in for the gift-voucher broker behind the "inumber-coupon" server function.

HTTP on 127.0.0.1:<port>, JSON both ways: POST /v1/<processType> with the
request body, answered with {"resultCode", "resultMsg", ...}. Only the record-only
binding of an L1 redemption ({"recordOnly": true}) is answered by default;
what each answer does is scripted through the control endpoints under
/__control/ (see README.md). Requests are never printed: they carry voucher
numbers.
"""

import json
import os
import socket
import sys
import threading
import time
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sim_http import hold, main as sim_main  # noqa: E402

PROCESS_TYPES = ("L0", "L1", "L2")


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.steps = []  # scripted answers, first first
        self.default = {"do": "approve"}
        self.requests = []  # what arrived: {"process_type", "body"}

    def next_step(self):
        with self.lock:
            return self.steps.pop(0) if self.steps else dict(self.default)

    def reset(self):
        with self.lock:
            self.steps.clear()
            self.requests.clear()
            self.default = {"do": "approve"}


STATE = State()


def approval(process_type, body, fields):
    reply = {
        "resultCode": "0000",
        "resultMsg": "정상처리",
        "processType": process_type,
        "recordOnly": bool(body.get("recordOnly")),
        "orderId": body.get("orderId"),
        "brandAuthCode": body.get("brandAuthCode"),
        "originalAuthCode": body.get("originalAuthCode"),
        "authPrice": body.get("authPrice"),
        "processedAt": datetime.now(timezone.utc).isoformat(),
    }
    reply.update(fields or {})
    return reply


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            return json.loads(raw.decode("utf-8")) if raw else {}
        except (UnicodeDecodeError, json.JSONDecodeError):
            return None

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value, ensure_ascii=False).encode("utf-8"), "application/json; charset=utf-8")

    def send_bytes(self, status, body, content_type="application/json; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/__control/requests":
            with STATE.lock:
                self.send_json(200, list(STATE.requests))
        elif self.path == "/":
            self.send_json(200, {"service": "voucher-broker simulator"})
        else:
            self.send_json(404, {"resultCode": "9404", "resultMsg": "not found"})

    def do_POST(self):
        body = self.read_json()
        if self.path.startswith("/__control/"):
            return self.control(self.path[len("/__control/"):], body or {})
        parts = self.path.strip("/").split("/")
        if len(parts) != 2 or parts[0] != "v1" or parts[1] not in PROCESS_TYPES:
            return self.send_json(404, {"resultCode": "9404", "resultMsg": "unknown process type"})
        if not isinstance(body, dict):
            return self.send_json(400, {"resultCode": "9400", "resultMsg": "body is not a JSON object"})
        with STATE.lock:
            STATE.requests.append({"process_type": parts[1], "body": body})
        self.answer(parts[1], body, self.next_step())

    def next_step(self):
        return STATE.next_step()

    def control(self, what, body):
        if what == "script":
            with STATE.lock:
                STATE.steps.extend(body.get("steps", []))
        elif what == "default":
            with STATE.lock:
                STATE.default = body.get("step", {"do": "approve"})
        elif what == "reset":
            STATE.reset()
        else:
            return self.send_json(404, {"error": "unknown control"})
        self.send_json(200, {"ok": True})

    def answer(self, process_type, body, step):
        do = step.get("do", "approve")
        if step.get("delay"):
            time.sleep(float(step["delay"]))
        if do == "approve":
            self.send_json(200, approval(process_type, body, step.get("fields")))
        elif do == "reject":
            self.send_json(
                200,
                {"resultCode": step.get("code", "9001"), "resultMsg": step.get("msg", "처리할 수 없는 쿠폰입니다.")},
            )
        elif do == "hang":
            self.hang(float(step.get("seconds", 600)))
        elif do == "garbage":
            self.send_bytes(200, step.get("text", "<html>502 Bad Gateway</html>").encode("utf-8"), "text/html")
        elif do == "status":
            self.send_json(int(step.get("code", 500)), step.get("body", {"resultCode": "9999", "resultMsg": "error"}))
        elif do == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            self.send_json(500, {"resultCode": "9999", "resultMsg": "unknown step"})

    def hang(self, seconds):
        hold(self, seconds)


def main():
    sim_main("voucher-broker", __doc__.splitlines()[0], 8096, STATE, Handler)


if __name__ == "__main__":
    main()
