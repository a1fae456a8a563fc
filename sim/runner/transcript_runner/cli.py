"""bladesim test, the command: bladesim starts it, installed with the
simulator's stand-ins, with the interpreter the build found, as

    PYTHON -I -S bladesim-test --bindir DIR [OPTION...] [FILE...]

where DIR is the directory bladesim itself runs from, the commands'
directory. Its status: 0 when every case passed, 1 when one failed, 2 when
the run could not be made, 128 + N when signal N ended it."""
import os
import signal
import sys
import time

from transcript_runner import outfiles, supervise
from transcript_runner.choose import choose
from transcript_runner.options import parse_args
from transcript_runner.output import OUT, Kept
from transcript_runner.runner import Runner
from transcript_runner.text import (PROG, FileError, Interrupted, WorkerEnded, WriteError,
                                    shown)


def placeholders():
    """Opens /dev/null on a closed standard descriptor, so that nothing else
    opens as it. 2 when standard output was closed, else None."""
    for fd, flags in ((0, os.O_RDONLY), (1, os.O_WRONLY), (2, os.O_WRONLY)):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, flags)
            if fd == 1:
                print(f"{PROG}: write error: standard output is closed", file=sys.stderr)
                return 2
            if fd == 0:
                sys.stdin = None
    return None


def options():
    """(the options, None), or (None, the status) of --help or a usage error."""
    try:
        return parse_args(), None
    except SystemExit as e:  # --help, or a usage error (status 2)
        try:
            sys.stdout.flush()
        except OSError as err:
            print(f"{PROG}: write error: {err.strerror}", file=sys.stderr)
            # What is left in the buffer goes nowhere at the exit's flush.
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            return None, 2
        return None, e.code


# The options of the run, once they are read.
ARGS = None
# The JUnit report (outfiles.Report) once it is checked at the start of the
# run, and whether it could not be written (no second try then).
REPORT = None
REPORT_FAILED = False
# The Results of the cases that finished, as they come.
FINISHED = []


def main():
    """The command's status. Bazel's TEST_PREMATURE_EXIT_FILE is made first
    and removed at the end, unless a signal ended the run, so that Bazel
    tells a run cut short from one that passed. A run that cannot be made
    (status 2) or that a signal ends leaves a JUnit report and, with --tap,
    a "Bail out!" line that say why (refuse)."""
    started = time.time()
    kept = Kept(sys.stderr)
    if sys.stderr is not None:  # None: Python started with it closed
        sys.stderr = kept
    exit_file = os.environ.get("TEST_PREMATURE_EXIT_FILE")
    made, status = make_exit_file(exit_file)
    status = status or command(started)
    if status == 2 or status > 128:
        try:
            refuse(kept.text(), status, started)
        except Interrupted as e:  # a signal as it was being written
            return 128 + e.signum
    if exit_file and status < 128:
        outfiles.remove_made(exit_file, made)
    return status


def make_exit_file(exit_file):
    """Makes Bazel's TEST_PREMATURE_EXIT_FILE: (what it made, for
    outfiles.remove_made, None), or (None, the status 2)."""
    if exit_file:
        try:
            return outfiles.touch(exit_file), None
        except OSError as e:
            print(f"{PROG}: cannot make TEST_PREMATURE_EXIT_FILE {shown(exit_file)}: "
                  f"{e.strerror}", file=sys.stderr)
            return None, 2
    return None, None


def command(started):
    """The run, started at STARTED, from its options to its status."""
    global ARGS, REPORT, REPORT_FAILED
    ARGS, REPORT, REPORT_FAILED = None, None, False
    FINISHED.clear()
    status = placeholders()
    if status is not None:
        return status
    try:
        os.getcwd()
    except OSError as e:
        print(f"{PROG}: cannot find the current directory: {e.strerror}", file=sys.stderr)
        return 2
    args, status = options()
    if args is None:
        return status
    ARGS = args
    if "-" in args.files and sys.stdin is None:
        print(f"{PROG}: standard input: cannot read: it is closed", file=sys.stderr)
        return 2
    try:
        cases = choose(args)
    except FileError as e:
        print(e, file=sys.stderr)
        return 2
    supervise.take_signals()
    try:
        if args.list:
            OUT.write("".join(c.title() + "\n" for c in cases))
            return 0
        return open_report(args, started) or run_all(args, cases)
    except WriteError as e:
        print(f"{PROG}: write error: {e}", file=sys.stderr)
        return 2
    except Interrupted as e:
        return 128 + e.signum


