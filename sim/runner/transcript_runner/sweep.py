"""bladesim sweep: a command run once on a fresh blade without a fault, then
once for each platform call of that run with exactly that call failing,
every other call answering as before; the points the command lets pass.

Each run is one of the runner's cases in all but its parsing: a fresh copy
of the blade, a directory of its own, the command supervised as a case's
commands are (a group of its own, the timeout, the orphans it leaves, the
cap on its output), the pool's workers for -j."""
import argparse
import os
import re
import shlex
import shutil
import signal
import sys
import time
from types import SimpleNamespace

from transcript_runner import options, outfiles, supervise
from transcript_runner import spawn
from transcript_runner.casedir import make_keep_dir, write_file
from transcript_runner.commands import case_env
from transcript_runner.judge import kept
from transcript_runner.output import OUT
from transcript_runner.runner import DEFAULTS, Runner, settings
from transcript_runner.streams import OUTPUT_CAP, Streams
from transcript_runner.supervise import watch
from transcript_runner.tap import bail_out
from transcript_runner.sweep_points import FAILURES, OPERATIONS, command_of, points_of, \
    queue_left, scenario_text
from transcript_runner.sweep_report import Accepted, junit_report, refused_junit, report_lines, \
    summary, sweep_junit, sweep_tap, verdict_line, verdict_of
from transcript_runner.text import FileError, Interrupted, WorkerEnded, shown

PROG = "bladesim sweep"
# The programs whose first argument is the script they run.
INTERPRETERS = frozenset(("sh", "bash", "dash", "ksh", "mksh", "zsh", "busybox", "python3",
                          "python", "perl"))


class Refused(Exception):
    """The sweep cannot be made: one line, status 2."""


class Parser(options.Parser):
    """A wrong option is one line, status 2: bladesim --help and bladesim(1)
    say the rest."""

    def error(self, message):
        self.exit(2, f"{PROG}: {message}\n")

    def print_usage(self, file=None):
        pass


def parser():
    ap = Parser(prog=PROG, description="Fails each platform call of COMMAND's run "
                "in turn and reports the failures it lets pass.")
    add = ap.add_argument
    add("--bindir", required=True, help=argparse.SUPPRESS)
    add("--list", action="store_true", help="print the fault points and run nothing more")
    add("--result", metavar="OP=VALUE", action="append", default=[],
        help="the result a failing call of OP gives")
    add("--scenario", metavar="FILE", help="start every blade from this scenario")
    add("--accept", metavar="FILE", help="points the command may let pass, each with a reason")
    add("--timeout", metavar="SECONDS", type=int, default=DEFAULTS["timeout"],
        help="the time one run may take (default: 120)")
    add("-j", "--jobs", metavar="N", type=int, help="run N points at a time")
    add("--shard", metavar="K/N", help="run the K-th of N parts of the points")
    add("--junit", metavar="FILE", help="write a JUnit XML report to FILE")
    add("--tap", action="store_true", help="report in TAP version 13")
    add("--keep-failed", metavar="DIR", help="keep the blades of the points let pass under DIR")
    add("--progress", action=argparse.BooleanOptionalAction, default=None,
        help="show a status line on a terminal (default: when standard output is one)")
    add("command", nargs=argparse.REMAINDER, help="-- COMMAND [ARG...]")
    return ap


def parse_args(argv):
    ap = parser()
    ap.set_defaults(retries=0)  # a point's run is tried once
    args = ap.parse_args(argv)
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        ap.error("no COMMAND: bladesim sweep [OPTION...] -- COMMAND [ARG...]")
    options.check_numbers(ap, args)
    # An empty name (an unset variable in a script) is refused, not taken for no option.
    for option, value in (("--junit", args.junit), ("--keep-failed", args.keep_failed),
                          ("--accept", args.accept), ("--scenario", args.scenario)):
        if value == "":
            ap.error(f"{option} takes a name, and it is empty")
    args.shards = options.shards(ap, args.shard)
    if args.junit is None and os.environ.get("XML_OUTPUT_FILE"):
        args.junit = os.environ["XML_OUTPUT_FILE"]
    if args.keep_failed is None and os.environ.get("TEST_UNDECLARED_OUTPUTS_DIR"):
        args.keep_failed = os.environ["TEST_UNDECLARED_OUTPUTS_DIR"]
    if args.keep_failed:
        args.keep_failed = os.path.abspath(args.keep_failed)
    args.failures = failures(args.result)
    if args.progress and args.tap:
        ap.error("--progress: not with --tap")
    args.interactive = False
    args.progress = options.progress_wanted(ap, args)
    return args


