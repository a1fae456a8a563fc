"""A sweep's verdicts and what shows them: the report's lines and summary,
the accepted points (--accept), the JUnit and TAP reports."""
import re
from types import SimpleNamespace

from transcript_runner import junit, outfiles
from transcript_runner.model import Result
from transcript_runner.sweep_points import OPERATIONS
from transcript_runner.tap import tap_text
from transcript_runner.text import FileError, shown

PROG = "bladesim sweep"

# The most an accept file may hold, as a scenario.
ACCEPT_BOUND = 1 << 20

# An accepted point: OP, its arguments, #N, then the reason.
ACCEPT_LINE = re.compile(r'([A-Za-z_][A-Za-z0-9_.]*)(\((?:"(?:[^"\\]|\\.)*"|[^()"]*)\))?'
                         r' #([1-9][0-9]*)(?:[ \t]+(.*))?')


class Accepted:
    """The points a team has decided the command may let pass: by point
    name, (reason, file, line)."""

    def __init__(self, path, entries):
        self.path, self.entries = path, entries

    @classmethod
    def none(cls):
        return cls("", {})

    @classmethod
    def read(cls, path):
        try:
            data = outfiles.read_bounded(path, ACCEPT_BOUND)
        except OSError as e:
            raise FileError(f"{PROG}: cannot read the accepted points {shown(path)}: "
                            f"{e.strerror}") from None
        entries = {}
        for n, raw in enumerate(data.decode("utf-8", "surrogateescape").splitlines(), 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            m = ACCEPT_LINE.fullmatch(line)
            where = f"{shown(path)}:{n}"
            if not m:
                raise FileError(f"{PROG}: {where}: not a point and its reason "
                                f"(OP(ARGS) #N REASON): {shown(line)}")
            op, args, nth, reason = m.groups()
            if op not in OPERATIONS:
                raise FileError(f"{PROG}: {where}: unknown operation: {shown(op)}")
            if not reason or not reason.strip():
                raise FileError(f"{PROG}: {where}: an accepted point needs its reason: "
                                f"{shown(line)}")
            name = f"{op}{args or ''} #{nth}"
            if name in entries:
                raise FileError(f"{PROG}: {where}: {shown(name)} is accepted twice")
            entries[name] = (reason.strip(), n)
        return cls(path, entries)

    def reason(self, name):
        entry = self.entries.get(name)
        return entry[0] if entry else None

    def stale(self, verdicts):
        """A line for each accepted point that no longer occurs."""
        seen = {v.point.name for v in verdicts}
        return [f"{PROG}: {shown(self.path)}:{line}: {shown(name)} is accepted, but the "
                "command no longer makes that call"
                for name, (_, line) in sorted(self.entries.items(), key=lambda e: e[1][1])
                if name not in seen]


class Verdict:
    """What a point came to: KIND noticed, missed, accepted, hidden, timed
    out or unchecked; the Result R of its run, the failure injected."""

    def __init__(self, point, kind, r, failure, detail=""):
        self.point, self.kind, self.r, self.failure, self.detail = point, kind, r, failure, detail


def hidden_by_command(r, first):
    """Whether the failing call's own command ended exactly as in the run
    without a fault (the same command line and status, the run's output the
    same): the command hides the failure, and no script can see it."""
    if r.command is None or r.first_command is None:
        return False
    return r.command == r.first_command and r.stdout == first.stdout and \
        r.stderr == first.stderr


def verdict_of(point, r, first, accepted, failure):
    if r.problem:
        return Verdict(point, "unchecked", r, failure, r.problem)
    if r.timed_out:
        return Verdict(point, "timed out", r, failure)
    if r.status != 0:
        return Verdict(point, "noticed", r, failure)
    reason = accepted.reason(point.name)
    if hidden_by_command(r, first):
        return Verdict(point, "hidden", r, failure, r.command[0])
    if reason is not None:
        return Verdict(point, "accepted", r, failure, reason)
    return Verdict(point, "missed", r, failure)


def verdict_line(name, v, timeout):
    """The report's line of a point let pass, timed out or not checked, or None."""
    head = f"{shown(name)}: {shown(v.point.name)} failed with {v.failure}"
    last = f" (last output: {v.r.last})" if v.r.last else ""
    if v.kind == "missed":
        return f"{head}: exit status 0: missed{last}"
    if v.kind == "accepted":
        return f"{head}: exit status 0: accepted: {shown(v.detail)}{last}"
    if v.kind == "hidden":
        return (f"{head}: exit status 0: hidden by the command: {shown(v.detail)} ends as "
                f"with no fault, as specified{last}")
    if v.kind == "timed out":
        return f"{head}: timed out after {timeout} s{last}"
    if v.kind == "unchecked":
        return f"{head}: not checked: {v.detail}"
    return None


def report_lines(name, verdicts, timeout):
    return [ln for ln in (verdict_line(name, v, timeout) for v in verdicts) if ln]


def summary(verdicts):
    count = {k: 0 for k in ("noticed", "missed", "hidden", "accepted", "timed out",
                            "unchecked")}
    for v in verdicts:
        count[v.kind] += 1
    noticed = count["noticed"] + count["timed out"]
    text = (f"{PROG}: {len(verdicts)} faults, {noticed} noticed, {count['missed']} missed, "
            f"{count['hidden']} hidden by the command")
    if count["timed out"]:
        text = text.replace(f"{noticed} noticed", f"{noticed} noticed ({count['timed out']} "
                            "timed out)", 1)
    if count["accepted"]:
        text += f", {count['accepted']} accepted"
    if count["unchecked"]:
        text += f", {count['unchecked']} not checked"
    return text


def as_sweeps(text):
    """The JUnit TEXT that the runner's writer made, named for the sweep."""
    return text.replace(f'name="{junit.PROG}"', f'name="{PROG}"', 1).encode("utf-8")


def junit_report(path, started):
    """The JUnit report PATH (outfiles.Report), checked before any run, and
    saying that the sweep did not end until its end replaces it (OSError)."""
    report = outfiles.Report(path)
    said = f"{PROG}: the run did not end (it is running, or it was killed)"
    report.placeholder(as_sweeps(junit.refused_text(said, said + "\n", started)))
    return report


def refused_junit(report, reason, started):
    """Writes REPORT as that of a sweep that could not be made, for REASON."""
    report.write(as_sweeps(junit.refused_text(reason, reason + "\n", started)))


def sweep_junit(report, name, verdicts, timeout, total_time):
    """The JUnit report, as bladesim test writes one (junit): a testsuite
    NAME, a testcase a point with the output of its run, a missed point a
    failure, a timed-out or unchecked one an error; written to REPORT."""
    results = []
    for n, v in enumerate(verdicts, 1):
        r = Result(n, SimpleNamespace(name=v.point.name, line=n, path=name))
        r.time, r.start, r.started = v.r.time, v.r.start, v.r.started
        r.stdout, r.stderr = v.r.stdout, v.r.stderr
        line = verdict_line(name, v, timeout)
        if v.kind in ("missed", "timed out", "unchecked"):
            r.report = [line]
            r.where, r.message = shown(name), line[len(shown(name)) + 2:]
            r.timed_out = v.kind != "missed"
            r.error = line
        results.append(r)
    report.write(as_sweeps(junit.junit_text(results, total_time)))


def sweep_tap(name, verdicts, timeout):
    """The TAP report: a test line a point, a missed one not ok."""
    out = [f"TAP version 13\n1..{len(verdicts)}\n"]
    for n, v in enumerate(verdicts, 1):
        ok = "not ok" if v.kind in ("missed", "unchecked") else "ok"
        out.append(f"{ok} {n} - {tap_text(v.point.name)} # {v.kind}\n")
        line = verdict_line(name, v, timeout)
        if line and ok == "not ok":
            out.append(f"# {tap_text(line)}\n")
    return "".join(out)
