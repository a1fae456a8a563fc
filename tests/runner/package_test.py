#!/usr/bin/python3
"""The transcript runner's package, module by module: parsing, comparing,
updating and the reports, and one case run through the Runner as another
front end would run it. The package is imported from PYTHONPATH (the
build's libexec/korva-sim); BINDIR names the build's commands, and
KORVA_TEST_LIBEXEC and KORVA_TEST_WRAPPER its stand-ins and emulator."""
import contextlib
import fcntl
import io
import os
import pty
import select
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock
import xml.etree.ElementTree as ET

from transcript_runner import (compare, judge, junit, parse, patterns, session, spawn, streams,
                               update)
from transcript_runner.junit import junit_text
from transcript_runner.model import Case, Result
from transcript_runner.output import Output
from transcript_runner.runner import Runner, settings
from transcript_runner.streams import Streams
from transcript_runner.tap import Tap
from transcript_runner.text import FileError
from transcript_runner.timelimit import OutOfTime, TimeLimit
from transcript_runner import casedir, lastfailed, outfiles, supervise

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


def expects(*lines):
    """Output lines as a case file writes them, parsed."""
    return [patterns.escaped_line(raw[1:], f"t:{n}") if raw.startswith("@") else
            patterns.expect_line(raw, f"t:{n}") for n, raw in enumerate(lines, 1)]


class Comparing(unittest.TestCase):
    def test_matches(self):
        table = [
            (["a", "b"], b"a\nb\n", True),
            (["a", "b"], b"a\nb", False),            # The last newline is missing.
            (["a", "@b\\c"], b"a\nb", True),
            (["x[0-9]+y (re)"], b"x12y\n", True),
            (["x[0-9]+y (re)"], b"x12yz\n", False),  # The pattern must match the whole line.
            (["a*c?e (glob)"], b"abbbcde\n", True),
            (["a\\*c (glob)"], b"abc\n", False),     # An escaped star is a star.
            (["a\\*c (glob)"], b"a*c\n", True),
            (["a.c (glob)"], b"abc\n", False),       # A dot is a dot.
            ([], b"", True),
            ([], b"\n", False),
        ]
        for want, data, result in table:
            with self.subTest(want=want, data=data):
                self.assertEqual(compare.matches(expects(*want), data), result)

    def test_diff_shows_context_and_gaps(self):
        want = expects(*[f"line {i}" for i in range(1, 11)])
        got = b"".join(f"line {i}\n".encode() for i in range(1, 11))
        got = got.replace(b"line 2\n", b"line two\n").replace(b"line 9\n", b"")
        self.assertEqual(compare.show_diff(want, got), [
            "      line 1",
            "    - line 2",
            "    + line two",
            "      line 3",
            "      line 4",
            "    ...",
            "      line 7",
            "      line 8",
            "    - line 9",
            "      line 10",
        ])

    def test_long_outputs_align_their_ends(self):
        # Past 10^6 comparisons only the leading and trailing lines are paired.
        want = expects(*[f"{i}" for i in range(1200)])
        got = compare.out_lines(b"".join(f"{i}\n".encode() for i in range(1200) if i != 600))
        pairs = compare.align(want, got)
        self.assertEqual(len(pairs), 1199)
        self.assertEqual(pairs[599:601], [(599, 599), (601, 600)])

    def test_render(self):
        table = [
            (b"plain\n", "plain"),
            (b"\n", ""),
            (b"no newline", "@no newline\\c"),
            (b"trailing \n", "@trailing\\x20"),
            (b"tab\t\n", "@tab\\t"),
            (b"$ like a command\n", "@$ like a command"),
            (b"== like a case\n", "@== like a case"),
            (b"like a pattern (re)\n", "@like a pattern (re)"),
            (b"back\\slash \n", "@back\\\\slash\\x20"),
            (b"\xff\x1b[0m\n", "@\\xff\\x1b[0m"),
            ("ünïcode\n".encode(), "ünïcode"),
        ]
        for line, text in table:
            with self.subTest(line=line):
                self.assertEqual(compare.render(line), text)
                want = expects(text)
                self.assertTrue(compare.matches(want, line), "reads back as what it shows")