def failures(given):
    """The result each operation fails with: FAILURES, changed by --result."""
    out = dict(FAILURES)
    for item in given:
        op, eq, value = item.partition("=")
        if op not in OPERATIONS:
            raise Refused(f"--result: unknown operation: {shown(op)}")
        if not eq or not re.fullmatch(r"-?[0-9]{1,10}", value, re.A) or \
                not -2**31 <= int(value) < 2**31:
            raise Refused(f"--result {op} takes a number from -2147483648 to 2147483647: "
                          f"{shown(value)}")
        v = int(value)
        if v == 0:
            raise Refused(f"--result {op}: 0 is a call that succeeds")
        if op == "oscillatortest" and not 1 <= v <= 255:
            raise Refused(f"--result oscillatortest takes an end status from 1 to 255: {v}")
        if op == "spinfab" and not (v % 256 == 0 and 1 <= v // 256 <= 255 or
                                    1 <= v <= 64 and not 17 <= v <= 23 and v != 28):
            raise Refused("--result spinfab takes an exit status from 1 to 255 times 256, or a "
                          f"signal from 1 to 64 that ends a process: {v}")
        out[op] = v
    return out


def resolved(command, search):
    """COMMAND's words as run from a directory of its own: the program and,
    for an interpreter, the script it runs, named from the caller's
    directory, made absolute; a program without a slash is looked for on
    SEARCH, the runs' PATH. Refused when the program cannot be found."""
    words = list(command)
    program = words[0]
    if "/" in program:
        path = os.path.abspath(program)
    else:
        path = shutil.which(program, path=search)
        if path is None:
            raise Refused(f"cannot start {shown(program)}: not found")
        path = os.path.abspath(path)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise Refused(f"cannot start {shown(program)}: not an executable file")
    words[0] = path if "/" in program else program
    if os.path.basename(program) in INTERPRETERS and len(words) > 1 and \
            not words[1].startswith("-") and os.path.isfile(words[1]):
        words[1] = os.path.abspath(words[1])
    return path, words


def script_name(command):
    """The name a report gives COMMAND: the script an interpreter runs, else
    the program's."""
    if os.path.basename(command[0]) in INTERPRETERS and len(command) > 1 and \
            not command[1].startswith("-"):
        return os.path.basename(command[1])
    return os.path.basename(command[0])


class SweepRunner(Runner):
    """A Runner whose cases are runs of the sweep's command: CASE.point, the
    point failed (None for the run without a fault)."""

    def run_in(self, case, top, result):
        env = case_env(self.env, case, top)
        work = env["PWD"]
        trace = os.path.join(top, "trace")
        env["KORVA_TRACE"] = trace
        result.status, result.cannot, result.refused = None, "", []
        if case.point is not None:
            scn = os.path.join(top, "point.scn")
            write_file(scn, scenario_text(case.point, case.failure).encode())
            ok, lines = self.load(scn, env, work)
            if not ok:
                result.refused = lines
                return
        supervise.become_subreaper()
        streams = Streams(self.salt)
        try:
            proc = spawn.start(case.program, case.words, work, env)
        except OSError as e:
            result.cannot = e.strerror or str(e)
            return
        streams, status, timed_out = watch(proc, streams, self.args.timeout, self.dirs.tidy)
        result.status, result.timed_out = status, timed_out
        result.stdout, result.stderr = kept(streams.out), kept(streams.err)
        result.cut = streams.cut[1] if streams.cut else ""  # the stream past the cap
        sim = os.path.join(top, "sim")
        result.calls = read_or_empty(os.path.join(sim, "calls"))
        result.trace = read_or_empty(trace)
        if case.point is not None:
            result.left = queue_left(read_or_empty(os.path.join(sim, "state")), case.point.op)
        # The blades of the points let pass are the ones --keep-failed keeps.
        if status == 0 and not timed_out and case.point is not None:
            result.report = ["let pass"]


