"""Memory over many sales without faults (a share of them through the
checkout's screens, the rest through the automation hooks): the proportional
set size of the kiosk host and its WebKit web and network processes every STEP
sales, beside a bare WebKitGTK window with an empty page started in the same
display and run.
Writes memory.txt, memory.json, memory.png and memory-web.txt (the web processes'
memory by mapping after the last sale) to KIOSK_RUN_DIR. Run by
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


def rollup_kb(pid):
    """Pss and private dirty memory (what the process itself wrote: heaps, caches, buffers) of a
    process in kB. Other processes that map the same libraries lower its Pss and turn its private
    clean pages into shared ones; its private dirty memory stays."""
    out = {"pss": 0, "private_dirty": 0}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key == "Pss":
                    out["pss"] = int(rest.split()[0])
                elif key == "Private_Dirty":
                    out["private_dirty"] = int(rest.split()[0])
    except OSError:
        pass
    return out


def mapping_kind(name):
    """What a mapping of /proc/PID/smaps holds, by its name."""
    if not name:
        return "anonymous (malloc, script heap, caches)"
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or name.startswith("memfd:"):
        return "shared memory (drawing buffers) " + name.split(" ")[0]
    if name.startswith("["):
        return name
    base = os.path.basename(name)
    if base.endswith((".ttf", ".otf", ".ttc", ".woff", ".woff2")):
        return "fonts"
    if ".so" in base:
        return base.split(".so")[0] + ".so"
    return base


def smaps_by_kind(pid):
    """Pss in kB of a process's mappings, by what they hold."""
    kinds = {}
    kind = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                head = line.split(None, 5)
                if len(head) >= 5 and "-" in head[0] and ":" not in head[0]:
                    kind = mapping_kind(head[5].strip() if len(head) > 5 else "")
                elif line.startswith("Pss:") and kind is not None:
                    kinds[kind] = kinds.get(kind, 0) + int(line.split()[1])
    except OSError:
        pass
    return kinds


def web_pids(pid):
    return [k for k in harness.descendants(pid) if role(k) == "web"]


def web_breakdown(kiosk_pid, bare_pid, path):
    """The web processes' Pss by mapping kind, the kiosk's against the bare window's."""
    def total(pids):
        out = {}
        for p in pids:
            for k, v in smaps_by_kind(p).items():
                out[k] = out.get(k, 0) + v
        return out

    kiosk, bare = total(web_pids(kiosk_pid)), total(web_pids(bare_pid))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    kinds = sorted(set(kiosk) | set(bare), key=lambda k: kiosk.get(k, 0) - bare.get(k, 0), reverse=True)
    with open(path, "w") as f:
        f.write("web process Pss by mapping (MB): kiosk  bare  kiosk-bare\n")
        for k in kinds:
            a, b = kiosk.get(k, 0) / MB, bare.get(k, 0) / MB
            if max(a, b) >= 0.5:
                f.write("%8.1f %8.1f %8.1f  %s\n" % (a, b, a - b, k))
        a, b = sum(kiosk.values()) / MB, sum(bare.values()) / MB
        f.write("%8.1f %8.1f %8.1f  all\n" % (a, b, a - b))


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
    """PSS in MB of a process (its own role 'host') and of its descendants by role, and the
    private dirty memory of its web processes."""
    own = rollup_kb(pid)
    out = {"host": own["pss"] / MB, "web": 0.0, "network": 0.0, "other": 0.0}
    web_private_dirty = 0.0
    for kid in harness.descendants(pid):
        r = role(kid)
        if r:
            m = rollup_kb(kid)
            out[r] += m["pss"] / MB
            if r == "web":
                web_private_dirty += m["private_dirty"] / MB
    out["total"] = sum(out.values())
    out["web_private_dirty"] = web_private_dirty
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
            "  web private dirty: kiosk %6.1f bare %6.1f MB"
            % (n, kiosk["total"], kiosk["host"], kiosk["web"], kiosk["network"], bare["total"], row["share"],
               kiosk["web_private_dirty"], bare["web_private_dirty"]),
            flush=True,
        )
        return row

    def go(self):
        self.menu_line = harness.history.menu_line()
        self.sign_in()
        self.start()
        env = dict(os.environ, XDG_DATA_HOME=self.data_home)
        bare_bin = os.path.join(os.environ["KIOSK_BUILD_DIR"], "bare-window-empty-page")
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
            web_breakdown(harness.kiosk_pid(self.driver.proc.pid), self.bare.pid,
                          os.path.join(self.args.out, "memory-web.txt"))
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
        f.write("orders  kiosk_total  host  web  network  bare_total  share  (PSS, MB)"
                "  web_private_dirty  bare_web_private_dirty (MB)\n")
        for r in rows:
            k = r["kiosk"]
            f.write("%6d %9.1f %7.1f %6.1f %6.1f %9.1f %7.1f %9.1f %9.1f\n"
                    % (r["orders"], k["total"], k["host"], k["web"], k["network"], r["bare"]["total"], r["share"],
                       k["web_private_dirty"], r["bare"]["web_private_dirty"]))
        f.write(summary + "\n")
    chart(rows, os.path.join(args.out, "memory.png"))
    print("figures in", args.out, flush=True)


if __name__ == "__main__":
    main()
