"""The time that matching a case's output may take. A (re) line's regular
expression may backtrack for longer than any case runs, and nothing but a
signal stops it: Python's matching looks for signals as it goes. So the
matching runs under an alarm (SIGALRM) set to what is left of the case's
timeout; a front end that runs cases on a thread other than the main one,
where Python takes no signals, matches without the bound."""
import signal
import threading
import time


class OutOfTime(Exception):
    """The matching of a case's output took the rest of its time."""


class TimeLimit:
    """A block of code that OutOfTime ends after SECONDS. An alarm of the
    caller's own, set before, is put back with what was left of it."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.armed = self.active = False

    def __enter__(self):
        if threading.current_thread() is not threading.main_thread():
            return self
        self.before = signal.signal(signal.SIGALRM, self.ring)
        self.start = time.monotonic()
        self.armed = self.active = True
        self.caller = signal.setitimer(signal.ITIMER_REAL, self.seconds)
        return self

    def ring(self, signum, frame):
        if self.active:
            self.active = False
            raise OutOfTime()

    def __exit__(self, *_):
        if not self.armed:
            return
        self.active = False  # an alarm from here on ends nothing
        signal.setitimer(signal.ITIMER_REAL, 0)
        # None: a handler that was not set from Python, which is the default.
        signal.signal(signal.SIGALRM, self.before if self.before is not None else signal.SIG_DFL)
        left, interval = self.caller
        if left:
            spent = time.monotonic() - self.start
            signal.setitimer(signal.ITIMER_REAL, max(left - spent, 0.001), interval)
