#!/usr/bin/env python3
"""A stand-in for the gift-voucher broker behind the "inumber-coupon" server function.

HTTP on 127.0.0.1:<port>, JSON both ways: POST /v1/<processType> with the
request body. It keeps vouchers, their balances and their uses: L0 looks a
voucher up, L1 uses it (or, with {"recordOnly": true}, binds an earlier use to
an order), L2 cancels a use. What each answer does can be scripted through the
control endpoints under /__control/ (see README.md). Requests are never
printed: they carry voucher numbers.
"""

import copy
import json
import os
import secrets
import socket
import sys
import threading
import time
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sim_http import hold, main as sim_main  # noqa: E402

PROCESS_TYPES = ("L0", "L1", "L2")
EXCHANGE_TYPES = ("00", "01")

def exchange_voucher(num, product_code, name, price, **state):
    return {"couponNum": num, "compCode": "G01", "couponType": "00", "productCode": product_code,
            "couponName": name, "selPrice": price, "usePrice": price, "endDay": "20991231", **state}


# The vouchers every start (and every reset) begins with: an exchange voucher
# for an americano, an amount voucher of 20,000 won, and two exchange vouchers
# that can no longer be used (one used, one expired).
DEMO_VOUCHERS = [
    exchange_voucher("751234567890", "PV-AMERICANO", "아메리카노 Tall 교환권", 4500),
    {
        "couponNum": "8012345678901234",
        "compCode": "G02",
        "couponType": "02",
        "productCode": "PV-GIFT-20000",
        "couponName": "모바일 금액권 2만원",
        "selPrice": 20000,
        "usePrice": 20000,
        "balance": 20000,
        "endDay": "20991231",
    },
    exchange_voucher("751111111111", "PV-AMERICANO", "아메리카노 Tall 교환권", 4500, used=True),
    exchange_voucher("850000000003", "PV-LATTE", "카페라떼 교환권", 5000, endDay="20200131", expired=True),
]

MESSAGES = {
    "0000": "정상 처리",
    "8001": "존재하지 않는 쿠폰입니다.",
    "8002": "비정상 쿠폰번호입니다.",
    "8003": "유효기간이 만료된 쿠폰입니다.",
    "8005": "이미 사용된 쿠폰입니다.",
    "8006": "이미 취소된 쿠폰입니다.",
    "8007": "잔액이 부족합니다.",
    "8008": "취소할 사용 내역이 없습니다.",
    "8099": "쿠폰 타입이 일치하지 않습니다.",
    "9981": "입력 데이터 형식 오류입니다.",
    "9999": "쿠폰 인증 중 오류가 발생했습니다.",
}

# What a record-only binding answers where the message of the use's own code
# would name another operation.
BIND_MESSAGES = {"8008": "해당 승인 내역이 없습니다."}


class Voucher:
    def __init__(self, spec):
        self.num = str(spec["couponNum"])
        self.comp_code = str(spec.get("compCode", "G01"))
        self.coupon_type = str(spec.get("couponType", "00"))
        self.product_code = spec.get("productCode")
        self.name = spec.get("couponName", "")
        self.sel_price = int(spec.get("selPrice", 0))
        self.use_price = int(spec.get("usePrice", self.sel_price))
        self.end_day = spec.get("endDay", "20991231")
        self.expired = bool(spec.get("expired"))
        self.original_auth_code = spec.get("originalAuthCode") or f"OA{self.num[-6:]}"
        self.is_amount = self.coupon_type not in EXCHANGE_TYPES
        self.initial_balance = int(spec.get("balance", self.sel_price)) if self.is_amount else 0
        # Uses of the voucher: {brandAuthCode, trId, amount, live, orderId}.
        self.uses = []
        if spec.get("used"):
            self.uses.append({"brandAuthCode": str(spec.get("usedAuthCode", "BA-EARLIER")), "trId": None, "amount": self.sel_price,
                              "live": True, "orderId": None})

    def balance(self):
        spent = sum(u["amount"] for u in self.uses if u["live"])
        return max(0, self.initial_balance - spent)

    def use_yn(self):
        if self.is_amount:
            return "Y" if self.balance() == 0 else "N"
        return "Y" if any(u["live"] for u in self.uses) else "N"

    def view(self):
        return {
            "couponNum": self.num,
            "compCode": self.comp_code,
            "couponType": self.coupon_type,
            "useYN": self.use_yn(),
            "balance": self.balance() if self.is_amount else None,
            "uses": copy.deepcopy(self.uses),
        }


