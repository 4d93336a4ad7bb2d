"""The staff PINs of a run: four random digits each, none of them a whole value
anywhere in the demo seed nor a round hundred or a year (so that a PIN the scan
finds can only have come from the kiosk) and no two alike. Prints them as shell assignments of the
seed's settings, which the back end's start takes over the file's:
    eval "$(python3 tests/faults/staff_pins.py)"
"""

import os
import re
import secrets
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../helpers"))
from whole_values import plain_number  # noqa: E402

ROLES = ("OWNER", "MANAGER", "STAFF")
SEED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../backend/db/seed")


def seed_values():
    found = set()
    for name in os.listdir(SEED):
        with open(os.path.join(SEED, name), encoding="utf-8", errors="replace") as f:
            found.update(re.findall(r"(?<![0-9])[0-9]{4}(?![0-9])", f.read()))
    return found


def pick(taken):
    while True:
        pin = "%04d" % secrets.randbelow(10**4)
        if pin not in taken and not plain_number(pin):
            taken.add(pin)
            return pin


def main():
    taken = seed_values()
    for role in ROLES:
        print("export KIOSK_DEMO_PIN_%s=%s" % (role, pick(taken)))


if __name__ == "__main__":
    main()
