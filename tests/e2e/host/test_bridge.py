"""End-to-end test of the command bridge in the real kiosk host: commands in
place and as tasks, refused framework commands, and native events reaching the
page. Run by tests/layers/51-bridge-e2e.sh under its own Xvfb."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import Driver, invoke, reload_page  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def listen(d, event):
    """Subscribes in the page; the events are collected in window.__e2eEvents."""
    return d.execute_async_script(
        """
        const [event, done] = arguments;
        window.__e2eEvents = window.__e2eEvents || [];
        window.__KIOSK_NATIVE__.listen(event, (e) => window.__e2eEvents.push(e)).then(
          (stop) => { window.__e2eStop = stop; done("ok"); }, (e) => done(String(e)));
        """,
        event,
    )


def events(d):
    return d.execute_script("return window.__e2eEvents || []")


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix="kiosk-bridge-e2e-")
        cls.driver = Driver(cls.data_home)
        cls.d = cls.driver.session

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        shutil.rmtree(cls.data_home, ignore_errors=True)

    def test_in_place_and_task_commands_answer_the_page(self):
        d = self.d
        self.assertTrue(d.execute_script("return '__KIOSK_NATIVE__' in window"))
        self.assertEqual(invoke(d, "remote_support_enabled"), ["ok", False])
        ok, ports = invoke(d, "list_serial_ports", {"unrelated": 1})
        self.assertEqual(ok, "ok")
        self.assertIsInstance(ports, list)
        ok, report = invoke(d, "collect_system_info")
        self.assertEqual(ok, "ok", report)
        self.assertEqual(report["schema"], 1)
        self.assertEqual(
            invoke(d, "remote_support_request", {"action": "status"}),
            ["err", "Remote support is disabled in this build/configuration"],
        )
        ok, text = invoke(d, "remote_support_request", {"action": "STATUS"})
        self.assertEqual(ok, "err")
        self.assertTrue(text.startswith("invalid args `action` for command `remote_support_request`: "), text)
        self.assertEqual(invoke(d, "Remote_support_enabled"), ["err", "command Remote_support_enabled not found"])

    def test_framework_commands_outside_the_list_are_refused(self):
        d = self.d
        for key in ("plugin:window|set_fullscreen", "plugin:shell|execute", "plugin:webview|clear_all_browsing_data"):
            self.assertEqual(invoke(d, key, {"label": "main"}), ["err", "Command %s not allowed by ACL" % key])
        ok, text = invoke(d, "plugin:menu|new")
        self.assertEqual(ok, "err")
        self.assertTrue(text.startswith("plugin:menu|new is not supported"), text)

    def test_events_reach_the_page_listeners(self):
        d = self.d
        d.execute_script("window.__e2eEvents = []")
        self.assertEqual(listen(d, "kiosk-e2e"), "ok")
        self.assertEqual(invoke(d, "plugin:event|emit", {"event": "kiosk-e2e", "payload": {"n": "안녕"}}), ["ok", None])
        WebDriverWait(d, 5).until(lambda d: len(events(d)) == 1)
        got = events(d)[0]
        self.assertEqual(got["event"], "kiosk-e2e")
        self.assertEqual(got["payload"], {"n": "안녕"})
        # After unsubscribing nothing more arrives.
        d.execute_script("window.__e2eStop()")
        invoke(d, "plugin:event|emit", {"event": "kiosk-e2e", "payload": 2})
        time.sleep(0.3)
        self.assertEqual(len(events(d)), 1)

    def test_a_scanned_line_reaches_the_page_from_the_reader_thread(self):
        d = self.d
        folder = tempfile.mkdtemp(prefix="kiosk-scan-")
        scanner, kiosk_end = os.path.join(folder, "scanner"), os.path.join(folder, "kiosk")
        pair = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + scanner, "pty,raw,echo=0,link=" + kiosk_end],
            stderr=subprocess.DEVNULL,
        )
        try:
            deadline = time.time() + 5
            while not (os.path.exists(scanner) and os.path.exists(kiosk_end)) and time.time() < deadline:
                time.sleep(0.05)
            d.execute_script("window.__e2eEvents = []")
            self.assertEqual(listen(d, "barcode-scanned"), "ok")
            ok, status = invoke(d, "set_scanner_config", {"enabled": True, "port": kiosk_end, "baudRate": 9600})
            self.assertEqual(ok, "ok", status)
            self.assertTrue(status["running"], status)
            time.sleep(0.3)  # the reader starts shortly after the port test
            with open(scanner, "wb", buffering=0) as line:
                line.write(b"  8801234567890\r\n")
            WebDriverWait(d, 5).until(lambda d: len(events(d)) >= 1)
            self.assertEqual(events(d)[0]["payload"], {"code": "8801234567890"})
            invoke(d, "set_scanner_config", {"enabled": False, "port": kiosk_end, "baudRate": 9600})
        finally:
            pair.terminate()
            pair.wait(5)
            shutil.rmtree(folder, ignore_errors=True)

    def test_the_bridge_is_there_again_after_a_reload(self):
        d = self.d
        # A reload keeps the router's path.
        d.execute_script("history.pushState(null, '', '/menu')")
        reload_page(d)
        self.assertEqual(d.current_url, "kiosk://app/menu")
        self.assertEqual(invoke(d, "remote_support_enabled"), ["ok", False])
        self.assertEqual(listen(d, "kiosk-e2e"), "ok")


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