class Globs(unittest.TestCase):
    def test_matches_as_the_shell_would(self):
        table = [
            (b"*", b"", True),
            (b"a*", b"a", True),
            (b"*a", b"ba", True),
            (b"*a", b"ab", False),
            (b"a*b*c", b"abbbcbc", True),
            (b"a*b*c", b"acb", False),
            (b"?*?", b"x", False),
            (b"?*?", b"xy", True),
            (b"a*?b", b"ab", False),       # the head and the tail may not overlap
            (b"a\\*b", b"a*b", True),
            (b"a\\?b", b"axb", False),
            (b"a\\\\*", b"a\\zz", True),  # an escaped backslash, then a star
            (b"a\\b", b"a\\b", True),      # a backslash before anything else is itself
            (b"x.y", b"xzy", False),
            (b"[ab]", b"a", False),        # no classes: brackets are themselves
            (b"*\n*", b"a\nb", True),     # * and ? take any byte
        ]
        for pattern, line, result in table:
            with self.subTest(pattern=pattern, line=line):
                self.assertEqual(bool(patterns.Glob(pattern).fullmatch(line)), result)

    def test_time_is_linear_in_the_line(self):
        # As a backtracking match, this one would take about 600^5 steps.
        glob = patterns.Glob(b"* * * * * end")
        with TimeLimit(10):
            self.assertFalse(glob.fullmatch(b"a " * 300))
            self.assertFalse(glob.fullmatch(b"a " * 100_000))


SALT = b"SALT-1234"


def split(chunks):
    """The Streams of a shell whose standard output gives CHUNKS."""
    s = streams.Streams(SALT)
    for chunk in chunks:
        s.feed(1, chunk)
    s.finish()
    return [bytes(p) for p in s.out], s.status


class Marks(unittest.TestCase):
    def test_marks_split_the_output_wherever_the_chunks_end(self):
        data = b"src" + SALT + b" o 0 0\none\n" + SALT + b" o 1 3\ntwo" + SALT + b" o 2 0\n"
        for at in range(len(data) + 1):
            with self.subTest(at=at):
                self.assertEqual(split([data[:at], data[at:]]), (
                    [b"src", b"one\n", b"two", b""], [0, 3, 0]))

    def test_what_is_not_a_mark_is_output(self):
        table = [
            SALT + b" o %s %s\n",            # a trace of the function's format
            SALT + b" x 1\n",
            SALT[:-1] + b" o 0 0\n",
            SALT + b" o 0 0 and more\n",
            SALT + b" o 0 " + b"9" * 40,      # no newline near it
        ]
        for text in table:
            with self.subTest(text=text):
                self.assertEqual(split([b"a" + text + b"b"]), ([b"a" + text + b"b"], []))

    def test_both_marks_of_a_command_on_one_stream(self):
        # Standard error joined to standard output: its mark ends nothing more.
        data = SALT + b" o 0 0\n" + SALT + b" e 0\nout\n" + SALT + b" o 1 1\n" + \
            SALT + b" e 1\n"
        self.assertEqual(split([data]), ([b"", b"out\n", b""], [0, 1]))

    def test_the_function_shows_no_token(self):
        salt = b"BLADESIM-MARK-00ff"
        text = session.mark_function(salt, False)
        self.assertNotIn(salt.decode(), text)
        self.assertIn("\\102LADESIM-MARK-00ff o %s %s", text)


class TimeLimits(unittest.TestCase):
    def test_a_match_that_backtracks_is_ended(self):
        pattern = patterns.expect_line("(a+)+$ (re)", "t:1")
        start = time.monotonic()
        with self.assertRaises(OutOfTime):
            with TimeLimit(0.2):
                pattern.matches(b"a" * 40 + b"b\n")
        self.assertLess(time.monotonic() - start, 5)

    def test_the_callers_alarm_is_put_back(self):
        rang = []
        before = signal.signal(signal.SIGALRM, lambda *_: rang.append(1))
        self.addCleanup(signal.signal, signal.SIGALRM, before)
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        with TimeLimit(5):
            pass
        self.assertGreater(signal.getitimer(signal.ITIMER_REAL)[0], 0.1)
        time.sleep(0.5)
        self.assertEqual(rang, [1])
        with TimeLimit(0.05):
            time.sleep(0.01)
        time.sleep(0.1)  # an alarm of its own is never left to ring
        self.assertEqual(rang, [1])


