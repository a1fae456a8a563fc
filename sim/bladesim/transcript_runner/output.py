"""Standard output, written through and checked."""
import os

from transcript_runner.text import WriteError


class Output:
    """Standard output, written through and checked: a failed write ends
    the run with one line (WriteError). A reader that went away (a pipe to
    head) ends only the report: the run goes on to its JUnit report, its
    updates and its status, as with the report sent to /dev/null."""

    gone = False

    def write(self, text):
        data = text.encode("utf-8", "surrogateescape")
        try:
            while data and not self.gone:
                data = data[os.write(1, data):]
        except BrokenPipeError:
            self.gone = True
        except OSError as e:
            raise WriteError(e.strerror) from None


OUT = Output()
