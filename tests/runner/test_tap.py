#!/usr/bin/python3
"""The TAP report: its plan, its lines and its diagnostics."""
import unittest

from transcript_runner.output import Output
from transcript_runner.tap import Tap

from runner_fixtures import ReportCases, failed


class TapReports(ReportCases):
    def test_tap(self):
        written, diagnostics = [], []
        out, err = Output(), Output(2)
        out.write, err.write = written.append, diagnostics.append
        tap = Tap(out, err)
        tap.start(3)
        cases = self.cases()
        tap.case(cases[0], failed([]), 1)
        tap.case(cases[1], failed([], skipped=True, skip_reason="no # tool"), 2)
        tap.case(cases[2], failed(["b.t:2: another # differs"]), 3)
        tap.note("bladesim test: 1 passed, 1 failed, 1 skipped")
        self.assertEqual("".join(written), (
            "TAP version 13\n1..3\nok 1 - a.t:1: passes\n"
            'ok 2 - a.t:4: fails "<&>"\\\\x1b # SKIP no \\# tool\n'
            "not ok 3 - b.t:2: another\n"
            "# bladesim test: 1 passed, 1 failed, 1 skipped\n"))
        self.assertEqual("".join(diagnostics), "# b.t:2: another # differs\n")


if __name__ == "__main__":
    unittest.main()
