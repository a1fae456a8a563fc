"""How the runner shows what it was given, and the errors it raises."""

PROG = "bladesim test"


class FileError(Exception):
    """A case file, or something it names, that cannot be read or parsed."""


class WriteError(Exception):
    """Standard output cannot be written."""


class Interrupted(BaseException):
    """A signal that ends the run: SIGTERM, SIGHUP, SIGQUIT or SIGINT."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


class WorkerEnded(Exception):
    """A worker that ended before it answered: the case it was running
    (INDEX) and its status."""

    def __init__(self, index, status):
        super().__init__(index, status)
        self.index, self.status = index, status

    def how(self):
        """How the worker ended, as a report says it."""
        if self.status < 0:
            import signal
            try:
                name = signal.Signals(-self.status).name
            except ValueError:
                name = f"signal {-self.status}"
            return f"was killed by {name}"
        return f"ended with status {self.status}"


def shown(text):
    """TEXT as a report quotes it: control characters and DEL, and bytes that
    are not UTF-8, escaped (\\x1b), so that no input reaches the terminal raw."""
    out = []
    for c in text:
        o = ord(c)
        if o < 0x20 or 0x7f <= o < 0xa0:
            out.append(f"\\x{o:02x}")
        elif 0xdc80 <= o <= 0xdcff:  # a byte that was not UTF-8 (surrogateescape)
            out.append(f"\\x{o - 0xdc00:02x}")
        else:
            out.append(c)
    return "".join(out)


def suggest(word, choices):
    """" (did you mean X?)" for the choice nearest WORD, or ""."""
    import difflib  # on an error only
    near = difflib.get_close_matches(word, choices, n=1, cutoff=0.75)
    return f" (did you mean {near[0]}?)" if near else ""
