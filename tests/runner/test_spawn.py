#!/usr/bin/python3
"""A program as the runner starts it, and the errors of starting one."""
import os
import tempfile
import threading
import unittest

from transcript_runner import spawn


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
