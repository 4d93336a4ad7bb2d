"""From the customer's last tap of a card payment (the pay button, then "no
stamps" in the membership dialog that it opens) to the completion screen, in
the real host, with an agent that approves at once: the whole time against
the parts that are not the kiosk's own (the agent's answers, the back end's
procedures on the way, and the 1.5 s the success view is shown by design).
Run by tests/bench/checkout-pay.sh, which starts the back end and the agent."""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../e2e/host"))
from driver import Driver, agent, membership_asked, press_pay, sign_in, walk_to_checkout  # noqa: E402


RUNS = int(os.environ.get("BENCH_RUNS", "20"))
SUCCESS_VIEW_MS = 1500
# The back end's procedures the tap waits for.
ON_THE_WAY = ("validate_cart_for_payment", "kiosk_preflight_checkout", "kiosk_create_order")

# Taps "no stamps" and waits for "/complete"; the back end's calls are read
# from the page's resource timing, all times as milliseconds since the epoch.
TAP = """
const [names, done] = arguments;
const epoch = () => performance.timeOrigin + performance.now();
performance.clearResourceTimings();
const no = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.includes("아니오"));
const t0 = epoch();
no.click();
const seen = () => {
  if (location.pathname !== "/complete") return requestAnimationFrame(seen);
  const t1 = epoch();
  const calls = performance.getEntriesByType("resource")
    .filter((e) => names.some((n) => e.name.includes("/rpc/" + n)))
    .map((e) => [performance.timeOrigin + e.startTime, performance.timeOrigin + e.responseEnd]);
  done({ t0, t1, calls });
};
requestAnimationFrame(seen);
"""


def union_ms(intervals, lo, hi):
    """The time inside [lo, hi] that at least one interval covers."""
    total, end = 0.0, lo
    for a, b in sorted((max(a, lo), min(b, hi)) for a, b in intervals if b > lo and a < hi):
        if b <= end:
            continue
        total += b - max(a, end)
        end = b
    return total


def main():
    data_home = tempfile.mkdtemp(prefix="kiosk-checkout-bench-")
    driver = Driver(data_home)
    try:
        d = driver.session
        d.set_script_timeout(60)
        sign_in(d)
        rows = []
        for i in range(RUNS + 2):
            walk_to_checkout(d)
            press_pay(d)
            membership_asked(d)
            agent("/__control/reset", {})
            run = d.execute_async_script(TAP, list(ON_THE_WAY))
            agent_calls = [(r["received_at"] * 1000, r["answered_at"] * 1000) for r in agent("/__control/requests")]
            agent_calls += [(r["received_at"] * 1000, r["answered_at"] * 1000) for r in agent("/__control/root_requests")]
            total = run["t1"] - run["t0"]
            agent_ms = union_ms(agent_calls, run["t0"], run["t1"])
            backend_ms = union_ms(run["calls"], run["t0"], run["t1"])
            if i >= 2:  # the first walks warm up the page and the journals
                rows.append((total, agent_ms, backend_ms, total - SUCCESS_VIEW_MS - agent_ms - backend_ms))
        mean = [statistics.mean(r[k] for r in rows) for k in range(4)]
        worst = max(r[3] for r in rows)
        print("last tap to the completion screen: %d card payments (mean ms)" % len(rows))
        print("  whole time                 %8.1f" % mean[0])
        print("  success view (by design)   %8.1f" % SUCCESS_VIEW_MS)
        print("  agent (health and charge)  %8.1f" % mean[1])
        print("  back end (cart, order)     %8.1f" % mean[2])
        print("  the kiosk's own share      %8.1f   (worst %.1f, goal under 200)" % (mean[3], worst))
    finally:
        driver.close()
        shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
