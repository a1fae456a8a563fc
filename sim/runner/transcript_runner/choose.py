"""The cases a run takes: each file's, or the one holding FILE:LINE, then
those that --filter finds, then those whose marks -m takes, then those
that failed last time (--last-failed),
then the run's part of them (--shard)."""
import os
import re
import sys

from transcript_runner import lastfailed
from transcript_runner.text import PROG, FileError, shown


def cases_of(path, markdown):
    """The cases of the file PATH: a case file's, or a document's examples."""
    if markdown:
        from transcript_runner.markdown import parse_markdown
        return parse_markdown(path)
    from transcript_runner.parse import parse
    return parse(path)


def file_and_line(arg):
    """A FILE:LINE argument as (FILE, LINE); (ARG, None) for a plain file."""
    m = re.fullmatch(r"(.*):([0-9]+)", arg)
    if m and not os.path.exists(arg) and os.path.exists(m.group(1)):
        return m.group(1), int(m.group(2))
    return arg, None


def holding(path, found, line):
    """The cases of FOUND (those of PATH) that hold LINE; FileError's text
    with the nearest one when none does."""
    cases = [c for c in found if c.line <= line <= c.end]
    if cases:
        return cases, None
    # On a tie, the case after the line: the one a blank line above it leads to.
    near = min(reversed(found), key=lambda c: min(abs(c.line - line), abs(c.end - line)))
    return [], f"{PROG}: {shown(path)}:{line} is in no case; the nearest is {near.title()}"


def choose(args):
    """The cases to run, in file and case order. Sets ARGS.by_file: every
    case of each file, by the file's key in the record of failures."""
    cases, errors, picks = [], [], []
    args.by_file = {}
    for arg in args.files:
        path, line = file_and_line(arg)
        try:
            found = cases_of(path, args.markdown)
        except FileError as e:
            errors.append(str(e))
            continue
        args.by_file[lastfailed.file_key(path)] = found
        if line is None:
            cases += found
            continue
        held, missing = holding(path, found, line)
        cases += held
        if missing:
            picks.append(missing)
    if errors or picks:
        raise FileError("\n".join(errors + picks))
    if args.filter is not None:
        cases = [c for c in cases if args.filter.search(f"{c.path}: {c.name}")]
        if not cases:
            raise FileError(f"{PROG}: no case matches {shown(args.filter.pattern)}" +
                            getattr(args, "filter_from", ""))
    if getattr(args, "marked", None) is not None:
        from transcript_runner.marks import chosen
        cases = chosen(cases, args.mark_test)
        if not cases:
            raise FileError(f"{PROG}: no case has the marks that -m \"{shown(args.marked)}\" takes")
    if getattr(args, "last_failed", False):
        cases, line = lastfailed.select(cases, args.by_file)
        print(line, file=sys.stderr)
    if args.shards:
        k, n = args.shards
        cases = [c for i, c in enumerate(cases) if i % n == k]
    return cases
