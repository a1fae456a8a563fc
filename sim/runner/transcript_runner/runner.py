"""One case run with its own fresh blade, to its verdict: the Runner that
the command, its workers and any other front end call.

    with Runner(settings(BINDIR)) as runner:
        result = runner.run(case)     # a Result: passed, text()
"""
import os
import time
from types import SimpleNamespace

from transcript_runner import supervise
from transcript_runner.casedir import (CaseDirs, make_base, make_blade, remove_tree,
                                       show_testtmp, testtmp_text)
from transcript_runner.commands import case_env, find_commands, make_wrappers, run_env
from transcript_runner.direct import plan, run_direct
from transcript_runner.judge import judge
from transcript_runner.model import Result
from transcript_runner.session import case_script, run_session, script_name
from transcript_runner.text import FileError, shown
from transcript_runner.timelimit import OutOfTime, TimeLimit

# The least time that matching a case's output gets, in seconds, when its
# commands took all of its timeout.
MATCH_TIME = 1.0

# The settings of a run as the command line has them when not given.
DEFAULTS = {"shell": "/bin/sh", "prelude": None, "standins": None, "timeout": 120,
            "keep_failed": None, "retries": 0}


def settings(bindir, **given):
    """The settings of a Runner for the commands of BINDIR: those GIVEN, the
    command line's defaults for the rest (shell, prelude, standins, timeout,
    keep_failed, retries, wrapper)."""
    values = dict(DEFAULTS, wrapper=os.environ.get("BLADESIM_TEST_WRAPPER", ""))
    unknown = set(given) - set(values)
    if unknown:
        raise TypeError(f"unknown settings: {', '.join(sorted(unknown))}")
    values.update(given, bindir=bindir)
    return SimpleNamespace(**values)


def standins_dir(given, default):
    """The stand-ins' directory, as the library finds it: GIVEN, else
    $KORVA_SIM_LIBEXEC, else DEFAULT (the kit's own)."""
    return os.path.abspath(given or os.environ.get("KORVA_SIM_LIBEXEC") or default)


