"""`./kiosk run` as a user runs it, on private ports, folders and displays: it
opens the kiosk window, and whichever way the run ends (the kiosk killed, the
script terminated or hung up, Ctrl-C, the window closed) no process it started
is left and its ports are free, so that the next run, right after, works.
Without a display it brings its own Xvfb; with one it uses it; a kiosk that
restarts itself keeps the run going. A second run on the same state folder
opens the kiosk the first one connected on the idle screen, until the back
end's migrations change. Run by tests/layers/57-kiosk-run.sh."""

import os
import random
import re
import shutil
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
from selenium.webdriver.remote.remote_connection import RemoteConnection  # noqa: E402

# A session on a kiosk whose inspector did not come up would wait for good; no
# command of these tests takes a minute.
RemoteConnection.set_timeout(60)
from selenium.webdriver.common.by import By  # noqa: E402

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


class PageSession:
    """A WebDriver session on the page of the kiosk behind this inspector address."""

    def __init__(self, inspector):
        self.inspector = inspector

    def __enter__(self):
        port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", "--port=%d" % port, "--target=" + self.inspector],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        try:
            wait_until(lambda: not port_free(port), 10)
            options = webdriver.WebKitGTKOptions()
            options.set_capability("browserName", BROWSER_NAME)
            return webdriver.Remote(command_executor="http://127.0.0.1:%d" % port, options=options)
        except BaseException:
            self.__exit__()
            raise

    def __exit__(self, *exc):
        self.driver.terminate()
        self.driver.wait(10)


def ask_for_restart(inspector):
    """The page of the kiosk behind this inspector address asks for a restart."""
    with PageSession(inspector) as session:
        session.execute_script("setTimeout(() => window.__KIOSK_NATIVE__.invoke('plugin:process|restart'), 100)")


def said(log_path):
    """The end of what a run printed, without the page's console."""
    with open(log_path, errors="replace") as log:
        return "".join(line for line in log if not line.startswith("CONSOLE"))[-1500:]


def kiosk_with_window(tag, screen, not_pid=None):
    """The kiosk of the run marked `tag` that has a window on the screen."""
    for pid in marked(tag):
        if pid == not_pid:
            continue
        try:
            if os.path.realpath("/proc/%d/exe" % pid) == KIOSK and screen.windows_of(pid):
                return pid
        except OSError:
            continue
    return None


def wait_until(cond, limit, step=0.1):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = cond()
        if value:
            return value
        time.sleep(step)
    return cond()