class Updating(Files):
    def rewrite(self, text, got, mode="w"):
        """TEXT as --update writes it when its commands give GOT: a list of
        (stdout, stderr, status) for each command of its first case."""
        path = self.write("u.t", text, mode)
        case = parse.parse(path)[0]
        edits = [(step, update.rewrite_step(case, step, *g)) for step, g in zip(case.steps, got)
                 if g is not None]
        update.apply_updates(path, edits, case.original)
        with open(path, "rb") as f:
            return f.read()

    def test_only_what_differs_is_rewritten(self):
        text = ("== a\n$ one\n! err first\nkept (glob)\nold\n? 1\n"
                "$ two\nsame\n\n== b\n$ three\n")
        got = [(b"kept\nnew\n", b"err first\n", 0), (b"same\n", b"", 0)]
        self.assertEqual(self.rewrite(text, got), (
            b"== a\n$ one\n! err first\nkept (glob)\nnew\n"
            b"$ two\nsame\n\n== b\n$ three\n"))

    def test_crlf_and_no_last_newline(self):
        text = b"== a\r\n$ one\r\nold\r\n$ two\r\n"
        got = [(b"new \n", b"oops\n", 3), (b"out", b"", 0)]
        self.assertEqual(self.rewrite(text, got, "wb"), (
            b"== a\r\n$ one\r\n@new\\x20\r\n! oops\r\n? 3\r\n$ two\r\n@out\\c\r\n"))
        got = [None, (b"out\n", b"", 0)]
        self.assertEqual(self.rewrite("== a\n$ one\n$ two", got), b"== a\n$ one\n$ two\nout")

    def test_empty_lines_that_end_a_case(self):
        # Blank lines at the end of a case would read as the gap before the next.
        got = [(b"a\n\n\n", b"", 0)]
        self.assertEqual(self.rewrite("== a\n$ one\n", got), b"== a\n$ one\na\n@\n@\n")


# Output lines that would read back as something else if written as they are.
DIRECTIVE_LINES = [b">\n", b"> more\n", b">x\n", b"$ cmd\n", b"$\n", b"  $ indented\n",
                   b"? 1\n", b"?1\n", b"!\n", b"! err\n", b"!*\n", b"!@x\n", b"@\n", b"@x\n",
                   b"== case\n", b"==\n", b"x (re)\n", b"x (glob)\n", b"\n", b"no newline"]


class ReadingBack(Files):
    """What --update writes reads back as what the command printed, wherever
    it stands: right after the command, before another command or case."""

    def test_directive_lines_are_escaped(self):
        for line in DIRECTIVE_LINES[:-2]:
            with self.subTest(line=line):
                self.assertTrue(compare.render(line).startswith("@"))
        for line in (b"$TESTTMP/work\n", b"# hash\n", b"scenario x\n", b"x (re) y\n"):
            with self.subTest(line=line):
                self.assertEqual(compare.render(line), line[:-1].decode())

    def test_update_then_run(self):
        for line in DIRECTIVE_LINES:
            for data in (line, line + line + b"after\n", b"before\n" + line):
                with self.subTest(data=data):
                    path = self.write("r.t", "== a\n$ first\nold\n$ second\n\n== b\n$ third\n")
                    case = parse.parse(path)[0]
                    step = case.steps[0]
                    new = update.rewrite_step(case, step, data, b"", 0)
                    update.apply_updates(path, [(step, new)], case.original)
                    first, second = parse.parse(path)
                    self.assertEqual([s.command for s in first.steps], ["first", "second"])
                    self.assertTrue(compare.matches(first.steps[0].stdout, data))
                    self.assertEqual(first.steps[1].stdout, [])
                    self.assertEqual(second.name, "b")


