"""-i, --interactive: the report of each failed case shown a command at a
time on the terminal, each command that --update would rewrite followed by
a question that one key answers. Only the changes accepted are written."""
import os
import termios
import tty

from transcript_runner.text import shown

PROMPT = "Accept this change? [y,n,a,q] "
KEYS = ("y: write the new lines into the case file, n: leave them as they are, "
        "a: this change and every later one, q: no more changes")
ANSWERS = {b"y": "y", b"Y": "y", b"n": "n", b"N": "n", b"\n": "n", b"\r": "n",
           b"a": "a", b"A": "a", b"q": "q", b"Q": "q", b"\x04": "q", b"": "q"}


def chunks(report):
    """The report's lines cut before each line that is not indented: one
    piece for each command that differs (its line, the command, the
    difference) and one for each other note."""
    pieces = []
    for line in report:
        if not pieces or not line.startswith(" "):
            pieces.append([])
        pieces[-1].append(line)
    return pieces


class Asker:
    """A reporter that shows each failed case through REPORTER (the plain
    one) a command at a time and asks about each change on the terminal
    FD; its answers stay in the case's Result (updates, declined)."""

    def __init__(self, reporter, out, fd=0):
        self.reporter, self.out, self.fd = reporter, out, fd
        self.always = None        # "a" or "q" once given: the answer to every later question

    def start(self, count):
        self.reporter.start(count)

    def note(self, text):
        self.reporter.note(text)

    def case(self, case, result, number):
        if not result.updates:
            self.reporter.case(case, result, number)
            return
        by_line = {f"{shown(case.path)}:{case.steps[u[0]].line}: ": u for u in result.updates}
        accepted = []
        for piece in chunks(result.report):
            self.out.write("".join(ln + "\n" for ln in piece))
            wanted = next((u for head, u in by_line.items() if piece[0].startswith(head)), None)
            if wanted is not None and self.answer() in ("y", "a"):
                accepted.append(wanted)
        result.declined = len(accepted) < len(result.updates)
        result.updates = accepted

    def answer(self):
        """The answer to the question about one change: y, n, a or q. The
        terminal takes each key as it is pressed, without echoing it, from
        before the question is shown; what was typed before it is dropped,
        so that no key pressed during the run answers it."""
        if self.always:
            return self.always
        old = termios.tcgetattr(self.fd)
        try:
            tty.setcbreak(self.fd, termios.TCSAFLUSH)
            given = self.ask()
        finally:
            termios.tcsetattr(self.fd, termios.TCSANOW, old)
        if given in ("a", "q"):
            self.always = given
        return given

    def ask(self):
        while True:
            self.out.write(PROMPT)
            # What comes at once is one key: an arrow key's bytes are no answer.
            given = ANSWERS.get(os.read(self.fd, 32))
            self.out.write((given or "?") + "\n")
            if given:
                return given
            self.out.write(KEYS + "\n")
