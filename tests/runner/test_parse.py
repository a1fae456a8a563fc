#!/usr/bin/python3
"""Case files parsed: every kind of line, and the errors that name the line."""
import os
import unittest

from transcript_runner import parse
from transcript_runner.text import FileError

from runner_fixtures import Files


CASES = """\
# before the first case: a source and a timeout for every case
source helpers.sh
timeout 7

== every kind of line
scenario pll.scn
timeout 3
$ first \\
> second
out (glob)
@no newline\\c
! err [0-9]+ (re)
!@tab\\there
? 4
$ next
!*

== the second case
$ only
"""


class Parsing(Files):
    def test_every_kind_of_line(self):
        self.write("helpers.sh", "")
        self.write("pll.scn", "")
        first, second = parse.parse(self.write("a.t", CASES))
        self.assertEqual((first.name, first.line, first.end, first.timeout), (
            "every kind of line", 5, 16, 3))
        self.assertEqual(second.timeout, 7)
        self.assertEqual([os.path.basename(p) for p in first.sources], ["helpers.sh"])
        self.assertEqual([(ln, w) for _, ln, w in first.scenarios], [(6, "pll.scn")])
        one, two = first.steps
        self.assertEqual((one.command, one.line, one.status, one.status_line),
                         ("first \\\nsecond", 8, 4, 14))
        self.assertEqual([(e.kind, e.data, e.newline) for e in one.stdout],
                         [("glob", b"out (glob)", True), ("lit", b"no newline", False)])
        self.assertEqual([(e.kind, e.raw) for e in one.stderr],
                         [("re", "! err [0-9]+ (re)"), ("lit", "!@tab\\there")])
        self.assertEqual(one.stderr[1].data, b"tab\there")
        self.assertEqual(one.block, [(10, "out"), (11, "out"), (12, "err"), (13, "err"),
                                     (14, "status")])
        self.assertTrue(two.ignore_stderr)
        self.assertEqual([s.command for s in second.steps], ["only"])

    def test_errors_name_the_line(self):
        self.write("pll.scn", "")
        table = [
            ("== a\n$ x\n? 256\n", "a.t:3: an exit status is a number from 0 to 255: 256"),
            ("== a\n$ x\n? 1\nout\n", "a.t:4: output after the exit status of the command"),
            ("== a\n$ x\n@\\q\n", "a.t:3: unknown escape in an @ line: \\q"),
            ("== a\n$ x\n( (re)\n", "a.t:3: a bad regular expression"),
            ("== a\nscenrio x\n$ x\n", "(did you mean scenario?)"),
            ("== a\n", "a.t:1: the case has no command"),
            ("timeout 0\n== a\n$ x\n", "a.t:1: a timeout is a number of seconds from 1 to "
             "999999: 0"),
            ("== a\ntimeout 1000000\n$ x\n", "a.t:2: a timeout is a number of seconds from 1 "
             "to 999999: 1000000"),
            # Patterns that Python's compiler refuses by other exceptions than re.error.
            ("== a\n$ x\na{99999999999} (re)\n", "a.t:3: a bad regular expression: the "
             "repetition number is too large"),
            ("== a\n$ x\n!a{99999999999} (re)\n", "a.t:3: a bad regular expression"),
            ("== a\n$ x\n" + "(" * 1000 + ")" * 1000 + " (re)\n",
             "a.t:3: a bad regular expression: groups nested too deeply"),
            ("nothing\n", "a.t:1: text before the first case"),
            ("  $ x\n", "a.t:1: an indented command line before the first case"),
            ("== a\n\t$ x\n", "a.t:2: an indented command line: a command begins in the "
             "first column"),
            ("== a\nscenario pll.sc\n$ x\n", "a.t:2: cannot read the scenario pll.sc: No such "
             "file or directory (the nearest file there: pll.scn)"),
            ("source .\n== a\n$ x\n", "a.t:1: cannot read the file to source .: not a regular"),
        ]
        for text, message in table:
            with self.subTest(text=text):
                path = self.write("a.t", text)
                with self.assertRaises(FileError) as got:
                    parse.parse(path)
                self.assertIn(message, str(got.exception).replace(self.dir.name + "/", ""))


if __name__ == "__main__":
    unittest.main()
