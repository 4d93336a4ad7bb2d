"""The roads of the run that go through the kiosk's screens as people take
them: a customer's sale from the idle screen through the menu, "/payment" and
the card dialog, and a manager's refund from the administration popup (the
owner's PIN), the administration screen and the refund screen (the manager's
PIN). The PINs are typed one key at a time on the screen's own keypad."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../e2e/host"))
from driver import button_with_text, go_to_payment, order_lines, press_pay, reload_page, skip_membership  # noqa: E402
from driver import text_of, wait_button  # noqa: E402

from selenium.common.exceptions import TimeoutException, WebDriverException  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

OWNER_NAME = "김민준"
MANAGER_NAME = "이서연"
CARD_DIALOG = "[data-testid='card-payment-dialog']"
# On the menu's first page, so the customer finds it without changing category.
ITEM = "아메리카노"

# Where a sale on the screens may end: the completion screen, the card
# dialog's error view, back at the menu (deferred to head office) or at the
# idle screen, or the checkout's own error line with no dialog open.
SALE_END = """
const dialog = document.querySelector(arguments[0]);
if (location.pathname.endsWith('/complete')) return 'complete';
if (location.pathname.endsWith('/menu')) return 'menu';
if (location.pathname === '/') return 'idle';
if (dialog && dialog.dataset.view === 'error') return 'declined';
if (!dialog && document.querySelector("[data-testid='checkout-error']")) return 'refused';
return null;
"""

HOME_BUTTON = "처음으로 돌아가기"
# Where the page stands for the next customer; presses the completion screen's
# home button once it may be pressed (it waits while the ticket prints).
TO_IDLE = """
const open = document.querySelector('[role=dialog], [aria-modal=true]');
if (location.pathname === '/') return open ? 'elsewhere' : 'idle';
if (!location.pathname.endsWith('/complete')) return 'elsewhere';
const home = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(arguments[0]));
if (home && !home.disabled) home.click();
return 'complete';
"""

PRESS = (
    "const b = [...document.querySelectorAll(arguments[0] + 'button')]"
    ".find((b) => arguments[2] ? b.textContent.includes(arguments[1]) : b.textContent === arguments[1]);"
    "if (b) b.click(); return !!b;"
)


def wait(d, probe, timeout):
    return WebDriverWait(d, timeout, ignored_exceptions=[WebDriverException]).until(probe)


def to_idle(d):
    """To the idle screen as the next customer finds it: the page already there,
    or the last customer's completion screen left with its home button (the
    kiosk never loads its page again between customers, and a new page leaves
    the engine with more memory than the customers' own roads do). A page
    anywhere else (a sale stopped half-way, a dialog left open) is loaded again."""
    try:
        where = d.execute_script(TO_IDLE, HOME_BUTTON)
        if where == "complete":
            WebDriverWait(d, 10).until(lambda d: d.execute_script(TO_IDLE, HOME_BUTTON) == "idle")
            return
        if where == "idle":
            return
    except (TimeoutException, WebDriverException):
        pass
    reload_page(d, "/")


def start_sale(d):
    """From the idle screen to the pay button pressed and the stamps declined;
    where the screens stopped when they did not get so far."""
    try:
        to_idle(d)
        order_lines(d, (ITEM,))
        go_to_payment(d)
        press_pay(d)
        skip_membership(d)
    except (TimeoutException, AssertionError):  # the driver's waits fail with either
        return {"end": "stuck before the charge", "url": d.current_url, "screen": d.execute_script("return document.body.innerText")[-300:]}
    return None


def end_sale(d, timeout):
    """How the sale ended; leaves the screen ready for the next customer."""
    try:
        end = wait(d, lambda d: d.execute_script(SALE_END, CARD_DIALOG), timeout)
    except Exception:  # noqa: BLE001 - a sale that does not end is reported, not fatal
        return {"end": "stuck", "url": d.current_url, "dialog": text_of(d, CARD_DIALOG)}
    ended = {"end": end}
    if end == "complete":
        # The store uses pagers; this customer takes none.
        wait_button(d, "건너뛰기").click()
        ended["orderNumber"] = wait(d, lambda d: text_of(d, "[data-testid='order-number']"), 15)
    elif end == "declined":
        ended["dialog"] = text_of(d, CARD_DIALOG)
        button_with_text(d, "결제 취소").click()
    else:
        ended["error"] = text_of(d, "[data-testid='checkout-error']")
    return ended


def enter_pin(d, scope, name, pin):
    """The staff member's card, then the PIN key by key on the keypad inside `scope`."""
    wait(d, lambda d: d.execute_script(PRESS, scope, name, True), 15)
    for digit in pin:
        if not d.execute_script(PRESS, scope, digit, False):
            raise AssertionError("no key %s on the keypad" % digit)


def wait_text(d, text, timeout):
    return wait(d, lambda d: text in d.execute_script("return document.body.innerText"), timeout)


def refund(d, order, pins):
    """A whole order refunded on the refund screen; what the screen said when it did not end so."""
    try:
        run_refund(d, order, pins)
        return {"order": order["id"], "refunded": True}
    except Exception as e:  # noqa: BLE001 - reported with what the screen said
        text = d.execute_script("return document.body.innerText")
        return {"order": order["id"], "refunded": False, "screen": "%s: %s" % (type(e).__name__, text[-600:])}


def open_order(d, amount):
    """The refund button of the order once its details are open; the order's row
    is pressed again while they are not (the list redraws with the search's answer)."""
    # An order not handed over yet is cancelled with its refund.
    run = button_with_text(d, "환불 실행") or button_with_text(d, "주문 취소 + 환불")
    if not run:
        row = button_with_text(d, amount)
        if row:
            row.click()
    return run


def run_refund(d, order, pins):
    reload_page(d, "/")
    wait_button(d, "주문하기")
    ActionChains(d).send_keys(Keys.F12).perform()
    wait_button(d, "관리자 모드").click()
    enter_pin(d, "[role=dialog] ", OWNER_NAME, pins["owner"])
    wait_text(d, "키오스크 관리창", 15)
    wait_button(d, "환불 처리").click()
    wait(d, lambda d: d.current_url.endswith("/admin/refund"), 10)
    enter_pin(d, "", MANAGER_NAME, pins["manager"])
    wait_text(d, "키오스크 환불", 15)
    d.find_element(By.CSS_SELECTOR, "input[aria-label='주문번호 검색']").send_keys(order["order_number"], Keys.ENTER)
    wait(d, lambda d: open_order(d, "{:,}원".format(order["total_amount"])), 20).click()
    wait_text(d, "%s 환불이 완료되었습니다." % order["display_number"], 40)
