"""How the tests look for a secret number (a staff PIN) in what the system wrote.

A PIN counts only as a whole value: no letter or digit beside it and not a part
of a decimal fraction. Numbers that are known to be something else are left out
first (`without_other_numbers`): UUIDs, whose groups are hex and can be all
digits; the terminal's approval and transaction numbers, kept masked with their
last four digits shown ("[REDACTED:length=8:suffix=6030]"), random with every
sale; the process id of a GLib message ("(WebKitWebProcess:4539)"); and the
line and column of the script a console line names ("index-DybYxig6.js:64:9232").

A test that looks for its PIN where something else already wrote numbers (the
back end's write-ahead log holds hundreds of four-digit values before a kiosk
ever runs) picks one that is not among them."""

import re

_H = "[0-9a-fA-F]"
# A whole UUID, or the head or tail of one that a page boundary of a stored
# file cut in two (three of its groups at least, so a dashed card number or a
# PIN between dashes is kept).
UUID = re.compile(
    r"{h}{{8}}-{h}{{4}}-{h}{{4}}-{h}{{4}}-{h}{{12}}"
    r"|(?<![0-9a-fA-F-]){h}{{8}}-{h}{{4}}-{h}{{4}}(?:-{h}{{0,4}})?"
    r"|{h}{{0,4}}-{h}{{4}}-{h}{{12}}(?![0-9a-fA-F-])".format(h=_H)
)
OTHER_NUMBERS = re.compile(
    r"\[REDACTED:length=[0-9]+:suffix=[^\]]*\]"
    r"|(?<=\()[A-Za-z][\w.-]*:[0-9]+(?=\))"
    r"|(?<=\.js:)[0-9]+:[0-9]+"
)


def without_uuids(text):
    return UUID.sub(" ", text)


def without_other_numbers(text):
    return OTHER_NUMBERS.sub(" ", without_uuids(text))


# No letter or digit beside it, and not a part of a decimal fraction.
WHOLE = r"(?<![0-9A-Za-z])(?<![0-9]\.)%s(?![0-9A-Za-z])(?!\.[0-9])"


def whole_value(number):
    """A pattern that finds `number` only where it stands as a value of its own."""
    return re.compile(WHOLE % re.escape(number))


def whole_numbers(text, digits=4):
    """Every number of `digits` digits that stands as a whole value in `text`,
    outside the numbers known to be something else."""
    return set(re.findall(WHOLE % ("([0-9]{%d})" % digits), without_other_numbers(text)))


def plain_number(pin):
    """Round hundreds (amounts in won, delays in milliseconds) and years turn up
    in what the kiosk keeps; a PIN like them would be found there by chance."""
    return pin.endswith("00") or pin[:2] in ("19", "20")
