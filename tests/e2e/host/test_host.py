"""End-to-end test of the real kiosk host: the binary under Xvfb, driven by
WebKitWebDriver through Selenium. Run by tests/layers/50-host-e2e.sh with the
system python3 (Debian's python3-selenium)."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import APP, KIOSK, Driver, invoke, kiosk_pids  # noqa: E402

from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


class HostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix="kiosk-e2e-")
        cls.driver = Driver(cls.data_home)
        cls.d = cls.driver.session

    @classmethod
    def tearDownClass(cls):
        shot = os.environ.get("KIOSK_RUN_DIR")
        if shot:
            os.makedirs(shot, exist_ok=True)
            cls.d.save_screenshot(os.path.join(shot, "host-e2e.png"))
        cls.driver.close()
        shutil.rmtree(cls.data_home, ignore_errors=True)

    def test_window_title_and_size(self):
        self.assertEqual(self.d.title, "Pernavik Kiosk")
        size = self.d.get_window_size()
        self.assertEqual((size["width"], size["height"]), (1080, 1920))
        self.assertEqual(self.d.execute_script("return [innerWidth, innerHeight]"), [1080, 1920])

    def test_the_served_page(self):
        d = self.d
        # The host's own start page, at the path the router knows.
        self.assertEqual(d.current_url, APP)
        WebDriverWait(d, 10).until(lambda d: d.execute_script("return document.getElementById('root').childElementCount"))
        self.assertEqual(d.execute_script("return location.origin"), "kiosk://app")
        self.assertTrue(d.execute_script("return isSecureContext"))
        # The packed style sheet and the nonce'd inline style both apply.
        self.assertEqual(d.execute_script("return getComputedStyle(document.body).backgroundColor"), "rgb(0, 0, 0)")
        self.assertEqual(
            d.execute_script("return getComputedStyle(document.documentElement).getPropertyValue('--kiosk-primary').trim()"),
            "#2563eb",
        )
        self.assertEqual(d.execute_script("return getComputedStyle(document.documentElement).overflow"), "hidden")
        answers = d.execute_async_script(
            """
            const done = arguments[0];
            const get = async (p) => {
              const r = await fetch(p);
              return [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy'),
                      (await r.text()).slice(0, 200)];
            };
            Promise.all([get('/'), get('/menu'), get('/pay-icons/payco.svg'), get('/favicon.svg')])
              .then(done, (e) => done(String(e)));
            """
        )
        page, route, icon, favicon = answers
        self.assertEqual(page[0], 200)
        self.assertEqual(page[1], "text/html; charset=utf-8")
        self.assertRegex(page[2], r"style-src 'self' 'unsafe-inline' 'nonce-\d+'")
        self.assertRegex(page[2], r"script-src 'self'( 'sha256-[A-Za-z0-9+/=]{44}')+;")
        self.assertIn("media-src 'self' data: blob: https:", page[2])
        # The plain-HTTP back end the front end was built for, and nothing wider.
        with open(os.path.join(os.path.dirname(__file__), "../../../frontend/dist/.kiosk-build.json")) as f:
            for origin in json.load(f)["connectOrigins"]:
                self.assertRegex(page[2], r"connect-src [^;]*" + re.escape(origin))
        self.assertNotRegex(page[2], r"connect-src [^;]*http:[^/]")
        self.assertIn('<div id="root">', page[3] + d.execute_script("return document.documentElement.outerHTML"))
        self.assertEqual(route[1], "text/html; charset=utf-8")
        # Every page gets its own nonce.
        self.assertNotEqual(page[2], route[2])
        self.assertEqual(icon[:3], [200, "image/svg+xml", None])
        self.assertEqual(favicon[1], "image/svg+xml")

    def test_the_policy_blocks_an_inline_script(self):
        result = self.d.execute_async_script(
            """
            const done = arguments[0];
            const seen = [];
            document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective));
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true;';
            document.head.appendChild(s);
            setTimeout(() => done([window.__inlineRan === true, seen]), 200);
            """
        )
        ran, violations = result
        self.assertFalse(ran)
        self.assertTrue(any(v.startswith("script-src") for v in violations), violations)

    def test_the_bridge_answers_framework_commands(self):
        self.assertEqual(invoke(self.d, "plugin:app|version"), ["ok", "0.2.187"])
        self.assertEqual(invoke(self.d, "plugin:app|name"), ["ok", "Pernavik Kiosk"])
        self.assertEqual(invoke(self.d, "plugin:window|is_fullscreen", {"label": "main"}), ["ok", True])
        self.assertEqual(invoke(self.d, "plugin:window|title", {"label": "main"}), ["ok", "Pernavik Kiosk"])
        self.assertEqual(
            invoke(self.d, "plugin:window|close", {"label": "main"}),
            ["err", "Command plugin:window|close not allowed by ACL"],
        )
        self.assertEqual(invoke(self.d, "plugin:shell|open", {"path": "file:///etc/passwd"})[0], "err")

    def test_navigation_never_leaves_the_app(self):
        d = self.d
        d.execute_script("location.href = 'https://example.com/'")
        time.sleep(0.5)
        self.assertEqual(d.execute_script("return location.origin"), "kiosk://app")
        d.execute_script("location.href = 'file:///etc/hostname'")
        time.sleep(0.5)
        self.assertEqual(d.execute_script("return location.origin"), "kiosk://app")
        self.assertIsNone(d.execute_script("return window.open('kiosk://app/other')"))

    def test_a_second_start_hands_over_and_exits_zero(self):
        started = time.time()
        rc = subprocess.run(
            [KIOSK, "--from-second-start"],
            env=dict(os.environ, XDG_DATA_HOME=self.data_home),
            capture_output=True,
            timeout=20,
        ).returncode
        self.assertEqual(rc, 0)
        self.assertLess(time.time() - started, 5)
        # The running kiosk is still there and answering.
        self.assertEqual(invoke(self.d, "plugin:app|version"), ["ok", "0.2.187"])


def wait_until(cond, limit=15):
    deadline = time.time() + limit
    while time.time() < deadline:
        value = cond()
        if value:
            return value
        time.sleep(0.05)
    return cond()


def listens_on_unix_socket(pid):
    out = subprocess.run(["ss", "-xlpn"], capture_output=True, text=True).stdout
    return f"pid={pid}," in out


class RestartTest(unittest.TestCase):
    def test_after_a_restart_exactly_one_instance_runs(self):
        data_home = tempfile.mkdtemp(prefix="kiosk-e2e-")
        driver = Driver(data_home)
        restarted = []
        try:
            before = kiosk_pids(data_home)
            self.assertEqual(len(before), 1)
            # The restart answers nothing: this process ends and a new one starts.
            # It is asked for after this script has returned to the driver; but while
            # the host's main thread is busy (its start-up probe of the serial ports
            # takes seconds) the driver's answer waits behind it and can be lost with
            # the process. What counts is what runs afterwards.
            try:
                driver.session.execute_script(
                    "setTimeout(() => window.__KIOSK_NATIVE__.invoke('plugin:process|restart'), 100)"
                )
            except WebDriverException:
                pass
            restarted = wait_until(lambda: [p for p in kiosk_pids(data_home) if p not in before])
            self.assertEqual(len(restarted), 1)
            self.assertTrue(wait_until(lambda: before[0] not in kiosk_pids(data_home)))
            # A loaded machine can start the second instance below before the restarted
            # one has claimed the single-instance socket; only then is the hand-over defined.
            self.assertTrue(wait_until(lambda: listens_on_unix_socket(restarted[0]), limit=20))
            rc = subprocess.run(
                [KIOSK], env=dict(os.environ, XDG_DATA_HOME=data_home), capture_output=True, timeout=20
            ).returncode
            self.assertEqual(rc, 0)
            self.assertEqual(kiosk_pids(data_home), restarted)
        finally:
            for pid in restarted:
                try:
                    os.kill(pid, 15)
                except ProcessLookupError:
                    pass
            driver.proc.terminate()
            driver.proc.wait(10)
            driver.log.close()
            shutil.rmtree(data_home, ignore_errors=True)


class PersistenceTest(unittest.TestCase):
    def test_local_storage_survives_a_restart(self):
        data_home = tempfile.mkdtemp(prefix="kiosk-e2e-")
        try:
            first = Driver(data_home)
            first.session.execute_script("localStorage.setItem('kiosk_e2e', '안녕')")
            first.close()
            second = Driver(data_home)
            self.assertEqual(second.session.execute_script("return localStorage.getItem('kiosk_e2e')"), "안녕")
            second.close()
        finally:
            shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
