#!/usr/bin/env python3
"""Serial and USB printers for the browser tests, played by pseudo-terminals.

Usage: ptys.py ROOT NAME... (names as they appear under ROOT/dev, e.g. ttyUSB0 usb/lp0).
Links ROOT/dev/NAME to the far end of a pseudo-terminal, lays out the bits of ROOT/sys the
listing reads, and appends what each printer receives to ROOT/NAME.out (slashes as "-");
the line speed the port was last set to is kept in ROOT/NAME.speed. Prints "ready" once the
links are in place; runs until it is terminated.
"""
import os
import select
import sys
import termios
import tty

SPEEDS = {getattr(termios, "B" + str(b)): b for b in (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}


def main():
    root, names = sys.argv[1], sys.argv[2:]
    masters = {}
    for name in names:
        master, slave = os.openpty()
        tty.setraw(slave)
        link = os.path.join(root, "dev", name)
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(os.ttyname(slave), link)
        base = os.path.basename(name)
        if base.startswith("tty"):
            os.makedirs(os.path.join(root, "sys/class/tty", base), exist_ok=True)
        masters[master] = (name.replace("/", "-"), slave)
    print("ready", flush=True)
    while True:
        ready, _, _ = select.select(list(masters), [], [])
        for m in ready:
            out, slave = masters[m]
            try:
                data = os.read(m, 65536)
            except OSError:
                continue
            with open(os.path.join(root, out + ".out"), "ab") as f:
                f.write(data)
            speed = SPEEDS.get(termios.tcgetattr(slave)[5], 0)
            with open(os.path.join(root, out + ".speed"), "w") as f:
                f.write(str(speed))


if __name__ == "__main__":
    main()
