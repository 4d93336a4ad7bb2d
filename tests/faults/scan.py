"""A scan of every file the kiosk wrote under a data folder (its journals and
logs, the page's storage under webview/) for full card numbers and for the
run's staff PINs.

A card number is a run of 13 to 19 digits, single blanks or dashes allowed
between them, that passes the Luhn check. Runs starting with 0 or 1 are left
out: no card the terminal takes starts so, while clock readings in milli- and
nanoseconds do. Sealed journal lines are hex: their long hex values are left
out here (the harness decodes the journals through kiosk-commands and scans
what they hold as part of the history). Files are read as bytes, as Latin-1
and as UTF-16 (the page's storage keeps its texts so), so no encoding hides a
number. UUIDs are left out too: their groups are hex, and groups that happen
to be all digits can read as a dashed card number or hold a PIN by chance. A
PIN matches only as a whole value, outside the numbers known to be something
else (tests/helpers/whole_values.py says which).

python3 scan.py DATA_HOME [PIN ...] prints the hits and exits 1 when there are any."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../helpers"))
from whole_values import whole_value, without_other_numbers, without_uuids  # noqa: E402

CARD_RUN = re.compile(r"(?<![0-9])[2-9](?:[ -]?[0-9]){12,18}(?![0-9])")
SEALED_HEX = re.compile(r"[0-9a-fA-F]{48,}")


def luhn(digits):
    total = 0
    for i, ch in enumerate(reversed(digits)):
        d = int(ch)
        if i % 2:
            d = d * 2 - 9 if d > 4 else d * 2
        total += d
    return total % 10 == 0


def texts_of(data):
    yield data.decode("latin-1")
    for start in (0, 1):
        chunk = data[start:]
        yield chunk[: len(chunk) // 2 * 2].decode("utf-16-le", errors="replace")


def card_numbers(text):
    text = SEALED_HEX.sub(" ", text)
    for m in CARD_RUN.finditer(text):
        digits = re.sub(r"[ -]", "", m.group(0))
        if 13 <= len(digits) <= 19 and luhn(digits):
            yield m.group(0)


def scan_text(where, text, pins):
    hits = []
    text = without_uuids(text)
    for number in card_numbers(text):
        hits.append("%s: card number %r" % (where, number))
    text = without_other_numbers(text)
    for pin in pins:
        if whole_value(pin).search(text):
            hits.append("%s: staff PIN %s" % (where, pin))
    return hits


def scan(data_home, pins):
    hits = []
    for folder, _, files in os.walk(data_home):
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            where = os.path.relpath(path, data_home)
            found = set()
            for text in texts_of(data):
                found.update(scan_text(where, text, pins))
            hits.extend(sorted(found))
    return hits


def main():
    hits = scan(sys.argv[1], sys.argv[2:])
    for h in hits:
        print(h)
    sys.exit(1 if hits else 0)


if __name__ == "__main__":
    main()