def open_report(args, started):
    """Checks the JUnit report's file before any case runs, and makes it say
    that the run did not end until its end replaces it: None, or the status 2."""
    global REPORT, REPORT_FAILED
    if not args.junit:
        return None
    from transcript_runner.junit import placeholder_text
    try:
        REPORT = report_file(args.junit)
        REPORT.placeholder(placeholder_text(started).encode("utf-8"))
    except OSError as e:
        REPORT_FAILED = True
        print(f"{PROG}: cannot write {shown(args.junit)}: {e.strerror}", file=sys.stderr)
        return 2
    return None


def write_report(text):
    """Writes the JUnit report TEXT: None, or the status 2 with a line."""
    global REPORT_FAILED
    junit, _ = given_reports()
    try:
        (REPORT or report_file(junit)).write(text.encode("utf-8"))
    except OSError as e:
        REPORT_FAILED = True
        print(f"{PROG}: cannot write {shown(junit)}: {e.strerror}", file=sys.stderr)
        return 2
    return None


def report_file(path):
    """The JUnit report PATH as an outfiles.Report, refused (OSError) when
    it is one of the case files, or one of the words of a command line that
    was refused."""
    if ARGS is not None:
        inputs = [f for f in ARGS.files if f != "-"]
    else:  # the words of the command line but the one after --junit
        argv = sys.argv[1:]
        inputs = [a for k, a in enumerate(argv)
                  if not a.startswith("-") and (k == 0 or argv[k - 1] != "--junit")]
    outfiles.not_an_input(path, inputs, "a case file of the run")
    return outfiles.Report(path)


def given_reports():
    """The JUnit file and whether --tap was given, as the command line has
    them even when it is refused."""
    if ARGS is not None:
        return ARGS.junit, ARGS.tap
    junit, tap, argv = None, False, sys.argv[1:]
    for k, arg in enumerate(argv):
        if arg == "--":
            break
        if arg == "--tap":
            tap = True
        elif arg == "--junit" and k + 1 < len(argv):
            junit = argv[k + 1]
        elif arg.startswith("--junit="):
            junit = arg[len("--junit="):]
    return junit or os.environ.get("XML_OUTPUT_FILE") or None, tap


def refuse(said, status, started):
    """The reports of a run that could not be made (status 2: SAID is what it
    wrote on standard error) or that a signal ended (128 + N): "Bail out!"
    with the reason for TAP, a JUnit report of the cases that finished and
    one error in place of any earlier one."""
    junit, tap = given_reports()
    lines = [ln for ln in said.splitlines() if ln.strip() and not ln.startswith(" ")]
    if status > 128:
        reason = f"{PROG}: ended by signal {status - 128}"
    else:
        usage = [ln for ln in lines if ln.startswith(f"{PROG}: error: ")]
        reason = (usage or lines or [f"{PROG}: the run could not be made"])[0]
    if tap:
        try:
            from transcript_runner.tap import bail_out
            bail_out(OUT, reason)
        except WriteError:
            pass
    if junit and not REPORT_FAILED:
        from transcript_runner.junit import refused_text
        write_report(refused_text(reason, said or reason, started, FINISHED))


def run_all(args, cases):
    """Runs CASES and reports them: the run's status."""
    try:
        runner = Runner(args)
    except FileError as e:
        print(str(e).rstrip("\n"), file=sys.stderr)
        return 2
    pool = None
    signum = None
    if args.keep_failed:
        name_kept(cases)
    try:
        workers = min(args.jobs, len(cases))
        if workers > 1:  # forked before the threads of this one start
            from transcript_runner.pool import Pool
            supervise.become_subreaper()
            pool = Pool(runner, args, cases, workers)
        runner.start()
        status = prepare(args, runner, cases)
        if status:
            return status
        reporter = make_reporter(args)
        tally = make_tally(args, cases)
        start = time.monotonic()
        results = run_cases(runner, pool, cases, reporter, tally)
        if tally:
            tally.close()
        return finish(args, cases, results, time.monotonic() - start, reporter)
    except Interrupted as e:
        signum = e.signum
        clear_progress()
        raise
    except OSError as e:
        clear_progress()
        print(f"{PROG}: cannot run a case: {e.strerror or e}", file=sys.stderr)
        return 2
    except WorkerEnded as e:  # what it left is ended and removed below
        signum = signal.SIGTERM
        clear_progress()
        print(f"{PROG}: {cases[e.index].title()}: the run ends: the worker running it "
              f"{e.how()}", file=sys.stderr)
        return 2
    finally:
        if pool:
            pool.close(signum)
        runner.close()


