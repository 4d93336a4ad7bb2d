"""Memory over many sales without faults (a share of them through the
checkout's screens, the rest through the automation hooks): the proportional
set size of the kiosk host and its WebKit web and network processes every STEP
sales, beside a bare WebKitGTK window with an empty page started in the same
display and run.
Writes memory.txt, memory.json and memory.png to KIOSK_RUN_DIR. Run by
tests/bench/memory.sh (with the peers of the money-faults harness)."""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../faults"))
import harness  # noqa: E402

MB = 1024.0


def pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def role(pid):
    try:
        name = os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return None
    if "WebProcess" in name:
        return "web"
    if "NetworkProcess" in name:
        return "network"
    return "other"


def tree_pss(pid):
    """PSS in MB of a process (its own role 'host') and of its descendants by role."""
    out = {"host": pss_kb(pid) / MB, "web": 0.0, "network": 0.0, "other": 0.0}
    for kid in harness.descendants(pid):
        r = role(kid)
        if r:
            out[r] += pss_kb(kid) / MB
    out["total"] = sum(v for k, v in out.items() if k != "total")
    return out


class MemoryRun(harness.Run):
    def __init__(self, args):
        super().__init__(args)
        self.screen_share = args.screen_share

    def pick_fault(self):
        return "none"

    def measure(self, n):
        time.sleep(self.args.quiet)  # let the page go idle after the last sale
        # The idle screen cross-fades its slides, and a fade's drawing buffers come and go
        # within a second: one reading can land on them or not. The median of a few
        # readings a second apart is what the kiosk keeps.
        kiosk_pid = harness.kiosk_pid(self.driver.proc.pid)
        readings = []
        for _ in range(self.args.samples):
            readings.append((tree_pss(kiosk_pid), tree_pss(self.bare.pid)))
            time.sleep(1)
        readings.sort(key=lambda r: r[0]["total"] - r[1]["total"])
        kiosk, bare = readings[len(readings) // 2]
        row = {"orders": n, "kiosk": kiosk, "bare": bare, "share": kiosk["total"] - bare["total"]}
        print(
            "orders %5d  kiosk %7.1f MB (host %6.1f web %6.1f network %5.1f)  bare %6.1f MB  share %6.1f MB"
            % (n, kiosk["total"], kiosk["host"], kiosk["web"], kiosk["network"], bare["total"], row["share"]),
            flush=True,
        )
        return row

    def go(self):
        self.menu_line = harness.history.menu_line()
        self.sign_in()
        self.start()
        env = dict(os.environ, XDG_DATA_HOME=self.data_home)
        bare_bin = os.path.join(os.environ["KIOSK_BUILD_DIR"], "bench_bare_window")
        self.bare = subprocess.Popen([bare_bin], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)
            rows = [self.measure(0)]
            for n in range(self.args.orders):
                self.sale(n)
                last = self.sales[-1]
                failed = last.get("error") or not ((last.get("order") or {}).get("success") or last.get("end") == "complete")
                if failed or self.crashes:
                    raise SystemExit("sale %d did not end as an order: %s" % (n, self.sales[-1]))
                if (n + 1) % self.args.step == 0:
                    rows.append(self.measure(n + 1))
        finally:
            self.bare.terminate()
            self.bare.wait(10)
        return rows


def chart(rows, path):
    try:
        import matplotlib
    except ImportError:
        # A benchmark's own tool, not a dependency of the tests: installed when first asked for.
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "python3-matplotlib"],
                       check=False, stdout=subprocess.DEVNULL)
        try:
            import matplotlib
        except ImportError:
            print("no chart: python3-matplotlib is not installed", flush=True)
            return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    x = [r["orders"] for r in rows]
    fig, ax = plt.subplots(figsize=(6, 3.6), dpi=100)
    for key, label in (("host", "kiosk host"), ("web", "kiosk web"), ("network", "kiosk network")):
        ax.plot(x, [r["kiosk"][key] for r in rows], marker=".", label=label)
    ax.plot(x, [r["kiosk"]["total"] for r in rows], marker="o", label="kiosk total")
    ax.plot(x, [r["bare"]["total"] for r in rows], linestyle="--", label="bare window total")
    ax.set_xlabel("orders")
    ax.set_ylabel("PSS (MB)")
    ax.set_ylim(bottom=0)
    ax.grid(alpha=0.3)
    ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--orders", type=int, default=1000)
    p.add_argument("--step", type=int, default=100)
    p.add_argument("--quiet", type=float, default=3.0, help="seconds idle before each measurement")
    p.add_argument("--samples", type=int, default=5, help="readings per measurement, of which the median counts")
    p.add_argument("--screen-share", type=float, default=0.1, help="share of the sales taken through the screens")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--out", default=os.environ.get("KIOSK_RUN_DIR", "."))
    args = p.parse_args()
    args.long, args.keep, args.weight = False, False, []
    run = MemoryRun(args)
    try:
        rows = run.go()
    finally:
        run.stop()
    os.makedirs(args.out, exist_ok=True)
    first = next((r for r in rows if r["orders"] >= args.step), rows[0])
    growth = rows[-1]["kiosk"]["total"] - first["kiosk"]["total"]
    share = max(r["share"] for r in rows)
    summary = (
        "growth from order %d to %d: %.1f MB (goal under 10 MB); largest share above the bare window: %.1f MB"
        " (goal under 100 MB)" % (first["orders"], rows[-1]["orders"], growth, share)
    )
    print(summary, flush=True)
    with open(os.path.join(args.out, "memory.json"), "w") as f:
        json.dump({"rows": rows, "growth_mb": growth, "largest_share_mb": share}, f, indent=1)
    with open(os.path.join(args.out, "memory.txt"), "w") as f:
        f.write("orders  kiosk_total  host  web  network  bare_total  share  (PSS, MB)\n")
        for r in rows:
            k = r["kiosk"]
            f.write("%6d %9.1f %7.1f %6.1f %6.1f %9.1f %7.1f\n"
                    % (r["orders"], k["total"], k["host"], k["web"], k["network"], r["bare"]["total"], r["share"]))
        f.write(summary + "\n")
    chart(rows, os.path.join(args.out, "memory.png"))
    print("figures in", args.out, flush=True)


if __name__ == "__main__":
    main()
