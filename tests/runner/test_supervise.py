#!/usr/bin/python3
"""The processes a command leaves behind, ended and reaped."""
import os
import signal
import time
import unittest

from transcript_runner import supervise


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


if __name__ == "__main__":
    unittest.main()
