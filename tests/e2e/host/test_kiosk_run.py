"""`./kiosk run` as a user runs it, on private ports, folders and displays: it
opens the kiosk window, and whichever way the run ends (the kiosk killed, the
script terminated or hung up, Ctrl-C, the window closed) no process it started
is left and its ports are free, so that the next run, right after, works.
Without a display it brings its own Xvfb; with one it uses it; a kiosk that
restarts itself keeps the run going. Run by tests/layers/57-kiosk-run.sh."""

import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../helpers"))
from driver import BROWSER_NAME, free_port  # noqa: E402
from xscreen import XScreen  # noqa: E402

from selenium import webdriver  # noqa: E402

ROOT = os.environ["KIOSK_ROOT"]
BUILD = os.environ.get("KIOSK_BUILD_DIR") or os.path.join(ROOT, "build")
KIOSK = os.path.realpath(os.path.join(BUILD, "kiosk"))


def port_free(port):
    """Whether a server could listen on the port again (as servers do, past the
    closed connections that linger after it)."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_display():
    """A display number no X server claims; above the numbers `xvfb-run -a` tries first."""
    while True:
        n = random.randint(300, 899)
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n


def marked(tag):
    """The processes whose environment carries the run's mark: {pid: command line}."""
    found = {}
    needle = ("KIOSK_RUN_TEST=" + tag).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if needle not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                found[int(entry)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
    return found


RESTARTED = "restarted, then its window closed"


def as_from_a_terminal():
    """A shell on a terminal starts a program with Ctrl-C at its default; this
    test may itself run in the background of a script, where it is ignored
    (and a shell cannot trap what it was started ignoring)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)


def ask_for_restart(inspector):
    """The page of the kiosk behind this inspector address asks for a restart."""
    port = free_port()
    driver = subprocess.Popen(
        ["WebKitWebDriver", "--port=%d" % port, "--target=" + inspector],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        wait_until(lambda: not port_free(port), 10)
        options = webdriver.WebKitGTKOptions()
        options.set_capability("browserName", BROWSER_NAME)
        session = webdriver.Remote(command_executor="http://127.0.0.1:%d" % port, options=options)
        session.execute_script("setTimeout(() => window.__KIOSK_NATIVE__.invoke('plugin:process|restart'), 100)")
    finally:
        driver.terminate()
        driver.wait(10)


def said(log_path):
    """The end of what a run printed, without the page's console."""
    with open(log_path, errors="replace") as log:
        return "".join(line for line in log if not line.startswith("CONSOLE"))[-1500:]


def wait_until(cond, limit, step=0.1):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = cond()
        if value:
            return value
        time.sleep(step)
    return cond()


class KioskRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kiosk-run-test-")
        # The back end's cluster runs as the postgres user, which must reach its folder.
        os.chmod(cls.work, 0o755)
        cls.ports = {
            "KIOSK_PG_PORT": free_port(),
            "KIOSK_GATEWAY_PORT": free_port(),
            "KIOSK_EASYCARD_PORT": free_port(),
            "KIOSK_VOUCHER_BROKER_PORT": free_port(),
            "KIOSK_POS_BUS_PORT": free_port(),
        }

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.work])

    def setUp(self):
        self.tag = uuid.uuid4().hex

    def tearDown(self):
        # Whatever a failed run left behind is ended here, so that it cannot
        # disturb the next test; only processes carrying this test's mark.
        for pid in marked(self.tag):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def run_and_end(self, display, env_display, ending, expected):
        """One `./kiosk run` on `display`, ended by `ending`, and what it leaves."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "KIOSK_UPDATE_TOKEN")}
        env.update({k: str(v) for k, v in self.ports.items()})
        env.update(
            KIOSK_RUN_DIR=os.path.join(self.work, "run"),
            XDG_DATA_HOME=os.path.join(self.work, "data"),
            KIOSK_RUN_TEST=self.tag,
        )
        env.update(env_display)
        args = []
        if ending == RESTARTED:
            # Driven from the page, which alone asks for a restart.
            env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:%d" % free_port()
            args = ["--automation"]
        log_path = os.path.join(self.work, "run-%s.log" % ending)
        with open(log_path, "w") as log:
            script = subprocess.Popen(
                [os.path.join(ROOT, "kiosk"), "run"] + args,
                cwd=ROOT,
                env=env,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                start_new_session=True,
                preexec_fn=as_from_a_terminal,
            )
        started = time.monotonic()
        try:
            with LazyScreen(display) as screen:
                kiosk = wait_until(lambda: self.kiosk_with_window(screen), 90)
                up = time.monotonic() - started
                self.assertTrue(kiosk, "no kiosk window; it said:\n%s" % said(log_path))
                time.sleep(1.5)  # the page starts up and runs its start-up checks
                self.end(ending, script, kiosk, screen, env)
            ended = time.monotonic()
            status = script.wait(60)
            print(
                "%s: window after %.1f s, run over %.1f s after the end"
                % (ending, up, time.monotonic() - ended),
                file=sys.stderr,
            )
        finally:
            if script.poll() is None:
                os.killpg(script.pid, signal.SIGKILL)
                script.wait(10)
        wait_until(lambda: not marked(self.tag), 2)
        self.assertEqual(marked(self.tag), {}, "%s: left running; it said:\n%s" % (ending, said(log_path)))
        taken = [name for name, port in self.ports.items() if not port_free(port)]
        self.assertEqual(taken, [], "%s: ports still taken" % ending)
        self.assertEqual(status, expected, "%s: ended with %d; it said:\n%s" % (ending, status, said(log_path)))

    def end(self, ending, script, kiosk, screen, env):
        if ending == "kiosk killed":
            os.kill(kiosk, signal.SIGKILL)
        elif ending == "window closed":
            self.assertGreater(screen.ask_to_close(kiosk), 0)
        elif ending == "Ctrl-C":
            os.killpg(script.pid, signal.SIGINT)
        elif ending == RESTARTED:
            ask_for_restart(env["WEBKIT_INSPECTOR_SERVER"])
            successor = wait_until(lambda: self.kiosk_with_window(screen, not_pid=kiosk), 30)
            self.assertTrue(successor, "no restarted kiosk")
            self.assertTrue(wait_until(lambda: not os.path.exists("/proc/%d" % kiosk), 15))
            # The run goes on with the restarted kiosk: its back end still serves.
            time.sleep(1)
            self.assertIsNone(script.poll())
            self.assertFalse(port_free(self.ports["KIOSK_GATEWAY_PORT"]))
            self.assertGreater(screen.ask_to_close(successor), 0)
        else:
            os.kill(script.pid, {"terminated": signal.SIGTERM, "hung up": signal.SIGHUP}[ending])

    def kiosk_with_window(self, screen, not_pid=None):
        for pid in marked(self.tag):
            if pid == not_pid:
                continue
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == KIOSK and screen.windows_of(pid):
                    return pid
            except OSError:
                continue
        return None

    def test_without_a_display_it_brings_its_own(self):
        display = free_display()
        for ending, status in (("kiosk killed", 137), ("terminated", 143), ("hung up", 129), ("Ctrl-C", 130)):
            with self.subTest(ending=ending):
                self.run_and_end(display, {"KIOSK_XVFB_DISPLAY": str(display)}, ending, status)
                self.assertFalse(os.path.exists("/tmp/.X11-unix/X%d" % display), "its Xvfb is still there")

    def test_on_a_display_it_uses_that_display(self):
        ready_r, ready_w = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(ready_w), "-screen", "0", "1080x1920x24", "-nolisten", "tcp"],
            pass_fds=[ready_w],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(ready_w)
        try:
            with os.fdopen(ready_r) as ready:
                display = int(ready.readline())
            for ending, status in (
                ("kiosk killed", 137),
                ("terminated", 143),
                ("window closed", 0),
                (RESTARTED, 0),
            ):
                with self.subTest(ending=ending):
                    self.run_and_end(display, {"DISPLAY": ":%d" % display}, ending, status)
        finally:
            xvfb.terminate()
            xvfb.wait(10)


class LazyScreen:
    """An X screen opened once its server takes clients: the run's own Xvfb
    comes up only after the back end and the simulators."""

    def __init__(self, display):
        self.display, self.screen = display, None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.screen:
            self.screen.close()

    def windows_of(self, pid):
        if self.screen is None:
            try:
                self.screen = XScreen(":%d" % self.display)
            except RuntimeError:
                return []
        return self.screen.windows_of(pid)

    def ask_to_close(self, pid):
        return self.screen.ask_to_close(pid)


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
