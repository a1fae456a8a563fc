"""bladesim test, the command: bladesim starts it, installed with the
simulator's stand-ins, as

    python3 -I -S bladesim-test --bindir DIR [OPTION...] [FILE...]

where DIR is the directory bladesim itself runs from, the commands'
directory. Its status: 0 when every case passed, 1 when one failed, 2 when
the run could not be made, 128 + N when signal N ended it."""
import os
import sys
import time

from transcript_runner import supervise
from transcript_runner.choose import choose
from transcript_runner.options import parse_args
from transcript_runner.output import OUT
from transcript_runner.runner import Runner
from transcript_runner.text import PROG, FileError, Interrupted, WriteError, shown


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


def main():
    """The command's status. Bazel's TEST_PREMATURE_EXIT_FILE is made first
    and removed at the end, unless a signal ended the run, so that Bazel
    tells a run cut short from one that passed."""
    exit_file = os.environ.get("TEST_PREMATURE_EXIT_FILE")
    if exit_file:
        try:
            with open(exit_file, "ab"):
                pass
        except OSError as e:
            print(f"{PROG}: cannot make TEST_PREMATURE_EXIT_FILE {shown(exit_file)}: "
                  f"{e.strerror}", file=sys.stderr)
            return 2
    status = command()
    if exit_file and status < 128:
        try:
            os.unlink(exit_file)
        except OSError:
            pass
    return status


def command():
    """The run from its options to its status."""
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
        return run_all(args, cases)
    except WriteError as e:
        print(f"{PROG}: write error: {e}", file=sys.stderr)
        return 2
    except Interrupted as e:
        return 128 + e.signum
    finally:
        if args.shards and os.environ.get("TEST_SHARD_STATUS_FILE"):
            with open(os.environ["TEST_SHARD_STATUS_FILE"], "ab"):
                pass


def run_all(args, cases):
    """Runs CASES and reports them: the run's status."""
    try:
        runner = Runner(args)
    except FileError as e:
        print(str(e).rstrip("\n"), file=sys.stderr)
        return 2
    pool = None
    signum = None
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
        start = time.monotonic()
        results = run_cases(runner, pool, cases, reporter)
        return finish(args, cases, results, time.monotonic() - start, reporter)
    except Interrupted as e:
        signum = e.signum
        raise
    except OSError as e:
        print(f"{PROG}: cannot run a case: {e.strerror or e}", file=sys.stderr)
        return 2
    finally:
        if pool:
            pool.close(signum)
        runner.close()
        if supervise.SUBREAPER:
            supervise.end_orphans(None)


def prepare(args, runner, cases):
    """What is checked and made before any case runs: None, or the status 2."""
    try:
        runner.check_scenarios(cases)
    except FileError as e:
        print(e, file=sys.stderr)
        return 2
    if args.keep_failed:
        try:
            os.makedirs(args.keep_failed, exist_ok=True)
        except OSError as e:
            print(f"{PROG}: cannot make {shown(args.keep_failed)}: {e.strerror}",
                  file=sys.stderr)
            return 2
    return None


def make_reporter(args):
    if args.tap:
        from transcript_runner.tap import Tap
        return Tap(OUT)
    from transcript_runner.console import Console
    return Console(OUT, args.verbose)


def run_cases(runner, pool, cases, reporter):
    """The Results of CASES, on the POOL's workers or here, each reported in
    case order as soon as those before it are."""
    reporter.start(len(cases))
    results = [None] * len(cases)
    shown_upto = 0
    if pool:
        stream = pool.results(len(cases))
    else:
        stream = (runner.run(c, i) for i, c in enumerate(cases))
    for result in stream:
        results[result.index] = result
        while shown_upto < len(cases) and results[shown_upto] is not None:
            reporter.case(cases[shown_upto], results[shown_upto], shown_upto + 1)
            shown_upto += 1
    return results


def finish(args, cases, results, total, reporter):
    """The updates, the summary and the JUnit report of a run that took
    TOTAL seconds: its status."""
    from transcript_runner import lastfailed
    lastfailed.record(cases, results, args.by_file)
    failed = sum(1 for r in results if r.report)
    summary = f"{PROG}: {len(cases) - failed} passed, {failed} failed"
    status = 1 if failed else 0
    if args.update and failed:
        from transcript_runner.update import update
        updated, status = update(cases, results, reporter.note)
        if status == 2:
            return 2
        summary += f", {updated} updated"
    reporter.note(summary)
    if args.junit:
        from transcript_runner.junit import junit
        try:
            junit(args.junit, cases, results, total)
        except OSError as e:
            print(f"{PROG}: cannot write {shown(args.junit)}: {e.strerror}", file=sys.stderr)
            return 2
    return status
