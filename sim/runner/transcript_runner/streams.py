"""A case's standard output and error, split at the marks that its shell
writes after each command."""
import re

# The output kept of one stream of one command; past it the case is ended.
OUTPUT_CAP = 4 << 20

# What follows the run's token in a mark: "o N STATUS" on standard output,
# "e N" on standard error, N the number of the command it ends.
MARK = re.compile(rb" ([oe]) ([0-9]{1,9})(?: ([0-9]{1,3}))?\n")
# The longest a mark runs past its token.
MARK_TAIL = 18


class Streams:
    """A case shell's standard output and error, split at the marks it
    writes after each command: the output of each command, its status, and
    whether a stream went past OUTPUT_CAP. The token SALT begins each mark;
    a token not followed by a whole mark is output like any other."""

    def __init__(self, salt):
        self.salt = salt
        self.out, self.err = [bytearray()], [bytearray()]
        self.status = []
        self.pending = {1: bytearray(), 2: bytearray()}
        self.cut = None           # (step, "standard output" or "standard error")

    def feed(self, which, chunk):
        """Takes CHUNK of stream WHICH (1 or 2); False once past the cap."""
        buf = self.pending[which]
        buf += chunk
        pieces = self.out if which == 1 else self.err
        while True:
            at = buf.find(self.salt)
            if at < 0:  # all but what may be the beginning of a token
                return self.emit(pieces, which, max(len(buf) - len(self.salt) + 1, 0))
            tail = at + len(self.salt)
            mark = MARK.match(buf, tail)
            if mark:
                end, fields = mark.end(), mark.groups()  # before BUF changes
                if not self.emit(pieces, which, at):
                    return False
                del buf[:end - at]
                self.take(pieces, *fields)
            elif buf.find(b"\n", tail, tail + MARK_TAIL) < 0 and len(buf) < tail + MARK_TAIL:
                return self.emit(pieces, which, at)  # the rest of the mark is to come
            elif not self.emit(pieces, which, tail):  # not a mark: the token is output
                return False

    def emit(self, pieces, which, n):
        """Moves the first N bytes pending of stream WHICH to its output."""
        buf = self.pending[which]
        ok = self.add(pieces, which, buf[:n])
        del buf[:n]
        return ok

    def take(self, pieces, kind, number, status):
        """A mark of the stream of PIECES: the output after it is
        the next command's. A second mark of one command on one stream
        (both of its marks, where standard error is joined to standard
        output) ends nothing."""
        n = int(number)
        if kind == b"o" and status is not None and n == len(self.status):
            self.status.append(int(status))
        while len(pieces) < n + 2:
            pieces.append(bytearray())

    def add(self, pieces, which, data):
        piece = pieces[-1]
        room = OUTPUT_CAP - len(piece)
        if len(data) > room:
            piece += data[:room]
            self.cut = (len(pieces) - 1, "standard output" if which == 1 else "standard error")
            return False
        piece += data
        return True

    def finish(self):
        """The rest of what was read, once both streams are at their end."""
        for which in (1, 2):
            pieces = self.out if which == 1 else self.err
            if self.cut is None:
                self.add(pieces, which, self.pending[which])
