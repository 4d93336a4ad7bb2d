"""How the tests look for a secret number (a staff PIN) in what the system wrote.

A PIN counts only as a whole value: no letter or digit beside it and not a part
of a decimal fraction. UUIDs are left out first: their groups are hex, and a
group that happens to be all digits can hold a four-digit PIN by chance.

A test that looks for its PIN where something else already wrote numbers (the
back end's write-ahead log holds hundreds of four-digit values before a kiosk
ever runs) picks one that is not among them."""

import re

UUID = re.compile(r"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")


def without_uuids(text):
    return UUID.sub(" ", text)


def whole_value(number):
    """A pattern that finds `number` only where it stands as a value of its own."""
    return re.compile(r"(?<![0-9A-Za-z])(?<![0-9]\.)%s(?![0-9A-Za-z])(?!\.[0-9])" % re.escape(number))


def whole_numbers(text, digits=4):
    """Every number of `digits` digits that stands as a whole value in `text`."""
    pattern = r"(?<![0-9A-Za-z])(?<![0-9]\.)([0-9]{%d})(?![0-9A-Za-z])(?!\.[0-9])" % digits
    return set(re.findall(pattern, without_uuids(text)))


def plain_number(pin):
    """Round hundreds (amounts in won, delays in milliseconds) and years turn up
    in what the kiosk keeps; a PIN like them would be found there by chance."""
    return pin.endswith("00") or pin[:2] in ("19", "20")
