#!/usr/bin/python3
"""The bound on matching a case's output, and the caller's alarm put back."""
import signal
import time
import unittest

from transcript_runner import patterns
from transcript_runner.timelimit import OutOfTime, TimeLimit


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
        # A block that ends well within its time (half a second, which a
        # loaded emulator's scheduling does not reach), then longer than it.
        with TimeLimit(0.5):
            pass
        time.sleep(0.6)  # an alarm of its own is never left to ring
        self.assertEqual(rang, [1])


if __name__ == "__main__":
    unittest.main()