class State:
    def __init__(self):
        self.lock = threading.RLock()
        self.steps = []  # scripted answers, first first; a step with "on" waits for that process type
        self.default = {"do": "approve"}
        self.requests = []  # what arrived: {"process_type", "body"}
        self.vouchers = {}
        self.load_demo()

    def load_demo(self):
        self.vouchers = {v["couponNum"]: Voucher(v) for v in DEMO_VOUCHERS}

    def next_step(self, process_type):
        with self.lock:
            for i, step in enumerate(self.steps):
                if step.get("on") in (None, process_type):
                    return self.steps.pop(i)
            return dict(self.default)

    def reset(self):
        with self.lock:
            self.steps.clear()
            self.requests.clear()
            self.default = {"do": "approve"}
            self.load_demo()


STATE = State()


def now_text():
    return datetime.now(timezone.utc).isoformat()


def result(code, **fields):
    return {"ResultCode": code, "ResultMsg": MESSAGES.get(code, "처리할 수 없는 쿠폰입니다."), **fields}


def text(body, key):
    value = body.get(key)
    return str(value).strip() if value is not None else ""


def lookup(body):
    """L0: the voucher as it stands; with TrId, also whether that use is live."""
    num = text(body, "CouponNum")
    if not num.isdigit() or not 8 <= len(num) <= 24:
        return result("8002")
    v = STATE.vouchers.get(num)
    if v is None:
        return result("8001")
    if v.expired:
        code = "8003"
    else:
        code = "0000"
    reply = result(
        code,
        CouponNum=v.num,
        CompCode=v.comp_code,
        CouponType=v.coupon_type,
        ProductCode=v.product_code,
        CouponName=v.name,
        SelPrice=str(v.sel_price),
        UsePrice=str(v.use_price),
        UseYN=v.use_yn(),
        EndDay=v.end_day,
        OriginalAuthCode=v.original_auth_code,
    )
    if v.is_amount:
        reply["BalPrice"] = str(v.balance())
    tr_id = text(body, "TrId")
    if tr_id:
        reply["TrUseYN"] = "Y" if any(u["live"] and u["trId"] == tr_id for u in v.uses) else "N"
    return reply


def redeem(body):
    """L1: one use of the voucher, idempotent by TrId."""
    num = text(body, "CouponNum")
    v = STATE.vouchers.get(num)
    if v is None:
        return result("8001"), None
    tr_id = text(body, "TrId") or None
    if tr_id:
        for u in v.uses:
            if u["trId"] == tr_id and u["live"]:
                return used_reply(v, u), u
    if text(body, "CompCode") != v.comp_code or text(body, "CouponType") != v.coupon_type:
        return result("8099"), None
    if v.expired:
        return result("8003"), None
    try:
        amount = int(body.get("AuthPrice"))
    except (TypeError, ValueError):
        return result("9981"), None
    if amount <= 0:
        return result("9981"), None
    if v.use_yn() == "Y":
        return result("8005"), None
    if v.is_amount and amount > v.balance():
        return result("8007", BalPrice=str(v.balance())), None
    if not v.is_amount and amount > v.sel_price:
        return result("9981"), None
    use = {
        "brandAuthCode": f"BA{secrets.token_hex(5).upper()}",
        "trId": tr_id,
        "amount": amount if v.is_amount else v.sel_price,
        "authPrice": amount,
        "live": True,
        "orderId": None,
        "usedAt": now_text(),
    }
    v.uses.append(use)
    return used_reply(v, use), use


def used_reply(v, use):
    reply = result("0000", CouponNum=v.num, BrandAuthCode=use["brandAuthCode"], AuthPrice=str(use["authPrice"]),
                   OriginalAuthCode=v.original_auth_code, UseYN=v.use_yn(), TrId=use["trId"])
    if v.is_amount:
        reply["BalPrice"] = str(v.balance())
    return reply


def cancel(body):
    """L2: cancels one use, named by its BrandAuthCode or the TrId of its L1."""
    v = STATE.vouchers.get(text(body, "CouponNum"))
    if v is None:
        return result("8001")
    code, tr_id = text(body, "BrandAuthCode"), text(body, "TrId")
    matches = [u for u in v.uses if (code and u["brandAuthCode"] == code) or (tr_id and u["trId"] == tr_id)]
    if not matches:
        return result("8008")
    live = [u for u in matches if u["live"]]
    if not live:
        return result("8006")
    for u in live:
        u["live"] = False
        u["cancelledAt"] = now_text()
    reply = result("0000", CouponNum=v.num, BrandAuthCode=live[0]["brandAuthCode"], UseYN=v.use_yn())
    if v.is_amount:
        reply["BalPrice"] = str(v.balance())
    return reply


