"""A kiosk host on a data folder of its own, its page holding the demo store's
device credential: the base of the host tests that drive the page's modules
through the automation hooks. The host can be started again on the same
folder, as after a restart."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_host import Driver, reload_page  # noqa: E402
from test_ordering_walk import credential  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


class CredentialedHost(unittest.TestCase):
    DATA_PREFIX = "kiosk-host-"
    SCRIPT_TIMEOUT = 60
    # A script that answers true once the page's hooks are in place.
    READY = "return !!window.__kioskAutomation"

    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix=cls.DATA_PREFIX)
        cls.credential = credential()
        cls.store_id = cls.credential["kiosk_store_id"]
        cls.start_host()
        cls.d.execute_script(
            "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);", cls.credential
        )
        cls.open_page()

    @classmethod
    def start_host(cls):
        cls.driver = Driver(cls.data_home)
        cls.d = cls.driver.session
        cls.d.set_script_timeout(cls.SCRIPT_TIMEOUT)

    @classmethod
    def open_page(cls, path="/"):
        reload_page(cls.d, path)
        WebDriverWait(cls.d, 15).until(lambda d: d.execute_script(cls.READY))

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        shutil.rmtree(cls.data_home, ignore_errors=True)
