"""Case files as pytest items: a file's cases parsed by the runner's own
parser, each case an item named by its name, run on a fresh blade of its
own by the runner in the session's case process (serve.py), its failure
shown as the runner's report, with the line that --tb=line, the short
summary and --junitxml's message take."""
import os
import signal
import subprocess
import sys
import tempfile

import pytest
from _pytest._code.code import (ReprEntryNative, ReprExceptionInfo, ReprFileLocation,
                                ReprTraceback)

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
            self.proc = subprocess.Popen([sys.executable, "-I", "-S", serve, kit.LIBEXEC,
                                          "cases", *kit.tied()],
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
        """The runner's Result of CASE. Cut short (a signal, pytest-timeout),
        the case process is ended with its case, so that no later case reads
        this one's answer: the next starts a new one."""
        self.busy = True
        try:
            if self.proc is None:
                self.start()
            try:
                send(self.proc.stdin, case)
            except OSError:
                pass  # the answer says why
            result = self.answer()[1]
        except BaseException:
            self.close()
            raise
        self.busy = False
        return result

    def close(self):
        if self.proc is None:
            return
        proc, self.proc = self.proc, None
        busy, self.busy = self.busy, False
        if busy:  # interrupted in a case: its processes are ended first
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


def crash_line(where, message):
    """The crash line of a report: (FILE, LINE, MESSAGE) of the place WHERE
    ("FILE:LINE")."""
    path, _, line = where.rpartition(":")
    return ReprFileLocation(path, int(line) if line.isdigit() else 0, message)


def case_crash(case, result):
    """Where CASE failed and its first difference, as bladesim test's JUnit
    message has them: FILE:LINE of the first failing command, and what
    differs in it with its first line that differs."""
    if result.timed_out and result.error:
        where, _, message = result.error.partition(": ")
    else:
        where = result.where or f"{shown(case.path)}:{case.line}"
        message = result.message or result.report[0]
        if result.first:
            message += ": " + result.first
    return crash_line(where, message)


def short_report(lines):
    """The report cut as --tb=short cuts a traceback: the first failing
    command whole, then the first line of each other one, and where the
    case was kept."""
    out, blocks = [], 0
    for line in lines:
        if not line.startswith(" "):
            blocks += 1
        if blocks == 1 or not line.startswith(" ") or line.startswith("  kept in ") or \
                line.startswith("  not kept"):
            out.append(line)
    return out


def failure_repr(crash, lines, style):
    """What pytest shows of a failure: LINES as its text (cut by --tb's STYLE)
    and the crash line CRASH, in the form pytest-xdist carries to its
    controller whole."""
    if style == "short":
        lines = short_report(lines)
    text = "".join(ln + "\n" for ln in lines)
    return ReprExceptionInfo(ReprTraceback([ReprEntryNative([text])], None, "native"), crash)


class CaseItem(pytest.Item):
    """One case, run with a fresh blade of its own."""

    def __init__(self, *, case, **kwargs):
        super().__init__(**kwargs)
        self.case = case

    def runtest(self):
        __tracebackhide__ = True
        from bladesim_pytest import case_runner
        try:
            result = case_runner(self.config).run(self.case)
        except KeyboardInterrupt:
            self.interrupted()
        for name, data in (("stdout", result.stdout), ("stderr", result.stderr)):
            if data:  # --junitxml's system-out and system-err, as bladesim test --junit's
                self.add_report_section("call", name, data.decode("utf-8", "backslashreplace"))
        if result.skipped:  # a command exited with 80
            pytest.skip(result.skip_reason)
        if not result.passed:
            raise CaseFailed(result)
        if result.flaky:  # passed on a later try (--bladesim-retries, a retries line)
            from transcript_runner.retry import tries_line
            self.user_properties.append(("flaky", str(len(result.other_tries))))
            self.add_report_section("call", "flaky", "\n".join(
                [tries_line(self.case, result)] + result.other_tries[-1].report))

    def interrupted(self):
        """Ctrl-C in a case: pytest's KeyboardInterrupt, shown at the case's
        line (as a test's is at its own line), not in the plugin."""
        __tracebackhide__ = True
        exec(compile("\n" * (self.case.line - 1) + "raise KeyboardInterrupt from None",
                     str(self.path), "exec"), {})

    def repr_failure(self, excinfo):
        style = self.config.getoption("tbstyle", "auto")
        if excinfo.errisinstance(CaseFailed):
            result = excinfo.value.result
            return failure_repr(case_crash(self.case, result), result.report, style)
        if excinfo.errisinstance(RunnerError):
            text = str(excinfo.value)
            return failure_repr(crash_line(f"{shown(self.case.path)}:{self.case.line}",
                                           text.split("\n", 1)[0]), [text], style)
        return super().repr_failure(excinfo)

    def reportinfo(self):
        return self.path, self.case.line - 1, self.case.title()
