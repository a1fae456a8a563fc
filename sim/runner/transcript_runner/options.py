"""The command line, and the variables of the CI systems that stand for
options: Bazel's TEST_TOTAL_SHARDS, TEST_SHARD_INDEX, XML_OUTPUT_FILE,
TESTBRIDGE_TEST_ONLY and TEST_UNDECLARED_OUTPUTS_DIR."""
import argparse
import os
import re
import shutil
import sys

from transcript_runner.model import MAX_TIMEOUT
from transcript_runner.patterns import compiled
from transcript_runner.parse import MAX_RETRIES
from transcript_runner.runner import DEFAULTS
from transcript_runner.text import PROG, shown, suggest


class Parser(argparse.ArgumentParser):
    def error(self, message):
        m = re.match(r"unrecognized arguments: (\S+)", message)
        if m:
            options = [o for a in self._actions for o in a.option_strings
                       if a.help != argparse.SUPPRESS]
            message += suggest(m.group(1).split("=")[0], options)
        super().error(message)


def parser():
    ap = Parser(prog=PROG, description="Runs transcript case files against fresh simulated "
                "blades.")
    add = ap.add_argument
    add("--bindir", required=True, help=argparse.SUPPRESS)
    add("--shell", default=DEFAULTS["shell"],
        help="the shell that runs each case's command lines (default: /bin/sh)")
    add("--prelude", metavar="FILE",
        help="a file every case's shell reads first, as a source line does")
    add("--wrapper", metavar="COMMAND", default=os.environ.get("BLADESIM_TEST_WRAPPER", ""),
        help="an emulator that starts the commands and bladesim (cross builds)")
    add("--standins", metavar="DIR",
        help="the simulator's stand-in programs (default: $KORVA_SIM_LIBEXEC, "
        "else the installation's)")
    add("--markdown", action="store_true",
        help="the files are documents: their indented examples are the cases")
    add("--filter", metavar="REGEX",
        help="run only the cases whose \"FILE: NAME\" REGEX finds, in any case")
    add("-m", metavar="EXPR", dest="marked",
        help="run only the cases whose marks (markers lines) EXPR takes: names joined "
        "with and, or, not and parentheses, as pytest -m")
    add("--list", action="store_true", help="print the cases that would run")
    add("--last-failed", action="store_true",
        help="run only the cases that failed when they last ran (all when none did)")
    add("--timeout", metavar="SECONDS", type=int, default=DEFAULTS["timeout"],
        help="the time one case may take (default: 120)")
    add("--retries", metavar="N", type=int, default=DEFAULTS["retries"],
        help="run a failing case again, on a fresh blade, up to N more times (default: 0)")
    add("--fail-flaky", action="store_true",
        help="a flaky case (one that passed on a later try) fails the run")
    add("--progress", action=argparse.BooleanOptionalAction, default=None,
        help="show a status line and each failure as it comes (default: when standard "
        "output is a terminal)")
    add("-j", "--jobs", metavar="N", type=int,
        help="run N cases at a time (default: the processors this may use)")
    add("--shard", metavar="K/N", help="run the K-th of N parts of the cases")
    add("-u", "--update", action="store_true",
        help="rewrite what differs in the case files with what was got")
    add("-i", "--interactive", action="store_true",
        help="show each differing command and ask whether to rewrite it (a terminal's keys)")
    add("--junit", metavar="FILE", help="write a JUnit XML report to FILE")
    add("--tap", action="store_true", help="report in TAP version 13")
    add("--keep-failed", metavar="DIR",
        help="keep each failed case's blade and directory under DIR")
    add("-v", "--verbose", action="store_true", help="name the cases that pass too")
    add("files", nargs="*", metavar="FILE",
        help="case files, or FILE:LINE for the case holding that line "
        "(standard input when none is given)")
    return ap


def bazel_choices(args):
    """What Bazel's test environment stands for when the options are not
    given: TESTBRIDGE_TEST_ONLY (bazel test --test_filter) for --filter, and
    TEST_UNDECLARED_OUTPUTS_DIR (the files Bazel keeps of a test) for
    --keep-failed. A filter that is not a regular expression ends the run
    with one line (status 2), and no usage: no option was wrong."""
    args.filter_from = ""
    value = os.environ.get("TESTBRIDGE_TEST_ONLY")
    if args.filter is None and value:
        try:
            args.filter = compiled(value, re.I)
        except ValueError as e:
            print(f"{PROG}: TESTBRIDGE_TEST_ONLY is not a regular expression ({e}): "
                  f"{shown(value)}", file=sys.stderr)
            raise SystemExit(2) from None
        args.filter_from = " (TESTBRIDGE_TEST_ONLY)"
    if args.keep_failed is None and os.environ.get("TEST_UNDECLARED_OUTPUTS_DIR"):
        args.keep_failed = os.environ["TEST_UNDECLARED_OUTPUTS_DIR"]


def parse_args():
    """The options of the run, checked (a usage error ends it, status 2)."""
    ap = parser()
    args = ap.parse_args()
    check_numbers(ap, args)
    shell = shutil.which(args.shell)
    if not shell:
        ap.error(f"no shell {args.shell}")
    args.shell = shell
    check_names(ap, args)
    if args.prelude:
        why = unreadable(args.prelude)
        if why:
            ap.error(f"cannot read the prelude {shown(args.prelude)}: {why}")
        args.prelude = os.path.abspath(args.prelude)
    if args.filter is not None:
        try:
            args.filter = compiled(args.filter, re.I)
        except ValueError as e:
            ap.error(f"--filter: a bad regular expression: {e}")
    if args.marked is not None:
        from transcript_runner.marks import BadExpression, compile_expression
        try:
            args.mark_test = compile_expression(args.marked)
        except BadExpression as e:
            ap.error(f"-m: a bad expression \"{shown(args.marked)}\": {e}")
    bazel_choices(args)
    args.shards = shards(ap, args.shard)
    if args.junit is None and os.environ.get("XML_OUTPUT_FILE"):
        args.junit = os.environ["XML_OUTPUT_FILE"]
    if args.keep_failed:
        args.keep_failed = os.path.abspath(args.keep_failed)
    args.files = args.files or ["-"]
    if args.interactive:
        interactive(ap, args)
    args.progress = progress_wanted(ap, args)
    if args.update and (args.markdown or "-" in args.files):
        ap.error("--update rewrites case files: not standard input nor --markdown documents")
    return args


