"""Driver of tests/bench/ticket-print.sh: per round, walks the menu with two
lines, hands the completion screen the route state of an approved card payment
and reads from the virtual printer's line log when the ticket's last byte would
have arrived over a 9600-baud line."""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../e2e/host"))
from driver import LINES, Driver, button_with_text, go_to_payment, hand_route_state, order_lines  # noqa: E402
from driver import route_state, sign_in  # noqa: E402
from printer_rig import VirtualPrinter  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

BAUD = 9600


def line_log(path):
    with open(path) as f:
        return [tuple(int(x) for x in line.split()) for line in f if line.strip()]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    data_home = tempfile.mkdtemp(prefix="kiosk-ticket-bench-")
    printer = VirtualPrinter(data_home, BAUD, line_log=True)
    printer.start()
    printer.write_kiosk_config(data_home)
    driver = Driver(data_home)
    d = driver.session
    ratios = []
    try:
        sign_in(d)
        for n in range(rounds):
            order_lines(d, LINES)
            go_to_payment(d)
            since_log = len(line_log(printer.line_log))
            since = printer.size()
            mounted_ms = hand_route_state(d, route_state("B-%03d" % (n + 1)))
            ticket = printer.wait_printout(since)
            reads = line_log(printer.line_log)[since_log:]
            sent = sum(r[1] for r in reads)
            assert sent == len(ticket), (sent, len(ticket))
            total_ms = reads[-1][2] / 1e6 - mounted_ms
            line_ms = sent * 10 * 1000 / BAUD
            first_ms = reads[0][0] / 1e6 - mounted_ms
            ratios.append(total_ms / line_ms)
            print("round %d: %d bytes, first byte after %.1f ms, last byte after %.1f ms, "
                  "line time %.1f ms, ratio %.3f" % (n + 1, sent, first_ms, total_ms, line_ms, ratios[-1]))
            button_with_text(d, "처음").click()
            WebDriverWait(d, 10).until(lambda d: d.current_url.rstrip("/").endswith("kiosk://app"))
    finally:
        driver.close()
        printer.stop()
        shutil.rmtree(data_home, ignore_errors=True)
    print("median ratio over %d rounds: %.3f (goal: at most 1.05)" % (rounds, statistics.median(ratios)))


if __name__ == "__main__":
    main()
