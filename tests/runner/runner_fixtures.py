"""What the runner's unit tests share: a directory of their own for the
files a test writes, results made by hand, and the cases of the report
tests. The tests import the package from PYTHONPATH (the build's
libexec/korva-sim); BINDIR names the build's commands, and
KORVA_TEST_LIBEXEC and KORVA_TEST_WRAPPER its stand-ins and emulator."""
import os
import tempfile
import unittest

from transcript_runner.model import Case, Result


class Files(unittest.TestCase):
    """A directory of its own with the files a test writes."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text, mode="w"):
        path = os.path.join(self.dir.name, name)
        with open(path, mode) as f:
            f.write(text)
        return path


def failed(report, message="", time=0.5, start=0.0, **more):
    r = Result(0)
    r.report, r.message, r.time, r.start = report, message, time, start
    r.__dict__.update(more)
    return r


def with_cases(results, cases):
    """RESULTS, each given its case of CASES in turn."""
    for r, c in zip(results, cases):
        r.case = c
    return results


class ReportCases(unittest.TestCase):
    """The cases of the report tests: two of one file, one of another."""

    def cases(self):
        return [Case("a.t", "passes", 1, "/"),
                Case("a.t", 'fails "<&>"\x1b', 4, "/"),
                Case("b.t", "another", 2, "/")]
