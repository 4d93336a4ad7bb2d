"""The update screen inside the real kiosk host, built with a test manifest
address and a test key: a package signed by another key is refused and the
kiosk keeps running with the failure stored; a newer package signed by the
configured key is downloaded behind the progress overlay, verified and started,
and the kiosk ends for it. Run by tests/layers/58-host-update.sh, which builds
that host (KIOSK_BUILD_DIR) and passes its folder of keys (KIOSK_UPDATE_TEST_DIR)
and the manifest's port (KIOSK_UPDATE_PORT)."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from driver import Driver, page_loaded, wait_for  # noqa: E402

from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ROOT = os.environ["KIOSK_ROOT"]
KEYS = os.environ["KIOSK_UPDATE_TEST_DIR"]
PORT = int(os.environ["KIOSK_UPDATE_PORT"])
BASE = "https://127.0.0.1:%d" % PORT


class UpdateScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kiosk-update-")
        cls.www = os.path.join(cls.work, "www")
        os.makedirs(cls.www)
        subprocess.check_call(["bash", os.path.join(ROOT, "src/updater/make_test_pki.sh"), cls.work])
        cls.marker = os.path.join(cls.work, "installed")
        cls.log = os.path.join(cls.work, "requests.log")
        out = open(os.path.join(cls.work, "port"), "w")
        cls.server = subprocess.Popen(
            [
                sys.executable, os.path.join(ROOT, "src/updater/update_test_server.py"),
                "--root", cls.www, "--cert", os.path.join(cls.work, "server.pem"),
                "--key", os.path.join(cls.work, "server.key"), "--log", cls.log, "--port", str(PORT),
            ],
            stdout=out,
        )
        out.close()
        wait_for("the update server", lambda: cls.read(os.path.join(cls.work, "port")).strip(), 10)
        os.environ["KIOSK_UPDATE_CA_FILE"] = os.path.join(cls.work, "ca.pem")
        cls.data_home = os.path.join(cls.work, "home")
        os.makedirs(cls.data_home)

    @staticmethod
    def read(path):
        with open(path) as f:
            return f.read()

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(10)
        shutil.rmtree(cls.work, ignore_errors=True)

    def publish(self, version, key, package_name):
        """A package that leaves a mark when it runs, signed with `key`, and the manifest offering it."""
        package = os.path.join(self.www, package_name)
        with open(package, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' %s > '%s'\n# %s\n" % (version, self.marker, "x" * 4000))
        sig = package + ".minisig"
        subprocess.check_call(
            ["minisign", "-S", "-s", os.path.join(KEYS, key + ".key"), "-m", package, "-x", sig],
            stdout=subprocess.DEVNULL,
        )
        with open(sig, "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        manifest = {
            "version": version,
            "notes": "테스트 릴리스",
            "pub_date": "2026-12-20T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": "%s/%s" % (BASE, package_name), "signature": signature}},
        }
        with open(os.path.join(self.www, "latest.json"), "w") as f:
            json.dump(manifest, f)

    def requested(self, path):
        if not os.path.exists(self.log):
            return False
        with open(self.log) as f:
            return any(json.loads(line)["path"] == path for line in f)

    def test_1_a_package_signed_by_another_key_is_refused(self):
        self.publish("9.9.9", "other", "kiosk-9.9.9.sh")
        driver = Driver(self.data_home)
        try:
            d = driver.session
            # The host opens its start page itself, and its updater starts there: a
            # second load would race the first page's download and the restart.
            WebDriverWait(d, 30, ignored_exceptions=[WebDriverException]).until(page_loaded)
            failure = WebDriverWait(d, 30).until(
                lambda d: d.execute_script("return localStorage.getItem('kiosk_update_last_fail')")
            )
            failure = json.loads(failure)
            self.assertEqual(failure["version"], "9.9.9")
            self.assertIn("key", failure["message"])
            self.assertTrue(self.requested("/kiosk-9.9.9.sh"))
            self.assertFalse(os.path.exists(self.marker))
            # The kiosk runs on, without the overlay.
            self.assertEqual(d.execute_script("return document.readyState"), "complete")
            self.assertIsNone(d.execute_script("return document.querySelector('[role=alertdialog]')"))
        finally:
            driver.close()

    def test_2_a_newer_package_of_the_configured_key_is_downloaded_verified_and_started(self):
        self.publish("9.9.10", "good", "slow-kiosk-9.9.10.sh")
        driver = Driver(self.data_home)
        try:
            d = driver.session
            # The host opens its start page itself, and its updater starts there: a
            # second load would race the first page's download and the restart.
            WebDriverWait(d, 30, ignored_exceptions=[WebDriverException]).until(page_loaded)
            overlay = WebDriverWait(d, 30).until(
                lambda d: d.execute_script(
                    "const o = document.querySelector('[role=alertdialog]'); return o ? o.textContent : null"
                )
            )
            self.assertIn("업데이트 설치 중", overlay)
            self.assertIn("v9.9.10", overlay)
            wait_for("the package to run", lambda: os.path.exists(self.marker), 60)
            with open(self.marker) as f:
                self.assertEqual(f.read().strip(), "9.9.10")
        finally:
            try:
                driver.close()
            except Exception:
                # The kiosk ended for the installer; the driver may have lost it already.
                pass


if __name__ == "__main__":
    unittest.main(verbosity=2)