class Runner:
    """Runs cases, each with a blade and directories of its own, under the
    settings ARGS; a worker of the pool takes SHARED, the set-up of the
    process that started it."""

    SHARED = ("bindir", "libexec", "base", "commands", "cmddir", "bladesim", "env", "blade",
              "blade_files", "salt")

    def __init__(self, args, shared=None):
        self.args = args
        if shared:
            self.__dict__.update(shared)
            self.dirs = CaseDirs(self.base, self.blade, self.blade_files, shared["tag"])
            self.dirs.start()
        else:
            self.set_up()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def shared(self, tag):
        """The set-up a worker takes, its directories named with TAG."""
        d = {k: getattr(self, k) for k in self.SHARED}
        d["tag"] = tag
        return d

    def set_up(self):
        args = self.args
        # Written by the case shells after each command; no output holds it.
        self.salt = b"BLADESIM-MARK-" + os.urandom(12).hex().encode()
        self.bindir = os.path.abspath(args.bindir)
        # As the library finds them: a bladesim test inside a case (whose
        # environment has it) uses the stand-ins of the case's own.
        self.libexec = standins_dir(args.standins,
                                    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        self.base = make_base()
        try:
            self.commands = find_commands(self.bindir)
            self.cmddir = self.bindir
            if args.wrapper:
                self.cmddir = make_wrappers(self.base, self.bindir, self.commands, args.wrapper)
            self.bladesim = os.path.join(self.cmddir, "bladesim")
            self.env = run_env(self.cmddir, self.libexec, args.wrapper)
            self.blade, self.blade_files = make_blade(self.base, self.bladesim, self.env,
                                                      args.timeout)
        except BaseException:
            remove_tree(self.base)
            raise
        self.dirs = CaseDirs(self.base, self.blade, self.blade_files)

    def start(self):
        """Starts making the cases' directories ahead (else the first case does)."""
        self.dirs.start()

    def close(self, remove_base=True):
        """Ends what the cases left running, where this process is their
        subreaper, before the directories they may still write go."""
        if supervise.SUBREAPER:
            supervise.end_orphans(None)
        self.dirs.close(remove_base)

    def load(self, scenario, env, cwd):
        """Applies a scenario to the case's blade: (ok, message lines)."""
        err, status, timed_out = supervise.run_program([self.bladesim, "load", scenario], cwd,
                                                       env, self.args.timeout)
        if timed_out:
            return False, [f"bladesim load timed out after {self.args.timeout} s"]
        return status == 0, [shown(ln) for ln in err.decode("utf-8", "replace").splitlines()]

    def check_scenarios(self, cases):
        """Each scenario is loaded once into a blade of its own before anything runs."""
        seen = set()
        for case in cases:
            for scenario, line, _ in case.scenarios:
                if scenario in seen:
                    continue
                # Loaded from here, so that its messages name it as the caller does.
                shown_path = os.path.relpath(scenario)
                if shown_path.startswith("../"):
                    shown_path = scenario
                top = self.dirs.take()
                ok, lines = self.load(shown_path, case_env(self.env, case, top), os.getcwd())
                self.dirs.give_back(top)
                seen.add(scenario)
                if not ok:
                    raise FileError("\n".join([f"{shown(case.path)}:{line}: the scenario is "
                                               "refused:"] + ["  " + ln for ln in lines]))

    def run(self, case, index=0):
        """What the case came to (a Result, numbered INDEX): a failing case
        is tried again, each try on a fresh blade, as its retries line or
        the run's retries say (retry.py)."""
        from transcript_runner.retry import retried
        retries = case.retries if case.retries is not None else getattr(self.args, "retries", 0)
        return retried(self.try_case, case, index, retries)

    def try_case(self, case, index, keep):
        """One try of the case: a Result numbered INDEX. A failed one is kept
        under --keep-failed when KEEP."""
        result = Result(index, case)
        start = result.start = time.monotonic()
        result.started = time.time()
        top = self.dirs.take()
        try:
            self.run_in(case, top, result)
            if result.report and keep and self.args.keep_failed:
                result.report += self.dirs.keep(case, top, self.args.keep_failed)
            else:
                self.dirs.give_back(top)
        except BaseException:
            self.dirs.give_back(top)
            raise
        result.time = time.monotonic() - start
        return result

    def run_in(self, case, top, result):
        env = case_env(self.env, case, top)
        work = env["PWD"]
        for scenario, line, _ in case.scenarios:
            ok, lines = self.load(scenario, env, work)
            lines = [testtmp_text(ln, top) for ln in lines]
            if not ok:
                result.report += [f"{shown(case.path)}:{line}: {shown(case.name)}: the "
                                  "scenario is refused"] + ["    " + ln for ln in lines]
                result.message = "the scenario is refused"
                result.unfixable = True
                return
        supervise.become_subreaper()
        start = time.monotonic()
        run = self.run_commands(case, top, env, work)
        # The matching has what is left of the case's time, MATCH_TIME at least.
        left = max(run.timeout - (time.monotonic() - start), MATCH_TIME)
        try:
            with TimeLimit(left):
                judge(case, run, result)
        except OutOfTime:  # after the matching, as the report was made
            if not result.out_of_time:
                result.report.append(f"{case.title()}: timed out after {run.timeout} s "
                                     "matching its output")
                result.message = "timed out matching its output"
                result.unfixable = result.out_of_time = result.timed_out = True

    def run_commands(self, case, top, env, work):
        """Runs the case's commands, directly or by the shell: what they gave."""
        timeout = case.timeout or self.args.timeout
        direct = plan(case, self.commands, self.cmddir, self.args.prelude)
        if direct:
            merged = False
            streams, status, timed_out = run_direct(direct, work, env, timeout, self.salt,
                                                    self.dirs.tidy)
        else:
            script, merged = case_script(case, self.salt, self.args.prelude)
            name = script_name(self.args.shell)
            with open(os.path.join(top, name), "wb") as f:
                f.write(script)
            streams, status, timed_out = run_session(name, top, dict(env, PWD=top),
                                                     self.args.shell, merged, timeout, self.salt,
                                                     self.dirs.tidy)
        show_testtmp(streams, top)
        return SimpleNamespace(streams=streams, status=status, timed_out=timed_out,
                               timeout=timeout, merged=merged)