class KioskRuns(unittest.TestCase):
    """Runs of `./kiosk run` on a work folder of the class, on private ports."""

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

    def start_run(self, args, extra_env, log_path):
        """`./kiosk run ARGS` on the class's state and data folders, its output in the log."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "KIOSK_UPDATE_TOKEN")}
        env.update({k: str(v) for k, v in self.ports.items()})
        env.update(
            KIOSK_RUN_DIR=os.path.join(self.work, "run"),
            XDG_DATA_HOME=os.path.join(self.work, "data"),
            KIOSK_RUN_TEST=self.tag,
        )
        env.update(extra_env)
        with open(log_path, "w") as log:
            return subprocess.Popen(
                [os.path.join(ROOT, "kiosk"), "run"] + args,
                cwd=ROOT,
                env=env,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                start_new_session=True,
                preexec_fn=as_from_a_terminal,
            )


class KioskRunTest(KioskRuns):
    def run_and_end(self, display, env_display, ending, expected):
        """One `./kiosk run` on `display`, ended by `ending`, and what it leaves."""
        env = dict(env_display)
        args = []
        if ending == RESTARTED:
            # Driven from the page, which alone asks for a restart.
            env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:%d" % free_port()
            args = ["--automation"]
        log_path = os.path.join(self.work, "run-%s.log" % ending)
        script = self.start_run(args, env, log_path)
        started = time.monotonic()
        try:
            with LazyScreen(display) as screen:
                kiosk = wait_until(lambda: kiosk_with_window(self.tag, screen), 90)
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
            successor = wait_until(lambda: kiosk_with_window(self.tag, screen, not_pid=kiosk), 30)
            self.assertTrue(successor, "no restarted kiosk")
            self.assertTrue(wait_until(lambda: not os.path.exists("/proc/%d" % kiosk), 15))
            # The run goes on with the restarted kiosk: its back end still serves.
            time.sleep(1)
            self.assertIsNone(script.poll())
            self.assertFalse(port_free(self.ports["KIOSK_GATEWAY_PORT"]))
            self.assertGreater(screen.ask_to_close(successor), 0)
        else:
            os.kill(script.pid, {"terminated": signal.SIGTERM, "hung up": signal.SIGHUP}[ending])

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


IDLE = '[data-testid="idle-screen"]'
# The screen that asks to renew a credential the back end does not know.
RENEWAL = "기존 매장 연결을 복구합니다"


def page_text(session):
    return session.execute_script("return document.body ? document.body.innerText : ''") or ""


class KeptBackEndTest(KioskRuns):
    """`./kiosk run` keeps its back end in its state folder: the kiosk that the
    first run connected opens on the idle screen in the second, and a run after
    the migrations changed builds the back end afresh (where that kiosk's
    credential is unknown). Its page is told the run's gateway address
    (KIOSK_BACKEND_URL, which a kiosk under --automation hands to its page)."""

    runs = 0

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.display = free_display()

    def run_kiosk(self, check, extra_env=None):
        """One `./kiosk run` on the class's state and data folders; `check(session,
        log_path)` looks at its page, then the window is closed. Returns what the
        run printed."""
        inspector = "127.0.0.1:%d" % free_port()
        env = {
            "KIOSK_XVFB_DISPLAY": str(self.display),
            "WEBKIT_INSPECTOR_SERVER": inspector,
            "KIOSK_BACKEND_URL": "http://127.0.0.1:%d" % self.ports["KIOSK_GATEWAY_PORT"],
        }
        env.update(extra_env or {})
        KeptBackEndTest.runs += 1
        log_path = os.path.join(self.work, "run-%d.log" % self.runs)
        script = self.start_run(["--automation"], env, log_path)
        try:
            with LazyScreen(self.display) as screen:
                kiosk = wait_until(lambda: kiosk_with_window(self.tag, screen), 90)
                self.assertTrue(kiosk, "no kiosk window; it said:\n%s" % said(log_path))
                with PageSession(inspector) as session:
                    check(session, log_path)
                self.assertGreater(screen.ask_to_close(kiosk), 0)
            self.assertEqual(script.wait(60), 0, said(log_path))
        finally:
            if script.poll() is None:
                os.killpg(script.pid, signal.SIGKILL)
                script.wait(10)
        with open(log_path, errors="replace") as log:
            return log.read()

    def connect(self, session, log_path):
        """The connection code that the run printed, typed on the keypad."""
        with open(log_path, errors="replace") as log:
            code = re.search(r"connection code for the demo store: PNV-(\w+)", log.read())
        self.assertTrue(code, said(log_path))
        keys = wait_until(lambda: session.find_elements(By.CSS_SELECTOR, 'button[aria-label="A"]'), 30)
        self.assertTrue(keys, "no connection keypad; the screen reads %r" % page_text(session)[-400:])
        for ch in code.group(1):
            session.find_element(By.CSS_SELECTOR, 'button[aria-label="%s"]' % ch).click()
        session.find_element(By.XPATH, '//button[normalize-space()="연결"]').click()
        self.assert_idle(session)

    def assert_idle(self, session):
        shown = wait_until(lambda: session.find_elements(By.CSS_SELECTOR, IDLE), 30, 0.2)
        self.assertTrue(shown, "no idle screen; the screen reads %r" % page_text(session)[-400:])
        self.assertNotIn(RENEWAL, page_text(session))

    def assert_renewal_asked(self, session, log_path):
        asked = wait_until(lambda: RENEWAL in page_text(session), 30, 0.2)
        self.assertTrue(asked, "no renewal asked; the screen reads %r" % page_text(session)[-400:])
        self.assertEqual(session.find_elements(By.CSS_SELECTOR, IDLE), [])

    def test_a_second_run_opens_where_the_first_left_off(self):
        first = self.run_kiosk(self.connect)
        second = self.run_kiosk(lambda session, _: self.assert_idle(session))
        self.assertIn("building the back end", first)
        self.assertIn("kept back end reused", second)

        # A changed migration: the next run says so and starts afresh from it.
        changed = os.path.join(self.work, "db")
        shutil.copytree(os.path.join(ROOT, "backend/db"), changed)
        last = sorted(os.listdir(os.path.join(changed, "migrations")))[-1]
        with open(os.path.join(changed, "migrations", last), "a") as f:
            f.write("\nreset role;\ncomment on table public.schema_migrations is 'changed';\n")
        def fresh_from_changed(session, log_path):
            self.assert_renewal_asked(session, log_path)
            comment = "select obj_description('public.schema_migrations'::regclass)"
            backend = os.path.join(self.work, "run", "backend")
            read = [os.path.join(ROOT, "backend/cluster.sh"), "psql", backend, "-At", "-c", comment]
            self.assertEqual(subprocess.check_output(read, text=True).strip(), "changed")

        third = self.run_kiosk(fresh_from_changed, {"KIOSK_BACKEND_DB_DIR": changed})
        self.assertIn("is not reused: its migrations or seed", third)

        # Afresh on purpose, although nothing changed since.
        fourth = self.run_kiosk(self.assert_renewal_asked, {"KIOSK_BACKEND_DB_DIR": changed, "KIOSK_RUN_FRESH": "1"})
        self.assertIn("KIOSK_RUN_FRESH=1", fourth)
        self.assertIn("building the back end", fourth)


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
