#!/usr/bin/python3
"""One case file run through the Runner, as another front end runs it."""
import os
import unittest

from transcript_runner import parse
from transcript_runner.runner import Runner, settings

from runner_fixtures import Files


@unittest.skipUnless(os.environ.get("BINDIR"), "BINDIR names no build")
class RunningOneCase(Files):
    """A front end's way: the cases of a file, each run with a blade of its own."""

    def test_verdicts_and_report(self):
        path = self.write("c.t", "== passes\n$ bladesim set cpslot 3; getcpslot\n"
                          "getCPSlot: slot 3\n\n== a fresh blade\n$ getcpslot\n"
                          "getCPSlot: slot 3\n\n== skipped\n$ echo no tool here >&2; exit 80\n"
                          "$ false\n")
        opts = settings(os.environ["BINDIR"], standins=os.environ.get("KORVA_TEST_LIBEXEC"),
                        wrapper=os.environ.get("KORVA_TEST_WRAPPER", ""), timeout=30)
        with Runner(opts) as runner:
            results = [runner.run(case) for case in parse.parse(path)]
        self.assertEqual([(r.passed, r.state) for r in results],
                         [(True, "passed"), (False, "failed"), (False, "skipped")])
        self.assertEqual(results[2].skip_reason, "no tool here")
        self.assertEqual(results[1].text(), (
            f"{path}:6: a fresh blade: standard output differs\n"
            "    $ getcpslot\n"
            "  standard output (- wanted, + got):\n"
            "    - getCPSlot: slot 3\n"
            "    + getCPSlot: slot 5\n"))
        self.assertEqual(os.listdir(runner.dirs.base) if os.path.exists(runner.dirs.base)
                         else [], [])


if __name__ == "__main__":
    unittest.main()
