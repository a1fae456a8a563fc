"""The command line, and the variables of the CI systems that stand for
options: Bazel's TEST_TOTAL_SHARDS, TEST_SHARD_INDEX, XML_OUTPUT_FILE,
TESTBRIDGE_TEST_ONLY and TEST_UNDECLARED_OUTPUTS_DIR."""
import argparse
import os
import re
import shutil
import sys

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
    add("--list", action="store_true", help="print the cases that would run")
    add("--last-failed", action="store_true",
        help="run only the cases that failed when they last ran (all when none did)")
    add("--timeout", metavar="SECONDS", type=int, default=DEFAULTS["timeout"],
        help="the time one case may take (default: 120)")
    add("-j", "--jobs", metavar="N", type=int,
        help="run N cases at a time (default: the processors this may use)")
    add("--shard", metavar="K/N", help="run the K-th of N parts of the cases")
    add("-u", "--update", action="store_true",
        help="rewrite what differs in the case files with what was got")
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
            args.filter = re.compile(value, re.I)
        except re.error as e:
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
    if args.prelude:
        if not os.access(args.prelude, os.R_OK):
            ap.error(f"cannot read the prelude {args.prelude}")
        args.prelude = os.path.abspath(args.prelude)
    if args.filter is not None:
        try:
            args.filter = re.compile(args.filter, re.I)
        except re.error as e:
            ap.error(f"--filter: a bad regular expression: {e}")
    bazel_choices(args)
    args.shards = shards(ap, args.shard)
    if args.junit is None and os.environ.get("XML_OUTPUT_FILE"):
        args.junit = os.environ["XML_OUTPUT_FILE"]
    if args.keep_failed:
        args.keep_failed = os.path.abspath(args.keep_failed)
    args.files = args.files or ["-"]
    if args.update and (args.markdown or "-" in args.files):
        ap.error("--update rewrites case files: not standard input nor --markdown documents")
    return args


def check_numbers(ap, args):
    """--timeout and --jobs, and the processors that -j takes by default."""
    if args.timeout < 1:
        ap.error("--timeout takes a number of seconds above 0")
    if args.jobs is None:
        args.jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 1
    elif args.jobs < 1:
        ap.error("--jobs takes a number above 0")


def shards(ap, shard):
    """The part of the cases to run, (index from 0, parts), from --shard K/N
    or Bazel's variables; None for all of them."""
    if shard is not None:
        m = re.fullmatch(r"([0-9]+)/([0-9]+)", shard)
        if not m or not 1 <= int(m.group(1)) <= int(m.group(2)):
            ap.error("--shard takes K/N, 1 <= K <= N")
        return int(m.group(1)) - 1, int(m.group(2))
    if os.environ.get("TEST_TOTAL_SHARDS"):  # Bazel's test sharding
        total, index = os.environ["TEST_TOTAL_SHARDS"], os.environ.get("TEST_SHARD_INDEX", "")
        if not (total.isdigit() and index.isdigit() and int(index) < int(total)):
            ap.error(f"TEST_SHARD_INDEX {index} of TEST_TOTAL_SHARDS {total}")
        return int(index), int(total)
    return None
