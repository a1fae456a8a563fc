"""A case's standard output and error, split at the marks that its shell
writes after each command."""

# The output kept of one stream of one command; past it the case is ended.
OUTPUT_CAP = 4 << 20


class Streams:
    """A case shell's standard output and error, split at the marks it
    writes after each command: the output of each command, its status, and
    whether a stream went past OUTPUT_CAP."""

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
            if at < 0:
                keep = max(len(buf) - len(self.salt) + 1, 0)
                if not self.add(pieces, which, buf[:keep]):
                    return False
                del buf[:keep]
                return True
            end = buf.find(b"\n", at)
            if end < 0:
                if not self.add(pieces, which, buf[:at]):
                    return False
                del buf[:at]
                return True
            if not self.add(pieces, which, buf[:at]):
                return False
            words = buf[at + len(self.salt):end].split()
            del buf[:end + 1]
            if which == 1:
                self.status.append(int(words[1]) if len(words) > 1 else 0)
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