class RefusingChanges(Files):
    """--update writes a file only while it is the one that was read."""

    def edits(self, path):
        case = parse.parse(path)[0]
        step = case.steps[0]
        return case, [(step, update.rewrite_step(case, step, b"new\n", b"", 0))]

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_written_when_unchanged(self):
        path = self.write("u.t", "== a\n$ x\nold\n")
        case, edits = self.edits(path)
        update.apply_updates(path, edits, case.original)
        self.assertEqual(self.read(path), b"== a\n$ x\nnew\n")
        self.assertEqual(os.listdir(self.dir.name), ["u.t"])  # no new file left beside it

    def test_refused_when_written_since(self):
        path = self.write("u.t", "== a\n$ x\nold\n")
        case, edits = self.edits(path)
        self.write("u.t", "# a line added\n== a\n$ x\nold\n")
        with self.assertRaises(update.Changed):
            update.apply_updates(path, edits, case.original)
        self.assertEqual(self.read(path), b"# a line added\n== a\n$ x\nold\n")

    def test_refused_when_replaced_while_waiting(self):
        # A second update waits for the first one's lock, then finds the
        # file it locked renamed over: the first one's file stays.
        path = self.write("u.t", "== a\n$ x\nold\n")
        case, edits = self.edits(path)
        outcome = []

        def second():
            try:
                update.apply_updates(path, edits, case.original)
                outcome.append("written")
            except update.Changed:
                outcome.append("refused")
        with open(path, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            waiting = threading.Thread(target=second)
            waiting.start()
            waiting.join(0.2)
            self.assertEqual(outcome, [])          # it waits for the lock
            os.replace(self.write("first", "== a\n$ x\nfirst\n"), path)
        waiting.join()
        self.assertEqual(outcome, ["refused"])
        self.assertEqual(self.read(path), b"== a\n$ x\nfirst\n")

    def test_other_files_still_updated(self):
        paths = [self.write(n, "== a\n$ x\nold\n") for n in ("a.t", "b.t")]
        cases = [parse.parse(p)[0] for p in paths]
        results = []
        for case in cases:
            r = failed(["a.t:2: a: standard output differs"], case=case)
            r.updates = [(0, b"new\n", b"", 0)]
            results.append(r)
        self.write("a.t", "== a\n$ x\nchanged\n")
        notes, err = [], io.StringIO()
        with contextlib.redirect_stderr(err):
            self.assertEqual(update.update(results, notes.append), (1, 2))
        self.assertEqual(err.getvalue(), f"bladesim test: cannot update {paths[0]}: it changed "
                         "since it was read (run its cases again)\n")
        self.assertEqual(notes, [f"{paths[1]}:2: updated"])
        self.assertEqual([self.read(p) for p in paths],
                         [b"== a\n$ x\nchanged\n", b"== a\n$ x\nnew\n"])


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


class Reports(unittest.TestCase):
    def cases(self):
        return [Case("a.t", "passes", 1, "/"),
                Case("a.t", 'fails "<&>"\x1b', 4, "/"),
                Case("b.t", "another", 2, "/")]

    def test_junit(self):
        results = [failed([], time=0.25, start=10.0, stdout=b"out\n"),
                   failed(["a.t:5: fails: standard output differs", "    - x\x01"],
                          "standard output differs", start=10.1, where="a.t:5",
                          first='wanted "x", got "y"', stderr=b"err\n"),
                   failed([], start=10.0)]
        root = ET.fromstring(junit_text(with_cases(results, self.cases()), 1.5))
        self.assertEqual((root.get("tests"), root.get("failures"), root.get("time")),
                         ("3", "1", "1.500"))
        suites = root.findall("testsuite")
        # A suite's time runs from its first case's start to its last one's end.
        self.assertEqual([(s.get("name"), s.get("tests"), s.get("failures"), s.get("time"))
                          for s in suites],
                         [("a.t", "2", "1", "0.600"), ("b.t", "1", "0", "0.500")])
        first, case = suites[0].findall("testcase")
        self.assertEqual((case.get("name"), case.get("line")), ('fails "<&>"\\x1b', "4"))
        failure = case.find("failure")
        self.assertEqual(failure.get("message"),
                         'a.t:5: standard output differs: wanted "x", got "y"')
        self.assertEqual(failure.text, "a.t:5: fails: standard output differs\n    - x\\x01")
        self.assertEqual([(c.find("system-out").text, c.find("system-err").text)
                          for c in (first, case)], [("out\n", None), (None, "err\n")])

    def test_junit_verdicts(self):
        results = [failed(["a.t:1: passes: timed out after 2 s"], "timed out after 2 s",
                          timed_out=True, error="a.t:1: timed out after 2 s"),
                   failed([], skipped=True, skip_reason="no tool"),
                   failed(["b.t:2: another: exit status 1, not 0"], "exit status 1, not 0")]
        root = ET.fromstring(junit_text(with_cases(results, self.cases()), 1.5))
        self.assertEqual([root.get(k) for k in ("failures", "errors", "skipped")],
                         ["1", "1", "1"])
        a, b = root.findall("testsuite")
        self.assertEqual([a.get(k) for k in ("failures", "errors", "skipped")], ["0", "1", "1"])
        timed, skipped = a.findall("testcase")
        self.assertEqual(timed.find("error").get("message"), "a.t:1: timed out after 2 s")
        self.assertIsNone(timed.find("failure"))
        self.assertEqual(skipped.find("skipped").get("message"), "no tool")
        # Without the line of a command, the case's own.
        self.assertEqual(b.find("testcase/failure").get("message"),
                         "b.t:2: exit status 1, not 0")

    def test_junit_text_xml_cannot_hold(self):
        table = [
            ("\ufffe", "\\ufffe"), ("\uffff", "\\uffff"), ("\x01", "\\x01"),
            ("\x7f", "\\x7f"), ("\udcff", "\\xff"), ("\ud800", "\\ud800"),
            ("]]>", "]]>"), ("<&>", "<&>"), ("tab\tnew\nline", "tab\tnew\nline"),
            ("cr\r", "cr\r"),
        ]
        for text, shown in table:
            with self.subTest(text=text):
                results = [failed([text], text, where="a.t:1", stdout=text.encode(
                    "utf-8", "surrogatepass" if "\ud800" in text else "surrogateescape"))]
                data = junit_text(with_cases(results, self.cases()), 0).encode("utf-8")
                case = ET.fromstring(data).find("testsuite/testcase")
                self.assertEqual(case.find("failure").text, shown)
                self.assertEqual(case.get("name"), "passes")
                # An attribute keeps its text on one line.
                self.assertEqual(case.find("failure").get("message"), "a.t:1: " + shown.replace(
                    "\t", "\\x09").replace("\n", "\\x0a").replace("\r", "\\x0d"))

    def test_junit_refused(self):
        root = ET.fromstring(junit.refused_text("t.t:3: bad", "t.t:3: bad\n  more\n", 0.0))
        self.assertEqual((root.get("tests"), root.get("errors")), ("1", "1"))
        error = root.find("testsuite/testcase/error")
        self.assertEqual((error.get("message"), error.text), ("t.t:3: bad", "t.t:3: bad\n  more\n"))

    def test_first_mismatch(self):
        table = [
            (["      same", "    - a", "    + b"], 'wanted "a", got "b"'),
            (["    - a", "    - b", "    + c"], 'wanted "a", got "c"'),
            (["    - a", "      same"], 'wanted "a", got no line'),
            (["  standard error (- wanted, + got):", "    + warning"],
             'wanted no line, got "warning"'),
            ([], ""),
        ]
        for diffs, text in table:
            with self.subTest(diffs=diffs):
                self.assertEqual(judge.first_mismatch(diffs), text)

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


ASKED = """\
== first
$ echo one
old
$ echo two
old

== second
$ echo three
old
$ echo four
old

== third
$ echo five
old
"""


@unittest.skipUnless(os.environ.get("BINDIR"), "BINDIR names no build")
class Interactive(Files):
    """-i on a terminal (a pseudo-terminal here): each key answers the
    question after one command's difference."""

    def converse(self, path, keys):
        """Runs the runner with -i on PATH, pressing each of KEYS when asked:
        (what the terminal showed, the questions, the run's status)."""
        args = [sys.executable, "-m", "transcript_runner", "--bindir", os.environ["BINDIR"],
                "--timeout", "60", "-i", path]
        if os.environ.get("KORVA_TEST_LIBEXEC"):
            args[5:5] = ["--standins", os.environ["KORVA_TEST_LIBEXEC"]]
        if os.environ.get("KORVA_TEST_WRAPPER"):
            args[5:5] = ["--wrapper", os.environ["KORVA_TEST_WRAPPER"]]
        pid, fd = pty.fork()
        if pid == 0:  # the runner, on the terminal
            os.execv(args[0], args)
        shown, keys, asked = b"", list(keys), 0
        try:
            while select.select([fd], [], [], 60)[0]:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # the runner has ended: the terminal is gone
                    break
                if not chunk:
                    break
                shown += chunk
                if shown.endswith(b"[y,n,a,q] "):
                    asked += 1
                    os.write(fd, keys.pop(0).encode() if keys else b"q")
        finally:
            os.close(fd)
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        return shown.decode().replace("\r\n", "\n"), asked, status

    def test_keys(self):
        path = self.write("i.t", ASKED)
        # no, a key that is none (asked again), yes, and all for the rest.
        shown, asked, status = self.converse(path, "nxya")
        self.assertEqual((asked, status), (4, 1), shown)
        self.assertIn(f"{path}:4: first: standard output differs\n"
                      "    $ echo two\n"
                      "  standard output (- wanted, + got):\n"
                      "    - old\n"
                      "    + two\n"
                      "Accept this change? [y,n,a,q] ?\n"
                      "y: write the new lines into the case file, n: leave them as they are, "
                      "a: this change and every later one, q: no more changes\n"
                      "Accept this change? [y,n,a,q] y\n", shown)
        self.assertTrue(shown.endswith(f"{path}:4: updated\n{path}:8: updated\n"
                                       f"{path}:10: updated\n{path}:14: updated\n"
                                       "bladesim test: 0 passed, 3 failed, 4 updated\n"), shown)
        with open(path) as f:
            self.assertEqual(f.read(), "== first\n$ echo one\nold\n$ echo two\ntwo\n\n"
                             "== second\n$ echo three\nthree\n$ echo four\nfour\n\n"
                             "== third\n$ echo five\nfive\n")

    def test_quit(self):
        path = self.write("i.t", ASKED)
        shown, asked, status = self.converse(path, "q")
        self.assertEqual((asked, status), (1, 1))
        self.assertTrue(shown.endswith("bladesim test: 0 passed, 3 failed, 0 updated\n"), shown)
        with open(path) as f:
            self.assertEqual(f.read(), ASKED)

    def test_refused_without_a_terminal(self):
        run = subprocess.run([sys.executable, "-m", "transcript_runner", "--bindir",
                              os.environ["BINDIR"], "-i", self.write("i.t", ASKED)],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertTrue(run.stderr.endswith(
            "bladesim test: error: --interactive asks on a terminal, and standard input is "
            "not one (--update rewrites without asking)\n"), run.stderr)


class OutFiles(unittest.TestCase):
    """Files named from outside: written whole or through, read to a bound."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "r.xml")

    def test_a_regular_file_keeps_its_mode_and_a_link_stays_a_link(self):
        with open(self.path, "wb") as f:
            f.write(b"old")
        os.chmod(self.path, 0o640)
        link = os.path.join(self.dir.name, "link")
        os.symlink("r.xml", link)
        outfiles.write_file(link, b"new")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o640)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), b"new")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["link", "r.xml"])

    def test_a_write_that_fails_leaves_the_file_and_removes_its_own_only(self):
        with open(self.path, "wb") as f:
            f.write(b"old")
        with self.assertRaises(TypeError):
            outfiles.write_file(self.path, None)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(os.listdir(self.dir.name), ["r.xml"])

    def test_a_fifo_is_written_into_or_refused_at_once(self):
        os.mkfifo(self.path)
        with self.assertRaises(OSError) as got:
            outfiles.write_file(self.path, b"report")
        self.assertEqual(got.exception.strerror, "a FIFO that nobody reads")
        reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        outfiles.write_file(self.path, b"report")
        self.assertEqual(os.read(reader, 100), b"report")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path).st_mode))

    def test_reads_stop_at_the_bound(self):
        with open(self.path, "wb") as f:
            f.write(b"x" * 10)
        self.assertEqual(outfiles.read_bounded(self.path, 10), b"x" * 10)
        with self.assertRaises(OSError) as got:
            outfiles.read_bounded(self.path, 9)
        self.assertEqual(got.exception.strerror, "longer than 9 bytes")
        with self.assertRaises(OSError) as got:
            outfiles.read_bounded(self.dir.name, 9)
        self.assertEqual(got.exception.strerror, "not a regular file")


class LastFailed(unittest.TestCase):
    """The record of failures: what a run keeps, forgets and adds."""

    def cases(self, *names):
        return [Case("/t/a.t", name, line, "/t") for name, line in names]

    def test_merging_a_run_into_the_record(self):
        every = self.cases(("one", 1), ("two", 4), ("two", 7), ("three", 9))
        old = {"/t/a.t": [("one", 1), ("two", 7), ("gone", 12)], "/t/b.t": [("x", 1)]}
        table = [
            # (the cases that ran by index, which of them failed, the record of a.t)
            ((0, 1, 2, 3), (1,), [("two", 4)]),                # run whole: old entries go
            ((1,), (1,), [("one", 1), ("two", 4), ("two", 7)]),  # the rest is kept
            ((0, 2), (), None),                                # both fixed: a.t is forgotten
            ((3,), (), [("one", 1), ("two", 7)]),              # a case no longer there goes
            ((2, 2), (2,), [("one", 1), ("two", 7)]),          # a.t given twice
        ]
        for ran, bad, want in table:
            with self.subTest(ran=ran, bad=bad):
                cases = [every[i] for i in ran]
                results = [failed(["x"] if i in bad else [], case=c) for i, c in zip(ran, cases)]
                new = lastfailed.merged(old, results, {"/t/a.t": every})
                self.assertEqual(new.get("/t/a.t"), want)
                self.assertEqual(new["/t/b.t"], [("x", 1)])

    def test_a_record_it_cannot_take_is_no_record(self):
        bad = [b"junk", b"\xff", b"[]", b'{"version": 2, "failed": {}}',
               b'{"version": 1, "failed": []}', b'{"version": 1, "failed": {"/a.t": 3}}',
               b'{"version": 1, "failed": {"/a.t": [{"name": "x"}]}}',
               b'{"version": 1, "failed": {"/a.t": ["x"]}}',
               b'{"version": 1, "failed": {"/a.t": [{"name": "x", "line": "4"}]}}']
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "lastfailed")
            for data in bad:
                with self.subTest(data=data):
                    with open(path, "wb") as f:
                        f.write(data)
                    record, problem = lastfailed.read_record(path)
                    self.assertEqual(record, {})
                    self.assertRegex(problem, r"^bladesim test: cannot read .*lastfailed: ")
            os.unlink(path)
            self.assertEqual(lastfailed.read_record(path), ({}, None))

    def test_names_with_brackets_and_quotes_are_read_back(self):
        names = ['[[[[[ {{{{{', 'a \\"[[[[[" b', "]]]]] }}}}}", '\\', '"']
        with tempfile.TemporaryDirectory() as d, \
                mock.patch.dict(os.environ, {"BLADESIM_TEST_CACHE_DIR": d}):
            cases = [Case("/t/a.t", n, k + 1, "/t") for k, n in enumerate(names)]
            lastfailed.record([failed(["x"], case=c) for c in cases], {"/t/a.t": cases})
            record, problem = lastfailed.read_record(os.path.join(d, "lastfailed"))
        self.assertIsNone(problem)
        self.assertEqual(record["/t/a.t"], [(n, k + 1) for k, n in enumerate(names)])

    def test_a_case_is_found_by_name_when_its_line_moved(self):
        every = self.cases(("one", 3), ("two", 6), ("two", 9))
        failures = lastfailed.Failures([("one", 1), ("two", 9)], every)
        # Two cases of one name: the line tells them apart.
        self.assertEqual([failures.holds(c) for c in every], [True, False, True])


class ShowingTestTmp(Files):
    """The case's directory, as made or through its links resolved, reads
    $TESTTMP in what its commands printed; another case's does not."""

    def test_both_forms_and_no_other_case(self):
        real = os.path.join(self.dir.name, "real")
        os.makedirs(os.path.join(real, "1"))
        os.symlink(real, os.path.join(self.dir.name, "link"))
        top = os.path.join(self.dir.name, "link", "1")
        streams = Streams(b"MARK")
        streams.out = [bytearray(f"{top}/work\n{real}/1/home\n".encode())]
        streams.err = [bytearray(f"{top}0/work {top}\n".encode()), bytearray(b"none\n")]
        casedir.show_testtmp(streams, top)
        self.assertEqual([bytes(p) for p in streams.out + streams.err],
                         [b"$TESTTMP/work\n$TESTTMP/home\n",
                          f"{top}0/work $TESTTMP\n".encode(), b"none\n"])
        self.assertEqual(casedir.testtmp_text(f"{real}/1/sim: refused", top),
                         "$TESTTMP/sim: refused")


class KeepingACase(Files):
    """A failed case's directory, moved on its file system or copied to another."""

    def make_case(self, name):
        import socket
        src = os.path.join(self.dir.name, name)
        os.makedirs(os.path.join(src, "work", "sub"))
        self.write(f"{name}/work/sub/file", "data\n")
        os.symlink("sub/file", os.path.join(src, "work", "link"))
        os.mkfifo(os.path.join(src, "work", "fifo"))
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(os.path.join(src, "work", "sock"))
        return src

    def test_special_files_are_left_out_and_named(self):
        def move(src, dest):
            os.rename(src, dest)
            return casedir.strip_special(dest)
        for keep in (casedir.copy_tree, move):
            with self.subTest(keep=keep.__name__):
                dest = os.path.join(self.dir.name, "kept-" + keep.__name__)
                left = keep(self.make_case("case-" + keep.__name__), dest)
                self.assertEqual(left, ["work/fifo (a FIFO)", "work/sock (a socket)"])
                with open(os.path.join(dest, "work", "link")) as f:
                    self.assertEqual(f.read(), "data\n")
                self.assertEqual(sorted(os.listdir(os.path.join(dest, "work"))),
                                 ["link", "sub"])


class Orphans(unittest.TestCase):
    """What a command leaves behind is ended and reaped; the children this
    process keeps for itself (a pool's workers) are neither."""

    def test_a_kept_child_outlives_the_end_of_orphans(self):
        kept = os.fork()
        if kept == 0:
            time.sleep(30)
            os._exit(0)
        orphan = os.fork()
        if orphan == 0:
            time.sleep(30)
            os._exit(0)
        supervise.KEPT.add(kept)
        try:
            supervise.end_orphans(-1)
            self.assertEqual(os.waitpid(kept, os.WNOHANG), (0, 0))
            with self.assertRaises(ChildProcessError):
                os.waitpid(orphan, os.WNOHANG)
        finally:
            supervise.KEPT.discard(kept)
            os.kill(kept, signal.SIGKILL)
            os.waitpid(kept, 0)


class Starting(unittest.TestCase):
    """A program as the runner starts it: in its directory, the runner's own
    left as it was, SIGPIPE at its default and no descriptor of the
    runner's, alone and beside another thread (where subprocess starts it)."""

    # The shell lists its own descriptors with its builtins only: a pipeline
    # would hold pipes of its own while another process read the list.
    SCRIPT = ('pwd; i=0; while [ $i -lt 256 ]; do [ ! -e /proc/$$/fd/$i ] || printf "%s " $i; '
              'i=$((i + 1)); done; echo; yes | head -n 1; echo err >&2; exit 3')

    def run_one(self, where, **given):
        proc = spawn.start("/bin/sh", ["sh", "-c", self.SCRIPT], where, {"PATH": os.defpath},
                           **given)
        chunks = []
        while True:
            chunk = os.read(proc.stdout, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        err = os.read(proc.stderr, 65536) if proc.stderr is not None else None
        status = proc.wait()
        proc.close()
        return b"".join(chunks).decode(), err, status

    def test_alone_and_beside_a_thread(self):
        here = os.getcwd()
        leaked = os.open(os.devnull, os.O_RDONLY)  # inheritable, as a caller's would be
        os.set_inheritable(leaked, True)
        stop = threading.Event()
        try:
            for threaded in (False, True):
                other = threading.Thread(target=stop.wait) if threaded else None
                if other:
                    other.start()
                with tempfile.TemporaryDirectory() as where:
                    out, err, status = self.run_one(where)
                    self.assertEqual((out, err, status),
                                     (f"{os.path.realpath(where)}\n0 1 2 \ny\n", b"err\n", 3))
                    out, err, status = self.run_one(where, stderr=spawn.STDOUT)
                    self.assertEqual((out.splitlines()[-1], err, status), ("err", None, 3))
                self.assertEqual(os.getcwd(), here)
                if other:
                    stop.set()
                    other.join()
        finally:
            os.close(leaked)

    def test_errors(self):
        with self.assertRaises(FileNotFoundError):
            spawn.start("/nonexistent/program", ["program"], "/", {})
        with self.assertRaises(FileNotFoundError):
            spawn.start("/bin/true", ["true"], "/nonexistent/directory", {})
        self.assertEqual(sorted(os.listdir("/proc/self/fd")), sorted(self.fds_before))

    def setUp(self):
        spawn.start("/bin/true", ["true"], "/", {}).wait()  # the run's /dev/null opened
        self.fds_before = os.listdir("/proc/self/fd")


if __name__ == "__main__":
    unittest.main()
