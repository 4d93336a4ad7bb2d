#!/usr/bin/env python3
"""Shows what the virtual printer received as text.

ESC/POS commands are left out or named in brackets ([cut], [picture 13x102]),
text is decoded from EUC-KR (CP949). Reads the record file given, or standard input.
"""
import sys


def render(data):
    out = []
    i = 0
    n = len(data)
    text = bytearray()

    def flush_text():
        if text:
            out.append(text.decode("cp949", errors="replace"))
            text.clear()

    while i < n:
        b = data[i]
        if b == 0x1B and i + 1 < n:  # ESC
            op = data[i + 1]
            if op == 0x40:
                flush_text()
                out.append("[initialise]\n")
                i += 2
            else:
                i += 3
        elif b == 0x1D and i + 1 < n:  # GS
            op = data[i + 1]
            if op == 0x56:
                flush_text()
                out.append("[cut]\n\n")
                i += 3
            elif op == 0x76 and i + 7 < n:
                row = data[i + 4] | data[i + 5] << 8
                rows = data[i + 6] | data[i + 7] << 8
                flush_text()
                out.append("[picture %dx%d dots]" % (row * 8, rows))
                i += 8 + row * rows
            else:
                i += 3
        elif b == 0x10 and i + 2 < n and data[i + 1] == 0x04:  # DLE EOT n
            i += 3
        elif b == 0x0D:
            i += 1
        else:
            text.append(b)
            i += 1
    flush_text()
    return "".join(out)


def main():
    if len(sys.argv) > 1:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
    else:
        data = sys.stdin.buffer.read()
    sys.stdout.write(render(data))


if __name__ == "__main__":
    main()
