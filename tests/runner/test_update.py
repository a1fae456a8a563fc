#!/usr/bin/python3
"""--update: the differing lines rewritten, what it writes read back as
what was printed, and a file changed since it was read left alone."""
import contextlib
import fcntl
import io
import os
import threading
import unittest

from transcript_runner import compare, parse, update

from runner_fixtures import Files, failed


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


if __name__ == "__main__":
    unittest.main()
