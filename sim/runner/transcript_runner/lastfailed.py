"""The record of the cases that failed, for --last-failed: one small JSON
file, lastfailed, in the cache directory ($BLADESIM_TEST_CACHE_DIR, else
.bladesim-test-cache in $TEST_TMPDIR under Bazel, else in the current
directory). It maps each case file (its real path) to the cases of it that
failed when they last ran (a flaky one too), each by name and line:

    {"version": 1, "failed": {"/src/tests/burnin.t": [{"name": "...", "line": 5}]}}

Every run updates it: a case that ran is recorded as it went, a case that
did not run keeps what it had, and a file run whole forgets cases it no
longer holds. A run that has nothing to record and finds no record writes
nothing. The file is replaced whole (a new copy renamed over it) under a
lock on its directory, so that runs at once lose nothing of each other's;
a record that is not a regular file is written into, never replaced, as a
file named from outside (outfiles). It is read only as a regular file of
RECORD_BOUND bytes at most, nested no deeper than a record is, and its lock
is waited for a bounded time: a cache that cannot be read or written never
changes the run's status, it is a line on standard error."""
import os
import sys

from transcript_runner import outfiles
from transcript_runner.text import PROG, shown

NAME = "lastfailed"
# The longest record read, in bytes: some ten thousand failed cases.
RECORD_BOUND = 1 << 20
# The deepest nesting of arrays and objects in a record (it has 4).
RECORD_DEPTH = 4


def cache_dir():
    """The directory of the record."""
    given = os.environ.get("BLADESIM_TEST_CACHE_DIR")
    if given:
        return given
    # Under Bazel the current directory is the test's runfiles: not a place to write.
    return os.path.join(os.environ.get("TEST_TMPDIR") or "", ".bladesim-test-cache")


def file_key(path):
    """The key of a case file in the record; None for standard input."""
    return None if path == "-" else os.path.realpath(path)


def read_record(path):
    """The record's map of file to failed cases ({} when there is none), and
    the line to show when it cannot be read, or None."""
    import json
    try:
        text = outfiles.read_bounded(path, RECORD_BOUND).decode("utf-8")
        check_depth(text, RECORD_DEPTH)
        data = json.loads(text)
        failed = data["failed"]
        if data.get("version") != 1 or not isinstance(failed, dict):
            raise ValueError("an unknown layout")
        record = {k: [(e["name"], e["line"]) for e in v] for k, v in failed.items()}
        if not all(type(n) is str and type(ln) is int for v in record.values() for n, ln in v):
            raise ValueError("a case is a name and a line")
        return record, None
    except FileNotFoundError:
        return {}, None
    except OSError as e:
        return {}, f"{PROG}: cannot read {shown(path)}: {e.strerror}"
    except (ValueError, KeyError, TypeError) as e:
        return {}, f"{PROG}: cannot read {shown(path)}: not a record of failures ({e})"


def check_depth(text, most):
    """ValueError when the JSON TEXT nests arrays and objects deeper than
    MOST, found without parsing it (its strings taken out first)."""
    import re
    depth = 0
    bare = re.sub(r'"[^"\\]*(?:\\.[^"\\]*)*"', '""', text)
    for m in re.finditer(r"[][{}]", bare):
        depth += 1 if m.group() in "[{" else -1
        if depth > most:
            raise ValueError(f"nested deeper than {most}")


class Failures:
    """The failures recorded of one file, ENTRIES (name, line), against its
    CASES: a case is one of them by its name and line, or by its name alone
    when no other case of the file has it (lines move as the file is edited,
    names mostly stay)."""

    def __init__(self, entries, cases):
        self.pairs = set(entries)
        self.names = {name for name, _ in self.pairs}
        count = {}
        for c in cases:
            count[c.name] = count.get(c.name, 0) + 1
        self.unique = {name for name, k in count.items() if k == 1}

    def holds(self, case):
        return ((case.name, case.line) in self.pairs or
                case.name in self.unique and case.name in self.names)