def read_or_empty(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def last_line(result):
    """The last line COMMAND printed: of its standard output, else of its
    standard error."""
    for data in (result.stdout, result.stderr):
        lines = [ln for ln in data.decode("utf-8", "replace").splitlines() if ln.strip()]
        if lines:
            return shown(lines[-1])
    return ""


def status_text(status):
    """A run's status as the report says it: above 128, the signal that
    would have ended it with that status too."""
    if status is not None and 128 < status < 128 + 65:
        try:
            name = signal.Signals(status - 128).name
        except ValueError:
            name = f"signal {status - 128}"
        return f"exit status {status} ({name}, if a signal ended it)"
    return f"exit status {status}"


def load_scenario(runner, scenario):
    """Loads SCENARIO into the blade every run's is a copy of."""
    env = dict(runner.env, KORVA_SIM_DIR=runner.blade)
    err, status, timed_out = supervise.run_program([runner.bladesim, "load", scenario],
                                                   os.getcwd(), env, runner.args.timeout)
    if status != 0 or timed_out:
        lines = err.decode("utf-8", "replace").splitlines()
        raise Refused(f"the scenario is refused: {shown(scenario)}" +
                      "".join("\n  " + shown(ln) for ln in lines))
    runner.blade_files = [e.name for e in os.scandir(runner.blade) if e.is_file()]
    runner.dirs.files = runner.blade_files
    return scenario_ops(read_or_empty(os.path.join(runner.blade, "state")))


def scenario_ops(state):
    """The operations a blade's state (bytes) sets a fault or queues answers
    on."""
    ops = set()
    for line in state.decode("utf-8", "surrogateescape").splitlines():
        key = line.split(" ", 1)[0]
        for prefix in ("fail.", "answer."):
            if key.startswith(prefix) and key != "answer.taken":
                ops.add(key[len(prefix):])
    return ops


def check_conflicts(scenario, ops, points):
    """Refuses a sweep whose scenario sets faults or answers on an operation
    of its points: the answers that fail one call of it would change how the
    others answer."""
    taken = sorted({p.op for p in points} & ops)
    if taken:
        raise Refused(f"the scenario {shown(scenario)} sets faults or answers on "
                      f"{', '.join(taken)}, whose calls the sweep fails itself: a sweep starts "
                      "from a scenario of the blade's state alone")


def first_run(runner, args, base_case):
    """The run without a fault: its Result, or Refused."""
    r = runner.run(base_case, 0)
    name = shlex.join(args.command)
    if r.cannot:
        raise Refused(f"cannot start {shown(name)}: {r.cannot}")
    if r.timed_out:
        raise Refused(f"{shown(name)} times out with no fault injected: after {args.timeout} s")
    if r.cut:
        raise Refused(f"{shown(name)} prints more than {OUTPUT_CAP} bytes on its {r.cut} "
                      "with no fault injected: a run is ended there")
    if r.status != 0:
        said = last_line(r)
        raise Refused(f"{shown(name)} fails with no fault injected: {status_text(r.status)}" +
                      (f" (last output: {said})" if said else ""))
    return r


def run_points(runner, args, cases, ended=lambda r: None):
    """The Results of CASES (runs of points), in their order; ENDED(result)
    is called as each run ends."""
    if args.jobs > 1 and len(cases) > 1:
        from transcript_runner import pool
        # The pool's workers make the runner of their module's name.
        pool.Runner = SweepRunner
        p = pool.Pool(runner, runner.args, cases, min(args.jobs, len(cases)))
        try:
            results = []
            for r in p.results(len(cases)):
                ended(r)
                results.append(r)
        except Interrupted as e:
            p.close(e.signum)  # the workers end their runs at once
            raise
        except BaseException:
            p.close(signal.SIGTERM)
            raise
        p.close()
        return sorted(results, key=lambda r: r.index)
    runner.start()
    results = []
    for i, c in enumerate(cases):
        results.append(runner.run(c, i))
        ended(results[-1])
    return results


class SweepProgress:
    """The status line of a sweep on a terminal: the points that have ended,
    those missed, and the next one; each point let pass has its report line
    above the status line as soon as its run ends."""

    def __init__(self, name, points, args):
        from transcript_runner.progress import Progress, Tally
        self.name, self.points, self.timeout = name, points, args.timeout
        self.tally = Tally(Progress(OUT), len(points), "missed")
        self.left = set(range(len(points)))
        self.tally.running(points[0].name if points else "")

    def ended(self, v):
        self.left.discard(self.points.index(v.point))
        line = verdict_line(self.name, v, self.timeout)
        now = self.points[min(self.left)].name if self.left else ""
        self.tally.ended("missed" if v.kind == "missed" else None,
                         (lambda: OUT.write(line + "\n")) if line else None, now)

    def close(self):
        self.tally.close()


def check_point(first_calls, point, r):
    """What is wrong with the run of POINT (its Result R), from its own
    call log and blade: its calls up to the point's must be the first
    run's, and the point's answers all taken (the failure by exactly that
    call), or ""."""
    if r.cannot or r.refused:
        return "could not run: " + (r.cannot or " ".join(r.refused))
    if r.timed_out:
        return ""
    mine = r.calls.splitlines()
    want = first_calls[:point.at + 1]
    if mine[:point.at + 1] != want:
        return "its calls before the point are not those of the run without a fault"
    if r.left is not None and r.left.strip() != "*":
        return "the failing call was not made"
    return ""


def not_an_input(report, inputs):
    """Refuses a JUnit REPORT that is one of the files the sweep reads: its
    accept file, its scenario, its command's program or a file its words
    name (INPUTS, None for none)."""
    if not report:
        return
    try:
        outfiles.not_an_input(report, [f for f in inputs if f and os.path.exists(f)],
                              "an input of the sweep")
    except OSError as e:
        raise Refused(f"cannot write the JUnit report {shown(report)}: {e.strerror}") from None


def open_report(args, inputs):
    """Checks the JUnit report's file (none of the sweep's INPUTS) before any
    run, and makes it say that the sweep did not end until its end replaces
    it (args.report)."""
    not_an_input(args.junit, inputs)
    if args.junit:
        try:
            args.report = junit_report(args.junit, time.time())
        except OSError as e:
            raise Refused(f"cannot write the JUnit report {shown(args.junit)}: "
                          f"{e.strerror}") from None


def sweep(args):
    started = time.monotonic()
    accepted = Accepted.read(args.accept) if args.accept else Accepted.none()
    name = script_name(args.command)
    why = make_keep_dir(args.keep_failed) if args.keep_failed else ""
    if why:
        raise Refused(f"--keep-failed: cannot make {shown(args.keep_failed)}: {why}")
    runner = SweepRunner(settings(args.bindir, timeout=args.timeout,
                                  keep_failed=args.keep_failed))
    with runner:
        path, words = resolved(args.command, runner.env["PATH"])
        open_report(args, [args.accept, args.scenario, path] + words)
        ops = load_scenario(runner, args.scenario) if args.scenario else set()
        supervise.take_signals()

        def case(point, n):
            return SimpleNamespace(path=name, line=n, directory=os.getcwd(), point=point,
                                   failure=args.failures.get(point.op) if point else None,
                                   program=path, words=words, retries=0,
                                   kept_name=None)

        first = first_run(runner, args, case(None, 0))
        points = points_of(first.calls)
        check_conflicts(args.scenario, ops, points)
        if args.shards:
            k, n = args.shards
            points = [p for i, p in enumerate(points) if i % n == k]
        if args.list:
            sys.stdout.write("".join(p.name + "\n" for p in points))
            return 0
        cases = [case(p, i + 1) for i, p in enumerate(points)]
        first_calls = first.calls.splitlines()

        def judged(r):
            """The verdict of the run R of its point."""
            p = points[r.index]
            r.problem = check_point(first_calls, p, r)
            r.last = last_line(r)
            r.command = command_of(r.trace, p) if r.status == 0 else None
            r.first_command = command_of(first.trace, p) if r.status == 0 else None
            return verdict_of(p, r, first, accepted, args.failures[p.op])

        shown_live = SweepProgress(name, points, args) if args.progress else None
        verdicts = [None] * len(points)

        def ended(r):
            """Judges the run R as it ends, and shows it on a terminal."""
            verdicts[r.index] = judged(r)
            if shown_live:
                shown_live.ended(verdicts[r.index])

        try:
            run_points(runner, args, cases, ended)
        finally:
            if shown_live:
                shown_live.close()
    lines = [] if shown_live else report_lines(name, verdicts, args.timeout)
    if not args.shards:  # a shard's points are not all the command's
        lines += accepted.stale(verdicts)
    text = "".join(ln + "\n" for ln in lines) + summary(verdicts) + "\n"
    if args.junit:
        try:
            sweep_junit(args.report, name, verdicts, args.timeout, time.monotonic() - started)
        except OSError as e:
            raise Refused(f"cannot write the JUnit report {shown(args.junit)}: "
                          f"{e.strerror}") from None
    if args.tap:
        sys.stdout.write(sweep_tap(name, verdicts, args.timeout))
        sys.stderr.write(text)
    else:
        sys.stdout.write(text)
    if any(v.kind == "unchecked" for v in verdicts):
        return 2
    return 1 if any(v.kind == "missed" for v in verdicts) else 0


def tap_wanted(argv):
    """Whether the options before COMMAND ask for TAP."""
    options_end = argv.index("--") if "--" in argv else len(argv)
    return "--tap" in argv[:options_end]


def refused_report(args, text):
    """The JUnit report of a sweep refused after its report was checked, so
    that it does not say the sweep is still running."""
    try:
        refused_junit(args.report, text.split("\n", 1)[0], time.time())
    except OSError as e:
        print(f"{PROG}: cannot write the JUnit report {shown(args.junit)}: {e.strerror}",
              file=sys.stderr)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = None
    try:
        args = parse_args(argv)
        return sweep(args)
    except (Refused, FileError) as e:
        text = str(e)
        if not text.startswith(PROG):
            text = f"{PROG}: {text}"
        print(text, file=sys.stderr)
        if getattr(args, "report", None):
            refused_report(args, text)
        if tap_wanted(argv):
            bail_out(sys.stdout, text.split("\n", 1)[0])
        return 2
    except WorkerEnded as e:
        print(f"{PROG}: the run of point {e.index + 1} ends: the worker running it {e.how()}",
              file=sys.stderr)
        if tap_wanted(argv):
            bail_out(sys.stdout, "a worker ended")
        return 2
    except Interrupted as e:
        return 128 + e.signum
