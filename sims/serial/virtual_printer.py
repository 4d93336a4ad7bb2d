#!/usr/bin/env python3
"""A virtual ESC/POS receipt printer on a pseudo-terminal.

The kiosk opens the port named by --link. Every byte it sends is appended to
--record. The status request DLE EOT 1 is answered with one status byte, but
only while the kiosk has set the line to --baud (a real printer at another
speed would only see noise), so that auto-detection over speeds can be tried.

The port is a kernel pseudo-terminal pair held by this program rather than a
socat pair: only the holder of the master side can see which speed the kiosk
set on its side of the line.

A pseudo-terminal takes bytes as fast as they are written. With --line-log it
also keeps the time a real 9600-baud line would need (ten bit times a byte,
8N1): for every read it appends "received_ns bytes done_ns", where done_ns is
when the last of those bytes would have arrived over the line (wall clock, ns).
"""
import argparse
import os
import select
import signal
import sys
import termios
import time
import tty

STATUS_REQUEST = b"\x10\x04\x01"
ONLINE = b"\x12"  # fixed bits set, no error, paper present


def speed_constant(baud):
    name = "B%d" % baud
    if not hasattr(termios, name):
        sys.exit("unsupported baud rate %d" % baud)
    return getattr(termios, name)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--link", required=True, help="path of the port the kiosk opens")
    p.add_argument("--record", required=True, help="file that receives every byte")
    p.add_argument("--baud", type=int, default=9600, help="the only speed at which it answers")
    p.add_argument("--silent", action="store_true", help="never answer the status request")
    p.add_argument("--line-log", help="file that receives the line time of every read")
    args = p.parse_args()

    wanted = speed_constant(args.baud)
    master, slave = os.openpty()
    tty.setraw(slave)
    slave_name = os.ttyname(slave)
    # The slave stays open here too, so that the kiosk closing its side does
    # not hang up the line between two printouts.
    tmp = args.link + ".tmp"
    try:
        os.unlink(tmp)
    except FileNotFoundError:
        pass
    os.symlink(slave_name, tmp)
    os.replace(tmp, args.link)

    def stop(*_):
        try:
            os.unlink(args.link)
        except FileNotFoundError:
            pass
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    tail = b""
    byte_ns = 10 * 1_000_000_000 / args.baud
    line_free = 0  # when the modelled line has sent everything so far
    timing = open(args.line_log, "a", buffering=1) if args.line_log else None
    with open(args.record, "ab", buffering=0) as record:
        while True:
            ready, _, _ = select.select([master], [], [], 1.0)
            if not ready:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:
                continue
            if not data:
                continue
            record.write(data)
            if timing:
                now = time.time_ns()
                line_free = max(now, line_free) + len(data) * byte_ns
                timing.write("%d %d %d\n" % (now, len(data), line_free))
            window = tail + data
            count = window.count(STATUS_REQUEST)
            tail = window[-(len(STATUS_REQUEST) - 1):]
            if count and not args.silent:
                # On Linux the master reports the termios of the slave side.
                if termios.tcgetattr(master)[5] == wanted:
                    os.write(master, ONLINE * count)


if __name__ == "__main__":
    main()
