"""The kiosk started as a user starts it: no driver, no navigation. A first run
connects to the demo store with a connection code typed on the screen's keypad
(driven, but it never navigates); every later start of the plain binary on that
data folder must show the idle screen within a few seconds, found by the
screen's pixels, with the local back end running and with it stopped. Run by
tests/layers/54-host-plain-start.sh, which gives it a back end of its own on
free ports, reached through KIOSK_BACKEND_URL."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../helpers"))
from driver import APP, KIOSK, Driver, type_connection_code  # noqa: E402
from xscreen import XScreen  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ROOT = os.environ["KIOSK_ROOT"]
BACKEND_DIR = os.environ["KIOSK_BACKEND_DIR"]
# What "within a few seconds" allows on a busy test machine.
IDLE_WITHIN = 10

# Where the idle screen is unmistakable, read from the page of the driven run:
# the chosen language's solid button, and the light disc of the order button
# above and below its words (the disc is 92 % white over a changing slide).
SIGNATURE_SCRIPT = """
const screen = document.querySelector('[data-testid="idle-screen"]');
if (!screen) return null;
const lang = screen.querySelector('button[aria-pressed="true"]');
const cta = screen.querySelector('button.idle-cta');
if (!lang || !cta) return null;
const l = lang.getBoundingClientRect(), c = cta.getBoundingClientRect();
const rgb = getComputedStyle(lang).backgroundColor.match(/\\d+/g).slice(0, 3).map(Number);
const ly = Math.round(l.top + l.height / 2), cx = Math.round(c.left + c.width / 2);
return {
  solid: [[Math.round(l.left + 6), ly], [Math.round(l.right - 6), ly]], color: rgb,
  light: [[cx, Math.round(c.top + 25)], [cx, Math.round(c.bottom - 25)]],
};
"""


def shows_idle(screen, signature):
    """Whether the screen (or a grab of it) shows the idle screen."""
    for x, y in signature["solid"]:
        if any(abs(a - b) > 6 for a, b in zip(screen.pixel(x, y), signature["color"])):
            return False
    return all(min(screen.pixel(x, y)) >= 228 for x, y in signature["light"])


def wait_for_idle(screen, signature, limit=IDLE_WITHIN):
    """Seconds until two readings in a row show the idle screen, or None."""
    start = time.monotonic()
    seen = 0
    while time.monotonic() - start < limit:
        seen = seen + 1 if shows_idle(screen, signature) else 0
        if seen == 2:
            return time.monotonic() - start
        time.sleep(0.1)
    return None


class PlainStartTest(unittest.TestCase):
    def setUp(self):
        self.data_home = tempfile.mkdtemp(prefix="kiosk-plain-")
        self.screen = XScreen()
        self.logs = []

    def tearDown(self):
        self.screen.close()
        for log in self.logs:
            log.close()
        shutil.rmtree(self.data_home, ignore_errors=True)

    def connect_on_screen(self):
        """The first run: the connection code typed on the keypad. Returns where
        the idle screen it reaches is recognised, and a grab of the connection
        screen with the code typed."""
        driver = Driver(self.data_home)
        d = driver.session
        try:
            self.assertEqual(d.current_url, APP)
            type_connection_code(d)
            self.assertIn("매장 연결", d.execute_script("return document.body.innerText"))
            time.sleep(0.3)  # the last key's frame
            before = self.screen.grab(0, 0, 1080, 1920)
            d.find_element(By.XPATH, '//button[normalize-space()="연결"]').click()
            signature = WebDriverWait(d, 20).until(lambda d: d.execute_script(SIGNATURE_SCRIPT))
            self.assertEqual(d.current_url, APP)
            self.assertIsNotNone(wait_for_idle(self.screen, signature), "the driven run's idle screen")
            return signature, before
        finally:
            driver.close()

    def start_plainly(self):
        log = open(os.path.join(self.data_home, "kiosk-%d.log" % len(self.logs)), "w")
        self.logs.append(log)
        env = dict(os.environ, XDG_DATA_HOME=self.data_home)
        env.pop("KIOSK_UPDATE_TOKEN", None)
        # Under --automation only so that it talks to this test's back end
        # (KIOSK_BACKEND_URL) rather than the address its page was built for;
        # no WebDriver session drives it.
        return subprocess.Popen([KIOSK, "--automation"], env=env, stdout=log, stderr=subprocess.STDOUT)

    def close_window(self, kiosk):
        self.assertGreater(self.screen.ask_to_close(kiosk.pid), 0, "the kiosk has no window")
        self.assertEqual(kiosk.wait(15), 0)

    def test_a_connected_kiosk_opens_on_the_idle_screen_at_every_start(self):
        signature, connection_screen = self.connect_on_screen()
        # The signature tells the idle screen from the screen before it.
        self.assertFalse(shows_idle(connection_screen, signature))

        for backend in ("running", "stopped"):
            if backend == "stopped":
                subprocess.run([ROOT + "/backend/cluster.sh", "stop", BACKEND_DIR], check=True, capture_output=True)
            kiosk = self.start_plainly()
            try:
                took = wait_for_idle(self.screen, signature)
                self.assertIsNotNone(took, "no idle screen within %d s, back end %s" % (IDLE_WITHIN, backend))
                print("idle screen after %.1f s, back end %s" % (took, backend), file=sys.stderr)
                self.close_window(kiosk)
            finally:
                if kiosk.poll() is None:
                    kiosk.kill()
                    kiosk.wait(10)
            # The window is gone with the program: nothing idle is left on the screen.
            self.assertFalse(shows_idle(self.screen, signature))


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
