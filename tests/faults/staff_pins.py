"""The staff PINs of a run: four random digits each, none of them a whole value
anywhere in the demo seed, the simulators of the run's peers or the harness's own
scripts (ports, answer codes, the card numbers the agent is made to leak), nor a
round hundred or a year (so that a PIN the scan finds can only have come from
the kiosk) and no two alike. Prints them as shell assignments of the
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
HERE = os.path.dirname(os.path.abspath(__file__))
SEED = os.path.join(HERE, "../../backend/db/seed")
WRITERS = [os.path.join(HERE, "../../sims", peer) for peer in ("card-agent", "pos-bus")] + [HERE]


def numbers_in(folder):
    found = set()
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                found.update(re.findall(r"(?<![0-9])[0-9]{4}(?![0-9])", f.read()))
    return found


def seed_values():
    return numbers_in(SEED)


def taken_values():
    found = seed_values()
    for folder in WRITERS:
        found |= numbers_in(folder)
    return found


def pick(taken):
    while True:
        pin = "%04d" % secrets.randbelow(10**4)
        if pin not in taken and not plain_number(pin):
            taken.add(pin)
            return pin


def main():
    taken = taken_values()
    for role in ROLES:
        print("export KIOSK_DEMO_PIN_%s=%s" % (role, pick(taken)))


if __name__ == "__main__":
    main()
