"""Expected lines as written: literals, "@" lines with escapes, and the
patterns of " (re)" and " (glob)" lines."""
import re

from transcript_runner.model import Expect
from transcript_runner.text import FileError, shown

ESCAPES = {"t": b"\t", "n": b"\n", "\\": b"\\"}


def unescape(text, where):
    """An "@" line: \\t \\n \\\\ \\xHH, and \\c at its end for no newline:
    (bytes, whether a newline follows)."""
    raw = text.encode("utf-8", "surrogateescape")
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i:i + 1] != b"\\":
            out += raw[i:i + 1]
            i += 1
            continue
        e = raw[i + 1:i + 2].decode("latin-1")
        if e in ESCAPES:
            out += ESCAPES[e]
            i += 2
        elif e == "x" and re.fullmatch(rb"[0-9a-fA-F]{2}", raw[i + 2:i + 4]):
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        elif e == "c" and i + 2 == len(raw):
            return bytes(out), False
        else:
            raise FileError(f"{where}: unknown escape in an @ line: \\{shown(e)} "
                            "(known: \\t \\n \\\\ \\xHH, and \\c at the end)")
    return bytes(out), True


class Glob:
    """A glob line's pattern: * any text, ? one byte, \\* \\? \\\\ the
    characters themselves. It matches in time linear in the line: the
    parts between the stars are found in turn, each as far left as it can
    be, and no part is ever tried again further on."""

    def __init__(self, text):
        self.parts = [[]]         # the parts between stars: bytes, None for ?
        i = 0
        while i < len(text):
            c = text[i:i + 1]
            if c == b"\\" and text[i + 1:i + 2] in (b"*", b"?", b"\\"):
                c, i = text[i + 1:i + 2], i + 1
                self.parts[-1].append(c[0])
            elif c == b"*":
                self.parts.append([])
            else:
                self.parts[-1].append(None if c == b"?" else c[0])
            i += 1
        # Each part as a pattern of literals and single bytes, which a
        # search tries at each place once, never backtracking.
        self.res = [re.compile(b"".join(b"." if b is None else re.escape(bytes([b]))
                                        for b in part), re.S) for part in self.parts]

    def fullmatch(self, line):
        """True when LINE (bytes, no newline) matches, else None."""
        first, last = self.res[0], self.res[-1]
        if len(self.parts) == 1:
            return first.fullmatch(line) and True
        head, tail = len(self.parts[0]), len(self.parts[-1])
        if head + tail > len(line) or not first.match(line, 0, head) or \
                not last.fullmatch(line, len(line) - tail):
            return None
        at, end = head, len(line) - tail
        for part in self.res[1:-1]:
            found = part.search(line, at, end)
            if not found:
                return None
            at = found.end()
        return True


def compiled(pattern, flags=0):
    """PATTERN compiled (a str or bytes regular expression), or ValueError
    with why not: besides its syntax, Python refuses counts it cannot hold
    (OverflowError) and groups nested deeper than it parses (RecursionError)."""
    try:
        return re.compile(pattern, flags)
    except (re.error, OverflowError, ValueError) as e:
        raise ValueError(str(e)) from None
    except RecursionError:
        raise ValueError("groups nested too deeply") from None


def expect_line(text, where):
    """An output or standard-error line as written: a literal, or a pattern
    when it ends in " (re)" or " (glob)"."""
    data = text.encode("utf-8", "surrogateescape")
    if data.endswith(b" (re)"):
        try:
            return Expect("re", data, True, text, compiled(data[:-5], re.S))
        except ValueError as e:
            raise FileError(f"{where}: a bad regular expression: {e}") from None
    if data.endswith(b" (glob)"):
        return Expect("glob", data, True, text, Glob(data[:-7]))
    return Expect("lit", data, True, text)


def escaped_line(text, where):
    """An "@" line (TEXT after the "@") as the literal it stands for."""
    data, newline = unescape(text, where)
    return Expect("lit", data, newline, "@" + text)
