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


def glob_pattern(text):
    """A glob line as a regular expression: * any text, ? one character,
    \\* \\? \\\\ the characters themselves."""
    out, i = [], 0
    while i < len(text):
        c = text[i:i + 1]
        if c == b"\\" and text[i + 1:i + 2] in (b"*", b"?", b"\\"):
            out.append(re.escape(text[i + 1:i + 2]))
            i += 2
            continue
        out.append(b".*" if c == b"*" else b"." if c == b"?" else re.escape(c))
        i += 1
    return re.compile(b"".join(out), re.S)


def expect_line(text, where):
    """An output or standard-error line as written: a literal, or a pattern
    when it ends in " (re)" or " (glob)"."""
    data = text.encode("utf-8", "surrogateescape")
    if data.endswith(b" (re)"):
        try:
            return Expect("re", data, True, text, re.compile(data[:-5], re.S))
        except re.error as e:
            raise FileError(f"{where}: a bad regular expression: {e}") from None
    if data.endswith(b" (glob)"):
        return Expect("glob", data, True, text, glob_pattern(data[:-7]))
    return Expect("lit", data, True, text)


def escaped_line(text, where):
    """An "@" line (TEXT after the "@") as the literal it stands for."""
    data, newline = unescape(text, where)
    return Expect("lit", data, newline, "@" + text)
