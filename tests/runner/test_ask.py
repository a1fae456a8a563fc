#!/usr/bin/python3
"""-i on a pseudo-terminal: the keys, quitting, and no terminal refused."""
import os
import pty
import select
import subprocess
import sys
import unittest

from runner_fixtures import Files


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


if __name__ == "__main__":
    unittest.main()
