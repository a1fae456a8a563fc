"""The cases as parsed from a file, and what a case came to."""
from transcript_runner.text import shown

# The status by which a command skips its case.
SKIP_STATUS = 80
# The longest timeout, as a case file's timeout line may give it: the
# clock's waits hold it, in milliseconds, where they take 32 bits.
MAX_TIMEOUT = 999999
# The output of a case's commands that its Result keeps, of each stream.
OUTPUT_KEPT = 64 << 10


class Expect:
    """One expected line: KIND "lit" (bytes DATA, then a newline when NEWLINE),
    "re" or "glob" (a pattern the whole line matches); TEXT as written."""

    def __init__(self, kind, data, newline, text, pattern=None):
        self.kind, self.data, self.newline, self.text = kind, data, newline, text
        self.pattern = pattern
        self.raw = text           # the whole line as written

    def matches(self, line):
        """Whether the output line LINE (bytes, with its newline if any) is this one."""
        if self.kind == "lit":
            return line == self.data + (b"\n" if self.newline else b"")
        return line.endswith(b"\n") and self.pattern.fullmatch(line[:-1]) is not None


class Step:
    """One command of a case, with what it is to print and its status."""

    def __init__(self, command, line):
        self.command, self.line = command, line
        self.stdout = []          # Expect
        self.stderr = []          # Expect
        self.status = 0           # None: not checked
        self.status_line = None
        self.ignore_stderr = False
        self.merge_stderr = False
        self.block = []           # (line number, "out" "err" "errall" "status"), for --update

    def shown_command(self):
        first, *rest = self.command.split("\n")
        return [f"    $ {shown(first)}"] + [f"    > {shown(r)}" for r in rest]


class Case:
    """A case of a file: its name, where it is, what it loads and its commands."""

    def __init__(self, path, name, line, directory):
        self.path, self.name, self.line, self.directory = path, name, line, directory
        self.end = line           # its last line that is not blank
        self.scenarios = []       # (absolute path, line, as written)
        self.sources = []         # absolute paths
        self.timeout = None
        self.retries = None       # the tries after a failing one (None: the run's --retries)
        self.marks = ()           # its file's markers and its own, for -m
        self.steps = []
        self.original = None      # the bytes of its file as they were read (--update)
        self.kept_name = None     # its directory's name under --keep-failed, when the run chose one

    def title(self):
        return f"{shown(self.path)}:{self.line}: {shown(self.name)}"


class Result:
    """What a case came to: its CASE (the Case it ran, the INDEX-th of its
    run), REPORT lines (empty when it passed or was skipped), its time, the
    commands to rewrite for --update ((step index, stdout, stderr, status)).

    Its state is "passed", "failed" or "skipped": a case is skipped when a
    command exits with 80 (SKIP_STATUS) and its line does not expect that
    status; SKIP_REASON then says why, as the command's last line of output
    or, when it printed none, a fixed text."""

    def __init__(self, index, case=None):
        self.index, self.case = index, case
        self.report, self.time, self.updates = [], 0.0, []
        self.unfixable = False
        self.out_of_time = False  # its matching took the rest of its time
        self.declined = False     # a change that -i was told to leave as it is
        self.message = ""         # what differs in its first failing command
        self.where = ""           # FILE:LINE of that command
        self.first = ""           # its first line that differs: 'wanted "x", got "y"'
        self.timed_out = False
        self.error = ""           # FILE:LINE: timed out after S s
        self.skipped = False
        self.skip_reason = ""
        self.stdout = self.stderr = b""  # what its commands printed, up to OUTPUT_KEPT each
        self.start = 0.0          # time.monotonic() as it started
        self.started = 0.0        # time.time() as it started
        # With retries (retry.py): the number of tries, and the failed tries
        # besides this one: before it when it passed (flaky), after it when
        # every try failed (this one the first).
        self.tries = 1
        self.other_tries = []

    def __getstate__(self):
        """What a worker sends of it: all but its case, which the receiver
        has already and gives back by its index (with_case)."""
        return dict(self.__dict__, case=None)

    def with_case(self, cases):
        """This Result with its case, the INDEX-th of CASES, once it came
        from a worker that sent it without."""
        self.case = cases[self.index]
        return self

    @property
    def passed(self):
        return not self.report and not self.skipped

    @property
    def flaky(self):
        """Whether it passed on a later try, after failed ones."""
        return self.passed and bool(self.other_tries)

    @property
    def failed_once(self):
        """Whether it failed, or failed a try before it passed or was
        skipped: a failure for --last-failed."""
        return bool(self.report or self.other_tries)

    @property
    def state(self):
        return "failed" if self.report else "skipped" if self.skipped else "passed"

    def text(self):
        """The report of a failed case as the runner prints it, or ""."""
        return "".join(ln + "\n" for ln in self.report)
