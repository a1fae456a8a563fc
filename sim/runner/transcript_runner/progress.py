"""Progress on a terminal: one status line kept in place under what the run
prints, redrawn with a carriage return and erase-to-end-of-line and cut to
the terminal's width, and cleared for the summary that ends the run.

    tally = Tally(Progress(OUT), len(items))
    tally.running("burnin.t:41: a PLL ...")   # [0/400] 0 failed  burnin.t:41: ...
    tally.ended("failed", show_report)         # the report above the line
    tally.close()                              # the line cleared

Progress writes through OUT (output.py), a write at a time, and never
reads the terminal."""
import os
import unicodedata

# Back to the start of the line, and the line erased to its end.
CLEAR = "\r\x1b[K"


def wanted(fd):
    """Whether the descriptor FD is a terminal that takes the status line."""
    return os.isatty(fd) and os.environ.get("TERM", "") != "dumb"


def columns(fd):
    """The terminal's width, 80 when it cannot be found."""
    try:
        return os.get_terminal_size(fd).columns or 80
    except OSError:
        return 80


def cut(text, width):
    """TEXT cut to WIDTH columns, a wide character taking two."""
    used = 0
    for k, ch in enumerate(text):
        used += 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
        if used > width:
            return text[:k]
    return text


class Progress:
    """The status line on the terminal OUT writes to (descriptor FD)."""

    def __init__(self, out, fd=1):
        self.out, self.fd, self.line = out, fd, ""

    def show(self, text):
        """Draws TEXT as the status line, in place of the one before. It
        stops a column short of the edge, where a terminal would wrap."""
        self.line = cut(text, max(columns(self.fd) - 1, 1))
        self.out.write(CLEAR + self.line)

    def clear(self):
        """Erases the status line, so that what comes next is written in its place."""
        if self.line:
            self.out.write(CLEAR)
            self.line = ""


class Tally:
    """The status line of a run of TOTAL items: how many have ended, how many
    are of the KIND always shown (failed, and each other kind counted), and
    what runs now."""

    def __init__(self, progress, total, kind="failed"):
        self.progress, self.total, self.done = progress, total, 0
        self.kind, self.counts = kind, {kind: 0}
        self.now = ""

    def text(self):
        counted = ", ".join(f"{n} {kind}" for kind, n in self.counts.items()
                            if n or kind == self.kind)
        return f"[{self.done}/{self.total}] {counted}" + (f"  {self.now}" if self.now else "")

    def running(self, what):
        """Shows WHAT as the item that runs now."""
        self.now = what
        self.progress.show(self.text())

    def ended(self, kind=None, show=None, now=None):
        """Counts an item that ended, of KIND when it is one counted; SHOW()
        writes its report above the status line; NOW is what runs next."""
        self.done += 1
        if kind:
            self.counts[kind] = self.counts.get(kind, 0) + 1
        if now is not None:
            self.now = now
        if show:
            self.progress.clear()
            show()
        self.progress.show(self.text())

    def close(self):
        self.progress.clear()
