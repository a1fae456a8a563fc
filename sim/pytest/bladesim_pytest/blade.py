"""A simulated blade for tests written in Python: a state directory of its
own, reset to the default blade, driven with bladesim's verbs and the
programs started against it, as a case's lines would start them: by a
process of the blade's own (serve.py), which ends what they leave running
when the blade is closed, as a case's end does."""
import os
import re
import signal
import subprocess
import sys
import threading
from collections import namedtuple

from bladesim_pytest import kit
from transcript_runner.commands import find_commands, make_wrappers, run_env
from transcript_runner.pool import receive, send


class BladesimError(Exception):
    """bladesim refused a verb: its message (what it wrote on standard
    error), its exit status and the words it was given."""

    def __init__(self, message, status, argv):
        super().__init__(message)
        self.message, self.status, self.argv = message, status, argv


class RunTimedOut(subprocess.TimeoutExpired):
    """A program of Blade.run that took its whole time, and was ended with
    what it had started."""

    def __str__(self):
        return (f"blade.run: {self.cmd[0]} timed out after {self.timeout} s and was ended, "
                "with what it had started (the bound: run's timeout, else --bladesim-timeout)")


def has_nul(words):
    return any("\0" in w for w in words)


class Programs:
    """The process that starts a blade's programs (serve.py programs),
    started at its first program; one that a program's wait was cut short
    in (a signal, pytest-timeout) is ended with all it ran, and the next
    program starts a new one."""

    def __init__(self):
        self.proc = None
        self.lock = threading.Lock()

    def run(self, asked):
        """The answer to ASKED (serve.run_program's words); one program at a
        time, whichever thread asks."""
        with self.lock:
            return self.ask(asked)

    def ask(self, asked):
        if self.proc is None:
            serve = os.path.join(os.path.dirname(os.path.abspath(__file__)), "serve.py")
            self.proc = subprocess.Popen([sys.executable, "-I", "-S", serve, kit.LIBEXEC,
                                          "programs", *kit.tied()], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE)
        try:
            send(self.proc.stdin, asked)
            got = receive(self.proc.stdout)
        except BaseException:
            self.close(signal.SIGTERM)
            raise
        if got is None:
            status = self.close()
            raise BladesimError(f"blade.run: the process that runs the blade's programs ended "
                                f"(status {status})", None, asked["argv"])
        return got

    def close(self, signum=None):
        """Ends the process, and with it what the programs left running: its status."""
        if self.proc is None:
            return None
        proc, self.proc = self.proc, None
        if signum:
            proc.send_signal(signum)
        try:
            proc.stdin.close()
        except OSError:
            pass
        status = proc.wait()
        proc.stdout.close()
        return status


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
    Each bladesim verb, and each program of run() unless told otherwise,
    may take TIMEOUT seconds. close() ends what its programs left running."""

    def __init__(self, directory, bindir, standins, cwd, wrapper="", timeout=120):
        __tracebackhide__ = True
        self.dir = os.path.abspath(directory)
        self.cwd = os.path.abspath(cwd)
        self.timeout = timeout
        self.standins, self.wrapper = os.path.abspath(standins), wrapper
        self.programs = Programs()
        os.mkdir(self.dir, 0o700)  # no one else may write a state directory
        self.cmddir = bindir
        if wrapper:
            wrappers = self.dir + ".bin"
            os.mkdir(wrappers)
            self.cmddir = make_wrappers(wrappers, bindir, find_commands(bindir), wrapper)
        self.bladesim_path = os.path.join(self.cmddir, "bladesim")
        self.bladesim("reset")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        """Ends what the blade's programs left running (SIGTERM, then SIGKILL)."""
        self.programs.close()

    @property
    def env(self):
        """The environment of a case, made from the process's as it is now:
        the caller's without the simulator's own settings (every KORVA_
        variable, KORVA_SLOTNO too) and bladesim test's, the commands first
        on PATH, the stand-ins, LC_ALL=C, this blade."""
        env = run_env(self.cmddir, self.standins, self.wrapper)
        env["KORVA_SIM_DIR"] = self.dir
        return env

    def bladesim(self, *words):
        """Runs bladesim WORDS against this blade: what it printed. A refusal
        raises BladesimError with its message."""
        __tracebackhide__ = True
        argv = [self.bladesim_path] + [str(w) for w in words]
        if has_nul(argv):
            raise BladesimError(f"bladesim {shown_word(words[0])}: a word holds a NUL byte, "
                                "which no program can be given", None, argv)
        try:
            done = subprocess.run(argv, env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                  capture_output=True, encoding="utf-8", errors="replace",
                                  timeout=self.timeout)
        except subprocess.TimeoutExpired:
            raise BladesimError(f"bladesim {words[0]} timed out after {self.timeout} s", None,
                                argv) from None
        except OSError as e:
            raise BladesimError(f"cannot start {argv[0]}: {e.strerror}", None, argv) from None
        except KeyboardInterrupt:  # shown at the test's line, not subprocess's
            raise KeyboardInterrupt from None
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
        returns. The environment is the blade's (env, made as run is
        called) with ENV added; standard input is INPUT, else empty. It
        returns when the program ends, as a case's command does: what it
        left running goes on until the blade is closed. A program still
        running after TIMEOUT seconds (else the blade's timeout) is ended
        with its process group, and RunTimedOut (a
        subprocess.TimeoutExpired) raised."""
        __tracebackhide__ = True
        words = [os.fspath(a) for a in argv]
        full = dict(self.env, **(env or {}))
        where = os.fspath(cwd or self.cwd)
        if has_nul(words + list(full) + list(full.values()) + [where]):
            raise BladesimError("blade.run: a word, a variable or the directory holds a NUL "
                                "byte, which no program can be given", None, words)
        if isinstance(input, str):
            input = input.encode("utf-8")
        limit = self.timeout if timeout is None else timeout
        try:
            kind, status, out, err = self.programs.run(
                {"argv": words, "cwd": where, "env": full, "input": input, "timeout": limit})
        except KeyboardInterrupt:  # shown at the test's line, not the plugin's
            raise KeyboardInterrupt from None
        if kind == "oserror":
            raise OSError(status, out, err)
        out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        if kind == "timeout":
            raise RunTimedOut(words, limit, out, err)
        return subprocess.CompletedProcess(words, status, out, err)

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


def shown_word(word):
    return str(word).replace("\0", "\\0")