def name_kept(cases):
    """Gives each case a name of its own under --keep-failed, so that no two
    cases of the run, on workers at once, reach for the same directory."""
    from transcript_runner.casedir import kept_name
    seen = {}
    for case in cases:
        name = kept_name(case)
        seen[name] = seen.get(name, 0) + 1
        case.kept_name = kept_name(case, seen[name])


def prepare(args, runner, cases):
    """What is checked and made before any case runs: None, or the status 2."""
    try:
        runner.check_scenarios(cases)
    except FileError as e:
        print(e, file=sys.stderr)
        return 2
    if args.keep_failed:
        from transcript_runner.casedir import make_keep_dir
        why = make_keep_dir(args.keep_failed)
        if why:
            print(f"{PROG}: cannot make {shown(args.keep_failed)}: {why}", file=sys.stderr)
            return 2
    return None


def make_reporter(args):
    if args.tap:
        from transcript_runner.tap import Tap
        return Tap(OUT)
    from transcript_runner.console import Console
    if args.interactive:
        from transcript_runner.ask import Asker
        return Asker(Console(OUT, args.verbose), OUT)
    return Console(OUT, args.verbose)


# The status line of a run that shows its progress (--progress).
TALLY = None


def make_tally(args, cases):
    """The status line of the run when it shows its progress, else None."""
    global TALLY
    TALLY = None
    if args.progress and cases:
        from transcript_runner.progress import Progress, Tally
        TALLY = Tally(Progress(OUT), len(cases))
    return TALLY


def clear_progress():
    """Clears the status line before a message that ends the run."""
    if TALLY:
        try:
            TALLY.close()
        except WriteError:
            pass


def progress(tally, pool, cases, result, reporter):
    """Shows the case of RESULT as it ends: its report at once, then the
    status line with the first case that runs now."""
    case = result.case
    kind = "failed" if result.report else "flaky" if result.flaky else None
    if pool:
        running = pool.running()
    else:
        running = [result.index + 1] if result.index + 1 < len(cases) else []
    show = None
    if kind or getattr(reporter, "verbose", False):
        def show():
            reporter.case(case, result, result.index + 1)
    tally.ended(kind, show, cases[running[0]].title() if running else "")


def run_cases(runner, pool, cases, reporter, tally=None):
    """The Results of CASES, on the POOL's workers or here, each reported in
    case order as soon as those before it are; as soon as it ends when the
    run shows its progress (TALLY)."""
    reporter.start(len(cases))
    results = [None] * len(cases)
    shown_upto = 0
    if pool:
        stream = (r.with_case(cases) for r in pool.results(len(cases)))
    else:
        stream = (runner.run(c, i) for i, c in enumerate(cases))
    if tally:
        tally.running(cases[0].title())
    for result in stream:
        results[result.index] = result
        FINISHED.append(result)
        if tally:
            progress(tally, pool, cases, result, reporter)
            continue
        while shown_upto < len(cases) and results[shown_upto] is not None:
            reporter.case(results[shown_upto].case, results[shown_upto], shown_upto + 1)
            shown_upto += 1
    return results


def finish(args, cases, results, total, reporter):
    """The updates, the summary and the JUnit report of a run that took
    TOTAL seconds: its status."""
    from transcript_runner import lastfailed
    lastfailed.record(results, args.by_file)
    failed = sum(1 for r in results if r.report)
    skipped = sum(1 for r in results if r.skipped)
    flaky = sum(1 for r in results if r.flaky)
    summary = f"{PROG}: {len(cases) - failed - skipped - flaky} passed, {failed} failed"
    if flaky:
        summary += f", {flaky} flaky"
    if skipped:
        summary += f", {skipped} skipped"
    status = 1 if failed or flaky and args.fail_flaky else 0
    if args.update and failed:
        from transcript_runner.update import update
        updated, status = update(results, reporter.note)
        if status == 2:
            return 2
        summary += f", {updated} updated"
    reporter.note(summary)
    if args.junit:
        from transcript_runner.junit import junit_text
        return write_report(junit_text(results, total)) or status
    return status
