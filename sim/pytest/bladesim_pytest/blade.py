"""A simulated blade for tests written in Python: a state directory of its
own, reset to the default blade, driven with bladesim's verbs and the
commands started against it, as a case's lines would start them."""
import os
import re
import subprocess
from collections import namedtuple

from transcript_runner.commands import find_commands, make_wrappers, run_env


class BladesimError(Exception):
    """bladesim refused a verb: its message (what it wrote on standard
    error), its exit status and the words it was given."""

    def __init__(self, message, status, argv):
        super().__init__(message)
        self.message, self.status, self.argv = message, status, argv


# A point of a sweep: its name ("hilGetPLLSync(1,3) #1") and its verdict
# (noticed, missed, hidden, accepted, timed out).
SweepPoint = namedtuple("SweepPoint", "name verdict")
# A sweep: its points in order, its report (the lines of the points let pass
# and the summary) and its status (0 nothing missed, 1 a point missed).
Sweep = namedtuple("Sweep", "points report status")

TAP_POINT = re.compile(r"(?:not )?ok [0-9]+ - (.*) # ([a-z ]+)")


def tap_name(text):
    return re.sub(r"\\(.)", r"\1", text)


class Blade:
    """A fresh blade in the state directory DIRECTORY (made, and reset to the
    default blade), for the commands of BINDIR with the stand-ins of
    STANDINS; the commands run in CWD unless told otherwise. In a cross
    build WRAPPER starts each program, as bladesim test's --wrapper does.
    Each bladesim verb may take TIMEOUT seconds."""

    def __init__(self, directory, bindir, standins, cwd, wrapper="", timeout=120):
        self.dir = os.path.abspath(directory)
        self.cwd = os.path.abspath(cwd)
        self.timeout = timeout
        os.mkdir(self.dir, 0o700)  # no one else may write a state directory
        cmddir = bindir
        if wrapper:
            wrappers = self.dir + ".bin"
            os.mkdir(wrappers)
            cmddir = make_wrappers(wrappers, bindir, find_commands(bindir), wrapper)
        self.bladesim_path = os.path.join(cmddir, "bladesim")
        # The environment of a case: the caller's without the simulator's own
        # settings, the commands first on PATH, the stand-ins, this blade.
        self.env = run_env(cmddir, os.path.abspath(standins), wrapper)
        self.env["KORVA_SIM_DIR"] = self.dir
        self.bladesim("reset")

    def bladesim(self, *words):
        """Runs bladesim WORDS against this blade: what it printed. A refusal
        raises BladesimError with its message."""
        argv = [self.bladesim_path] + [str(w) for w in words]
        try:
            done = subprocess.run(argv, env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                  capture_output=True, encoding="utf-8", errors="replace",
                                  timeout=self.timeout)
        except subprocess.TimeoutExpired:
            raise BladesimError(f"bladesim {words[0]} timed out after {self.timeout} s", None,
                                argv) from None
        except OSError as e:
            raise BladesimError(f"cannot start {argv[0]}: {e.strerror}", None, argv) from None
        if done.returncode != 0:
            message = done.stderr.rstrip("\n") or \
                f"bladesim {words[0]} exited with {done.returncode}"
            raise BladesimError(message, done.returncode, argv)
        return done.stdout

    def set(self, key, value):
        """bladesim set KEY VALUE: a number, or a name where the key has one."""
        self.bladesim("set", key, value)

    def get(self, key):
        """bladesim get KEY: the value as it prints it, without its newline."""
        out = self.bladesim("get", key)
        return out[:-1] if out.endswith("\n") else out

    def fail(self, op, result, count=None):
        """bladesim fail OP RESULT [COUNT]: the next COUNT calls of OP (every
        call when None) return RESULT."""
        self.bladesim("fail", op, result, *([] if count is None else [count]))

    def clear(self):
        """bladesim clear: every fault removed."""
        self.bladesim("clear")

    def load(self, scenario):
        """bladesim load SCENARIO (a path from the test's own directory)."""
        self.bladesim("load", os.path.abspath(scenario))

    def load_trace(self, trace):
        """bladesim load --trace TRACE: the blade answers as the traced one did."""
        self.bladesim("load", "--trace", os.path.abspath(trace))

    def save(self, path):
        """bladesim save PATH: the blade as a scenario file; "-" returns its text."""
        return self.bladesim("save", path if str(path) == "-" else os.path.abspath(path))

    def calls(self):
        """The call log, oldest first, a line an entry."""
        return self.bladesim("calls").splitlines()

    def errlog(self):
        """The error-log entries raised, a line each."""
        return self.bladesim("errlog").splitlines()

    def run(self, *argv, input=None, cwd=None, env=None, timeout=None):
        """Runs the program ARGV (a command's name is found on the commands'
        PATH) against this blade, with text output: what subprocess.run
        returns. ENV adds to the blade's environment; standard input is
        INPUT, else empty."""
        full = dict(self.env, **(env or {}))
        return subprocess.run([os.fspath(a) for a in argv], env=full, cwd=cwd or self.cwd,
                              input=input, stdin=None if input is not None else subprocess.DEVNULL,
                              capture_output=True, encoding="utf-8", errors="replace",
                              timeout=timeout)

    def sweep(self, *argv, accept=None, jobs=None, env=None, timeout=None):
        """bladesim sweep -- ARGV, each blade a copy of this one as it now is
        (saved as the sweep's scenario): a Sweep of its points and verdicts.
        ACCEPT is a file of accepted points, JOBS the runs at a time. A sweep
        that cannot be made raises BladesimError with its message."""
        scenario = self.dir + ".sweep.scn"
        self.save(scenario)
        words = [self.bladesim_path, "sweep", "--tap", "--scenario", scenario]
        if accept is not None:
            words += ["--accept", os.path.abspath(accept)]
        if jobs is not None:
            words += ["-j", str(jobs)]
        words += ["--"] + [os.fspath(a) for a in argv]
        full = dict(self.env, **(env or {}))
        try:
            done = subprocess.run(words, env=full, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                  capture_output=True, encoding="utf-8", errors="replace",
                                  timeout=timeout)
        finally:
            os.unlink(scenario)
        if done.returncode not in (0, 1):
            raise BladesimError(done.stderr.rstrip("\n") or
                                f"bladesim sweep exited with {done.returncode}",
                                done.returncode, words)
        points = [SweepPoint(tap_name(m.group(1)), m.group(2))
                  for m in map(TAP_POINT.fullmatch, done.stdout.splitlines()) if m]
        return Sweep(points, done.stderr, done.returncode)
