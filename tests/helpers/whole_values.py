"""How the tests look for a secret number (a staff PIN) in what the system wrote.

A PIN counts only as a whole value: no letter or digit beside it and not a part
of a decimal fraction. UUIDs are left out first: their groups are hex, and a
group that happens to be all digits can hold a four-digit PIN by chance."""

import re

UUID = re.compile(r"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")


def without_uuids(text):
    return UUID.sub(" ", text)


def whole_value(number):
    """A pattern that finds `number` only where it stands as a value of its own."""
    return re.compile(r"(?<![0-9A-Za-z])(?<![0-9]\.)%s(?![0-9A-Za-z])(?!\.[0-9])" % re.escape(number))
