"""The virtual receipt printer (sims/serial/virtual_printer.py) for host tests:
started on a pseudo-terminal in a test's folder, stopped and started again on
the same path, and read back printout by printout."""

import difflib
import os
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))
sys.path.insert(0, os.path.join(ROOT, "sims/serial"))
from show_printout import render  # noqa: E402

CUT = b"\x1d\x56\x01"
# The host's printer check (DLE EOT 1), sent when the page starts: it may reach
# the printer just after a test took its place in the record, but belongs to no printout.
STATUS_REQUEST = b"\x10\x04\x01"
GOLDEN_DIR = os.path.join(os.path.dirname(__file__), "golden")


class VirtualPrinter:
    def __init__(self, folder, baud=9600, line_log=False):
        self.port = os.path.join(folder, "printer")
        self.record = os.path.join(folder, "printer.bin")
        self.line_log = os.path.join(folder, "printer-line.log") if line_log else None
        self.baud = baud
        self.proc = None
        open(self.record, "ab").close()

    def start(self):
        args = [sys.executable, os.path.join(ROOT, "sims/serial/virtual_printer.py"),
                "--link", self.port, "--record", self.record, "--baud", str(self.baud)]
        if self.line_log:
            args += ["--line-log", self.line_log]
        self.proc = subprocess.Popen(args)
        deadline = time.time() + 5
        while not os.path.exists(self.port):
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the virtual printer did not start")
            time.sleep(0.02)

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(5)
            self.proc = None

    def write_kiosk_config(self, data_home):
        """Points a kiosk whose XDG_DATA_HOME is data_home at this printer."""
        folder = os.path.join(data_home, "com.pernavik.kiosk")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "printer_config.json"), "w") as f:
            f.write('{\n  "baud_rate": %d,\n  "port": "%s"\n}' % (self.baud, self.port))

    def size(self):
        return os.path.getsize(self.record)

    def wait_printout(self, since, timeout=20, quiet=0.3):
        """The bytes after `since` once they end with the paper cut and nothing more comes."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            with open(self.record, "rb") as f:
                f.seek(since)
                data = f.read()
            if data.endswith(CUT) and data == last:
                return data
            last = data
            time.sleep(quiet)
        raise AssertionError("no complete printout within %ss; got %r" % (timeout, render(last or b"")))


def expect_golden(test, name, data):
    """Compares a printout with tests/e2e/host/golden/<name>; KIOSK_UPDATE_GOLDEN=1 rewrites it."""
    while data.startswith(STATUS_REQUEST):
        data = data[len(STATUS_REQUEST):]
    path = os.path.join(GOLDEN_DIR, name)
    if os.environ.get("KIOSK_UPDATE_GOLDEN"):
        os.makedirs(GOLDEN_DIR, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return
    with open(path, "rb") as f:
        want = f.read()
    if want != data:
        diff = "\n".join(difflib.unified_diff(render(want).splitlines(), render(data).splitlines(),
                                              "golden/" + name, "received", lineterm=""))
        test.fail("%s differs from the golden file (%d bytes against %d)\n%s" % (name, len(data), len(want), diff))


def start_printer(data_home, clock):
    """A virtual printer in `data_home`, which a kiosk started on that folder
    prints to, with the printout clock of kiosks started from now on fixed at
    `clock`."""
    printer = VirtualPrinter(data_home)
    printer.start()
    printer.write_kiosk_config(data_home)
    os.environ["KIOSK_PRINT_CLOCK"] = clock
    return printer
