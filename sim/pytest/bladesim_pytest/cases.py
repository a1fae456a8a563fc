"""Case files as pytest items: a file's cases parsed by the runner's own
parser, each case an item named by its name, run on a fresh blade of its
own by the runner in the session's case process (serve.py), its failure
shown as the runner's report."""
import os
import signal
import subprocess
import sys
import tempfile

import pytest

from bladesim_pytest import kit
from transcript_runner.parse import parse
from transcript_runner.pool import receive, send
from transcript_runner.text import FileError, shown


class CaseFileError(Exception):
    """A case file that the runner cannot read or parse: its message."""


class CaseFailed(Exception):
    """A case that failed: the runner's Result, whose text is the report."""

    def __init__(self, result):
        super().__init__(result.message)
        self.result = result


class RunnerError(Exception):
    """The case process could not be started, or ended: what it said."""


class CaseRunner:
    """The session's case process, started at its first case and ended with
    the session; started again after it ended."""

    def __init__(self, settings, cwd):
        self.settings, self.cwd = settings, cwd
        self.proc = None
        self.busy = False

    def start(self):
        """Starts the case process with the session's settings; RunnerError
        with its message when it cannot set up its blade."""
        self.errors = tempfile.TemporaryFile()
        serve = os.path.join(os.path.dirname(os.path.abspath(__file__)), "serve.py")
        try:
            self.proc = subprocess.Popen([sys.executable, "-I", "-S", serve, kit.LIBEXEC],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self.errors, cwd=self.cwd)
        except OSError as e:
            self.errors.close()
            raise RunnerError(f"bladesim_pytest: cannot start {sys.executable}: "
                              f"{e.strerror}") from None
        try:
            send(self.proc.stdin, self.settings)
        except OSError:
            pass  # the answer says why
        kind, message = self.answer()
        if kind == "error":
            self.close()
            raise RunnerError(message)

    def answer(self):
        """The next frame of the case process: (kind, what)."""
        try:
            got = receive(self.proc.stdout)
        except (OSError, EOFError, ValueError):
            got = None
        if got is None:
            status = self.proc.wait()
            self.errors.seek(0)
            said = self.errors.read().decode("utf-8", "replace").strip()
            self.close()
            raise RunnerError(f"bladesim_pytest: the case process ended (status {status})"
                              + (f": {said}" if said else ""))
        return got

    def run(self, case):
        """The runner's Result of CASE."""
        if self.proc is None:
            self.start()
        self.busy = True
        try:
            send(self.proc.stdin, case)
        except OSError:
            pass  # the answer says why
        result = self.answer()[1]
        self.busy = False
        return result

    def close(self):
        if self.proc is None:
            return
        proc, self.proc = self.proc, None
        if self.busy:  # interrupted in a case: its processes are ended first
            proc.send_signal(signal.SIGTERM)
        try:
            proc.stdin.close()
        except OSError:
            pass
        proc.wait()
        proc.stdout.close()
        self.errors.close()


def shown_path(path, cwd):
    """The case file's path as the reports show it: from the directory
    pytest was started in, as it would be named to bladesim test there."""
    rel = os.path.relpath(path, cwd)
    return str(path) if rel.startswith("..") else rel


def add_marks(item, marks):
    """Marks ITEM with the marks of its case's markers lines, for -m. Each
    is registered first, as a pytest.ini's markers line would, so that
    --strict-markers takes it: a markers line declares its marks."""
    config = item.config
    known = {line.split(":")[0].split("(")[0].strip() for line in config.getini("markers")}
    for mark in marks:
        if mark not in known:
            config.addinivalue_line("markers", f"{mark}: a mark of case files")
            known.add(mark)
        item.add_marker(mark)


class CaseFile(pytest.File):
    """A case file (.t): its cases, in order."""

    def collect(self):
        try:
            cases = parse(shown_path(self.path, self.config.invocation_params.dir))
        except FileError as e:
            raise CaseFileError(str(e)) from None
        count = {}
        for case in cases:
            count[case.name] = count.get(case.name, 0) + 1
        for case in cases:
            # Two cases of one name are told apart by their lines.
            name = shown(case.name) + (f" (line {case.line})" if count[case.name] > 1 else "")
            item = CaseItem.from_parent(self, name=name, case=case)
            add_marks(item, case.marks)
            yield item

    def repr_failure(self, excinfo):
        if excinfo.errisinstance(CaseFileError):
            return str(excinfo.value)
        return super().repr_failure(excinfo)


class CaseItem(pytest.Item):
    """One case, run with a fresh blade of its own."""

    def __init__(self, *, case, **kwargs):
        super().__init__(**kwargs)
        self.case = case

    def runtest(self):
        from bladesim_pytest import case_runner
        result = case_runner(self.config).run(self.case)
        if result.skipped:  # a command exited with 80
            pytest.skip(result.skip_reason)
        if not result.passed:
            raise CaseFailed(result)
        if result.flaky:  # passed on a later try (--bladesim-retries, a retries line)
            from transcript_runner.retry import tries_line
            self.user_properties.append(("flaky", str(len(result.other_tries))))
            self.add_report_section("call", "flaky", "\n".join(
                [tries_line(self.case, result)] + result.other_tries[-1].report))

    def repr_failure(self, excinfo):
        if excinfo.errisinstance(CaseFailed):
            return excinfo.value.result.text().rstrip("\n")
        if excinfo.errisinstance(RunnerError):
            return str(excinfo.value)
        return super().repr_failure(excinfo)

    def reportinfo(self):
        return self.path, self.case.line - 1, self.case.title()