def select(cases, by_file):
    """The cases of CASES to run under --last-failed (all of them when none
    failed last time), and the line that says which on standard error.
    BY_FILE maps each file's key to all of its cases."""
    path = os.path.join(cache_dir(), NAME)
    record, problem = read_record(path)
    if problem:
        print(problem, file=sys.stderr)
    files = {}
    chosen = []
    for case in cases:
        key = file_key(case.path)
        if key not in files:
            files[key] = Failures(record.get(key, []), by_file.get(key, []))
        if key and files[key].holds(case):
            chosen.append(case)
    if not chosen:
        return cases, (f"{PROG}: --last-failed: none of these cases failed last time; "
                       f"running all {len(cases)}")
    noun = "case" if len(chosen) == 1 else "cases"
    return chosen, (f"{PROG}: --last-failed: running the {len(chosen)} {noun} of {len(cases)} "
                    "that failed last time")


def merged(record, results, by_file):
    """RECORD updated with the RESULTS of a run's cases, BY_FILE all the cases of
    each file: a case that ran is recorded as it went, one that did not keeps
    what it had (at its line now), one no longer in its file is forgotten."""
    ran = {}
    for result in results:
        case = result.case
        key = file_key(case.path)
        if key:
            ran.setdefault(key, {})[case.line] = (case.name, result.failed_once)
    new = dict(record)
    for key, outcomes in ran.items():
        old = Failures(record.get(key, []), by_file.get(key, []))
        failed = {(c.name, c.line) for c in by_file.get(key, [])
                  if c.line not in outcomes and old.holds(c)}
        failed.update((name, line) for line, (name, bad) in outcomes.items() if bad)
        if failed:
            new[key] = sorted(failed, key=lambda e: (e[1], e[0]))
        else:
            new.pop(key, None)
    return new


def record(results, by_file):
    """Records the failures of a run (the RESULTS of its cases), BY_FILE all
    the cases of each file; a line on standard error when it cannot."""
    directory = cache_dir()
    path = os.path.join(directory, NAME)
    if not os.path.lexists(path) and not any(r.failed_once for r in results):
        return  # nothing failed, and no earlier failure to forget
    try:
        write_record(directory, path, results, by_file)
    except OSError as e:
        print(f"{PROG}: cannot record the failures in {shown(path)}: "
              f"{e.strerror or e}", file=sys.stderr)


def make_cache_dir(directory):
    """Makes the cache directory, with a .gitignore that keeps it out of the
    project's commits and a CACHEDIR.TAG that keeps it out of backups."""
    if os.path.lexists(directory) and not os.path.isdir(directory):
        import errno
        raise OSError(errno.ENOTDIR, os.strerror(errno.ENOTDIR))
    os.makedirs(directory, exist_ok=True)
    for name, text in ((".gitignore", "# Made by bladesim test.\n*\n"),
                       ("CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n"
                        "# The cache of bladesim test (bladesim-test(1), --last-failed).\n")):
        if not os.path.lexists(os.path.join(directory, name)):
            outfiles.replace(os.path.join(directory, name), text.encode())


def write_record(directory, path, results, by_file):
    import json
    make_cache_dir(directory)
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        outfiles.lock(fd)  # released as FD closes
        old, _ = read_record(path)  # a record it cannot read is replaced
        new = merged(old, results, by_file)
        if new == old and os.path.exists(path):
            return
        # A file a line, each case an object, so that the record reads at a glance.
        files = [json.dumps(k) + ": " + json.dumps([{"name": n, "line": ln} for n, ln in v])
                 for k, v in sorted(new.items())]
        text = '{"version": 1, "failed": {' + ",".join("\n " + f for f in files) + (
            "\n" if files else "") + "}}"
        outfiles.write_file(path, text.encode() + b"\n")
    finally:
        os.close(fd)