def unreadable(path):
    """Why the prelude PATH cannot be read, or None: a file the shell can
    source (a device such as /dev/null too), not a directory, nor a FIFO,
    which every case would wait on and only one could read."""
    import errno
    import stat

    from transcript_runner.parse import opened_mode
    try:
        mode = opened_mode(path)
    except OSError as e:
        return e.strerror
    if stat.S_ISDIR(mode):
        return os.strerror(errno.EISDIR)
    if not (stat.S_ISREG(mode) or stat.S_ISCHR(mode)):
        return "not a regular file or a device"
    return None


def check_names(ap, args):
    """An empty file name given to an option (an unset variable in a
    script) is refused, not taken for no option."""
    for option, value in (("--junit", args.junit), ("--keep-failed", args.keep_failed),
                          ("--prelude", args.prelude)):
        if value == "":
            ap.error(f"{option} takes a name, and it is empty")


def interactive(ap, args):
    """-i: the questions are answered on the terminal that standard input is,
    and the changes accepted are written as --update writes them."""
    if not os.isatty(0):
        ap.error("--interactive asks on a terminal, and standard input is not one "
                 "(--update rewrites without asking)")
    if args.tap:
        ap.error("--interactive asks on standard output: not with --tap")
    args.update = True


def progress_wanted(ap, args):
    """Whether the run shows its progress: as --progress or --no-progress
    say, else when standard output is a terminal; never with --tap or -i,
    whose standard output is read line by line."""
    if args.progress and (args.tap or args.interactive):
        ap.error("--progress: not with --tap nor --interactive")
    if args.progress is not None:
        return args.progress
    from transcript_runner.progress import wanted
    return not args.tap and not args.interactive and wanted(1)


def check_numbers(ap, args):
    """--timeout, --retries and --jobs, and the processors that -j takes by default."""
    if not 1 <= args.timeout <= MAX_TIMEOUT:
        ap.error(f"--timeout takes a number of seconds from 1 to {MAX_TIMEOUT}: {args.timeout}")
    if not 0 <= args.retries <= MAX_RETRIES:
        ap.error(f"--retries takes a number of tries from 0 to {MAX_RETRIES}: {args.retries}")
    if args.jobs is None:
        args.jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 1
    elif args.jobs < 1:
        ap.error("--jobs takes a number above 0")


def shards(ap, shard):
    """The part of the cases to run, (index from 0, parts), from --shard K/N
    or Bazel's variables; None for all of them."""
    if shard is not None:
        m = re.fullmatch(r"([0-9]{1,9})/([0-9]{1,9})", shard, re.A)
        if not m or not 1 <= int(m.group(1)) <= int(m.group(2)):
            ap.error(f"--shard takes K/N, 1 <= K <= N: {shown(shard)}{shard_hint(shard)}")
        return int(m.group(1)) - 1, int(m.group(2))
    if os.environ.get("TEST_TOTAL_SHARDS"):  # Bazel's test sharding
        total, index = os.environ["TEST_TOTAL_SHARDS"], os.environ.get("TEST_SHARD_INDEX", "")
        for name, value in (("TEST_TOTAL_SHARDS", total), ("TEST_SHARD_INDEX", index)):
            if not re.fullmatch(r"[0-9]{1,9}", value, re.A):
                refuse(f"{name} is not a number: {shown(value) or '(empty)'}")
        if not int(index) < int(total):
            refuse(f"TEST_SHARD_INDEX {index} is not below TEST_TOTAL_SHARDS {total}")
        touch_shard_status()
        return int(index), int(total)
    return None


def shard_hint(shard):
    """Why a --shard value of GitLab's variables may be wrong: GitLab sets
    CI_NODE_INDEX and CI_NODE_TOTAL only for a job with "parallel:"."""
    k, slash, n = shard.partition("/")
    if not slash or k and n:
        return ""
    missing = [v for v, part in (("CI_NODE_INDEX", k), ("CI_NODE_TOTAL", n))
               if not part and not os.environ.get(v)]
    if os.environ.get("GITLAB_CI") and missing:
        return (f" ({' and '.join(missing)} {'is' if len(missing) == 1 else 'are'} not set: "
                "GitLab sets CI_NODE_INDEX and CI_NODE_TOTAL only in a job with parallel:)")
    return f" ({'K' if not k else 'N'} is empty)"


def refuse(message):
    """Ends the run (status 2) on a variable of the environment that it
    cannot take: one line, no usage, since no option was wrong."""
    print(f"{PROG}: {message}", file=sys.stderr)
    raise SystemExit(2)


def touch_shard_status():
    """Makes the file of TEST_SHARD_STATUS_FILE, which tells Bazel that the
    run takes its part of the cases, before any case runs."""
    path = os.environ.get("TEST_SHARD_STATUS_FILE")
    if path:
        from transcript_runner import outfiles
        try:
            outfiles.touch(path)
        except OSError as e:
            refuse(f"TEST_SHARD_STATUS_FILE {shown(path)}: cannot write: {e.strerror}")
