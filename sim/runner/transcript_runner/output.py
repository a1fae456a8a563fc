"""Standard output, written through and checked; the diagnostics written
to standard error; and the run's messages on standard error, kept for the
report of a run that cannot be made."""
import os

from transcript_runner.text import WriteError


class Output:
    """Standard output, written through and checked: a failed write ends
    the run with one line (WriteError). A reader that went away (a pipe to
    head) ends only the report: the run goes on to its JUnit report, its
    updates and its status, as with the report sent to /dev/null. On
    another descriptor FD (standard error) a failed write ends only what
    is written there."""

    gone = False

    def __init__(self, fd=1):
        self.fd = fd

    def write(self, text):
        data = text.encode("utf-8", "surrogateescape")
        try:
            while data and not self.gone:
                data = data[os.write(self.fd, data):]
        except BrokenPipeError:
            self.gone = True
        except OSError as e:
            if self.fd != 1:
                self.gone = True
                return
            raise WriteError(e.strerror) from None


OUT = Output()
ERR = Output(2)


class Kept:
    """A stream (sys.stderr) that keeps what is written through it: the
    run's messages, for the report of a run that cannot be made."""

    def __init__(self, stream):
        self.stream, self.parts = stream, []

    def write(self, text):
        self.parts.append(text)
        return self.stream.write(text)

    def __getattr__(self, name):
        return getattr(self.stream, name)

    def text(self):
        return "".join(self.parts)
