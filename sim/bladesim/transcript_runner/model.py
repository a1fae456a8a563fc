"""The cases as parsed from a file, and what a case came to."""
from transcript_runner.text import shown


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
        self.steps = []

    def title(self):
        return f"{shown(self.path)}:{self.line}: {shown(self.name)}"


class Result:
    """What a case came to: REPORT lines (empty when it passed), its time, the
    commands to rewrite for --update ((step index, stdout, stderr, status))."""

    def __init__(self, index):
        self.index, self.report, self.time, self.updates = index, [], 0.0, []
        self.unfixable = False
        self.message = ""         # what differs in its first failing command

    @property
    def passed(self):
        return not self.report

    def text(self):
        """The report of a failed case as the runner prints it, or ""."""
        return "".join(ln + "\n" for ln in self.report)