def bind(body):
    """L1 record-only: binds an earlier use to its order without using the voucher again.
    A voucher it does not hold, or an approval that is no use of it, is refused
    ("8001", "8008"), and so is a use cancelled since ("8006"): there is nothing
    for the order to hold."""
    reply = {"processType": "L1", "recordOnly": True, "orderId": body.get("orderId"),
             "brandAuthCode": body.get("brandAuthCode"), "processedAt": now_text()}
    v = STATE.vouchers.get(text(body, "couponNum"))
    uses = [u for u in v.uses if u["brandAuthCode"] == text(body, "brandAuthCode")] if v else []
    if v is None:
        code = "8001"
    elif not uses:
        code = "8008"
    elif not any(u["live"] for u in uses):
        code = "8006"
    else:
        for u in uses:
            if u["live"]:
                u["orderId"] = body.get("orderId")
        return {**reply, "resultCode": "0000", "resultMsg": "정상처리",
                "originalAuthCode": body.get("originalAuthCode"), "authPrice": body.get("authPrice")}
    message = BIND_MESSAGES.get(code, MESSAGES[code])
    return {**reply, "resultCode": code, "resultMsg": message}


def process(process_type, body):
    """The broker's own answer to a request, with its effect on the vouchers."""
    with STATE.lock:
        if process_type == "L1" and body.get("recordOnly") is True:
            return bind(body)
        if process_type == "L0":
            return lookup(body)
        if process_type == "L1":
            return redeem(body)[0]
        return cancel(body)


def roll_back(process_type, body):
    """Does the request and takes its use back at once (an L1 the broker itself undid)."""
    with STATE.lock:
        if process_type != "L1" or body.get("recordOnly") is True:
            return
        _, use = redeem(body)
        if use is not None:
            use["live"] = False
            use["rolledBackAt"] = now_text()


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
        elif self.path == "/__control/vouchers":
            with STATE.lock:
                self.send_json(200, [v.view() for v in STATE.vouchers.values()])
        elif self.path == "/":
            self.send_json(200, {"service": "voucher-broker simulator"})
        else:
            self.send_json(404, {"ResultCode": "9404", "ResultMsg": "not found"})

    def do_POST(self):
        body = self.read_json()
        if self.path.startswith("/__control/"):
            return self.control(self.path[len("/__control/"):], body or {})
        parts = self.path.strip("/").split("/")
        if len(parts) != 2 or parts[0] != "v1" or parts[1] not in PROCESS_TYPES:
            return self.send_json(404, {"ResultCode": "9404", "ResultMsg": "unknown process type"})
        if not isinstance(body, dict):
            return self.send_json(400, {"ResultCode": "9400", "ResultMsg": "body is not a JSON object"})
        with STATE.lock:
            STATE.requests.append({"process_type": parts[1], "body": body})
        self.answer(parts[1], body, STATE.next_step(parts[1]))

    def control(self, what, body):
        if what == "script":
            with STATE.lock:
                STATE.steps.extend(body.get("steps", []))
        elif what == "default":
            with STATE.lock:
                STATE.default = body.get("step", {"do": "approve"})
        elif what == "reset":
            STATE.reset()
        elif what == "vouchers":
            with STATE.lock:
                for spec in body.get("vouchers", []):
                    STATE.vouchers[str(spec["couponNum"])] = Voucher(spec)
        else:
            return self.send_json(404, {"error": "unknown control"})
        self.send_json(200, {"ok": True})

    def answer(self, process_type, body, step):
        do = step.get("do", "approve")
        if step.get("delay"):
            time.sleep(float(step["delay"]))
        if do == "approve":
            self.send_json(200, process(process_type, body))
        elif do == "reject":
            code = str(step.get("code", "9001"))
            self.send_json(200, {"ResultCode": code, "ResultMsg": step.get("msg", MESSAGES.get(code, "처리할 수 없는 쿠폰입니다.")),
                                 "resultCode": code, "resultMsg": step.get("msg", "처리할 수 없는 쿠폰입니다.")})
        elif do == "hang":
            self.hang(float(step.get("seconds", 600)))
        elif do == "consume_hang":
            process(process_type, body)
            self.hang(float(step.get("seconds", 600)))
        elif do == "consume_close":
            process(process_type, body)
            self.drop()
        elif do == "rollback":
            roll_back(process_type, body)
            self.send_json(200, result("9999", ResultMsg=step.get("msg", "처리 중 오류로 사용을 되돌렸습니다.")))
        elif do == "garbage":
            self.send_bytes(200, step.get("text", "<html>502 Bad Gateway</html>").encode("utf-8"), "text/html")
        elif do == "status":
            self.send_json(int(step.get("code", 500)), step.get("body", {"ResultCode": "9999", "ResultMsg": "error"}))
        elif do == "close":
            self.drop()
        else:
            self.send_json(500, {"ResultCode": "9999", "ResultMsg": "unknown step"})

    def drop(self):
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def hang(self, seconds):
        hold(self, seconds)


def main():
    sim_main("voucher-broker", __doc__.splitlines()[0], 8096, STATE, Handler)


if __name__ == "__main__":
    main()
