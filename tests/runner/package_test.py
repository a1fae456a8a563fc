#!/usr/bin/python3
"""The transcript runner's package, module by module: parsing, comparing,
updating and the reports, and one case run through the Runner as another
front end would run it. The package is imported from PYTHONPATH (the
build's libexec/korva-sim); BINDIR names the build's commands, and
KORVA_TEST_LIBEXEC and KORVA_TEST_WRAPPER its stand-ins and emulator."""
import os
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET

from transcript_runner import compare, parse, patterns, spawn, update
from transcript_runner.junit import junit_text
from transcript_runner.model import Case, Result
from transcript_runner.output import Output
from transcript_runner.runner import Runner, settings
from transcript_runner.tap import Tap
from transcript_runner.text import FileError
from transcript_runner import casedir, lastfailed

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
        table = [
            ("== a\n$ x\n? 256\n", "a.t:3: an exit status is a number from 0 to 255: 256"),
            ("== a\n$ x\n? 1\nout\n", "a.t:4: output after the exit status of the command"),
            ("== a\n$ x\n@\\q\n", "a.t:3: unknown escape in an @ line: \\q"),
            ("== a\n$ x\n( (re)\n", "a.t:3: a bad regular expression"),
            ("== a\nscenrio x\n$ x\n", "(did you mean scenario?)"),
            ("== a\n", "a.t:1: the case has no command"),
            ("timeout 0\n== a\n$ x\n", "a.t:1: a timeout is a number of seconds above 0"),
            ("nothing\n", "a.t:1: text before the first case"),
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
            (["a", "b"], b"a\nb", False),            # the last newline is missing
            (["a", "@b\\c"], b"a\nb", True),
            (["x[0-9]+y (re)"], b"x12y\n", True),
            (["x[0-9]+y (re)"], b"x12yz\n", False),  # the whole line
            (["a*c?e (glob)"], b"abbbcde\n", True),
            (["a\\*c (glob)"], b"abc\n", False),     # an escaped star is a star
            (["a\\*c (glob)"], b"a*c\n", True),
            (["a.c (glob)"], b"abc\n", False),       # a dot is a dot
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


class Updating(Files):
    def rewrite(self, text, got, mode="w"):
        """TEXT as --update writes it when its commands give GOT: a list of
        (stdout, stderr, status) for each command of its first case."""
        path = self.write("u.t", text, mode)
        case = parse.parse(path)[0]
        edits = [(step, update.rewrite_step(case, step, *g)) for step, g in zip(case.steps, got)
                 if g is not None]
        update.apply_updates(path, edits)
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


def failed(report, message="", time=0.5):
    r = Result(0)
    r.report, r.message, r.time = report, message, time
    return r


class Reports(unittest.TestCase):
    def cases(self):
        return [Case("a.t", "passes", 1, "/"),
                Case("a.t", 'fails "<&>"\x1b', 4, "/"),
                Case("b.t", "another", 2, "/")]

    def test_junit(self):
        results = [failed([], time=0.25),
                   failed(["a.t:5: fails: standard output differs", "    - x\x01"],
                          "standard output differs"),
                   failed([])]
        root = ET.fromstring(junit_text(self.cases(), results, 1.5))
        self.assertEqual((root.get("tests"), root.get("failures"), root.get("time")),
                         ("3", "1", "1.500"))
        suites = root.findall("testsuite")
        self.assertEqual([(s.get("name"), s.get("tests"), s.get("failures"), s.get("time"))
                          for s in suites],
                         [("a.t", "2", "1", "0.750"), ("b.t", "1", "0", "0.500")])
        case = suites[0].findall("testcase")[1]
        self.assertEqual((case.get("name"), case.get("line")), ('fails "<&>"\\x1b', "4"))
        failure = case.find("failure")
        self.assertEqual(failure.get("message"), "standard output differs")
        self.assertIn("    - x\\x01", failure.text)

    def test_tap(self):
        written = []
        out = Output()
        out.write = written.append
        tap = Tap(out)
        tap.start(2)
        cases = self.cases()
        tap.case(cases[0], failed([]), 1)
        tap.case(cases[2], failed(["b.t:2: another # differs"]), 2)
        tap.note("bladesim test: 1 passed, 1 failed")
        self.assertEqual("".join(written), (
            "TAP version 13\n1..2\nok 1 - a.t:1: passes\n"
            "not ok 2 - b.t:2: another\n# b.t:2: another # differs\n"
            "# bladesim test: 1 passed, 1 failed\n"))


@unittest.skipUnless(os.environ.get("BINDIR"), "BINDIR names no build")
class RunningOneCase(Files):
    """A front end's way: the cases of a file, each run with a blade of its own."""

    def test_verdicts_and_report(self):
        path = self.write("c.t", "== passes\n$ bladesim set cpslot 3; getcpslot\n"
                          "getCPSlot: slot 3\n\n== a fresh blade\n$ getcpslot\n"
                          "getCPSlot: slot 3\n")
        opts = settings(os.environ["BINDIR"], standins=os.environ.get("KORVA_TEST_LIBEXEC"),
                        wrapper=os.environ.get("KORVA_TEST_WRAPPER", ""), timeout=30)
        with Runner(opts) as runner:
            results = [runner.run(case) for case in parse.parse(path)]
        self.assertEqual([r.passed for r in results], [True, False])
        self.assertEqual(results[1].text(), (
            f"{path}:6: a fresh blade: standard output differs\n"
            "    $ getcpslot\n"
            "  standard output (- wanted, + got):\n"
            "    - getCPSlot: slot 3\n"
            "    + getCPSlot: slot 5\n"))
        self.assertEqual(os.listdir(runner.dirs.base) if os.path.exists(runner.dirs.base)
                         else [], [])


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
                results = [failed(["x"] if i in bad else []) for i in ran]
                new = lastfailed.merged(old, cases, results, {"/t/a.t": every})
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

    def test_a_case_is_found_by_name_when_its_line_moved(self):
        every = self.cases(("one", 3), ("two", 6), ("two", 9))
        failures = lastfailed.Failures([("one", 1), ("two", 9)], every)
        # Two cases of one name: the line tells them apart.
        self.assertEqual([failures.holds(c) for c in every], [True, False, True])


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


class Starting(unittest.TestCase):
    """A program as the runner starts it: in its directory, the runner's own
    left as it was, SIGPIPE at its default and no descriptor of the
    runner's, alone and beside another thread (where subprocess starts it)."""

    SCRIPT = ('pwd; ls /proc/$$/fd | sort -n | tr "\\n" " "; echo; '
              'yes | head -n 1; echo err >&2; exit 3')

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
