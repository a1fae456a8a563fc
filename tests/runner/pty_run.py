#!/usr/bin/python3
"""Runs COMMAND... with its standard output on a pseudo-terminal COLUMNS
wide (its standard error stays this one's), and prints what it wrote there
with the terminal's controls made visible: a carriage return as <CR>,
erase-to-end-of-line as <EL>, each line as the terminal's newline (CR LF)
ends it. Then its status as [N]. A run that takes more than BOUND seconds
is ended (SIGKILL) and said so, status 124.

    pty_run.py COLUMNS BOUND COMMAND...
"""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import termios
import time


def run(columns, bound, argv):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen(argv, stdout=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    got, end = bytearray(), time.monotonic() + bound
    while True:
        left = end - time.monotonic()
        if left <= 0:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            print(f"pty_run.py: ended after {bound} s", file=sys.stderr)
            return got, 124
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: every writer of the terminal has gone
            chunk = b""
        if not chunk:
            break
        got += chunk
    os.close(master)
    return got, proc.wait()


def main():
    columns, bound, argv = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
    got, status = run(columns, bound, argv)
    text = got.decode("utf-8", "replace").replace("\r\n", "\n")
    sys.stdout.write(text.replace("\r", "<CR>").replace("\x1b[K", "<EL>"))
    print(f"[{status}]")
    return 0


sys.exit(main())
