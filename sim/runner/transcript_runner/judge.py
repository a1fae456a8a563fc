"""A case's verdict: what its commands gave, against what its lines say,
as the report's lines and the rewrites that --update would make."""
import re

from transcript_runner.compare import differing, out_lines, render, show_diff
from transcript_runner.model import OUTPUT_KEPT, SKIP_STATUS
from transcript_runner.streams import OUTPUT_CAP
from transcript_runner.text import PROG, shown
from transcript_runner.timelimit import OutOfTime


def judge(case, run, result):
    """Fills RESULT (its report, message and updates, or its skip) from RUN,
    what the case's commands gave: streams, status, timed_out, timeout, merged."""
    streams = run.streams
    result.stdout, result.stderr = kept(streams.out), kept(streams.err)
    skip = skipped_by(case, run)
    if skip is not None:
        result.skipped, result.skip_reason = True, skip_reason(case, run, skip)
        return
    result.timed_out = run.timed_out
    report = result.report
    scenarios = [f"  scenario {shown(w)}" for _, _, w in case.scenarios]
    done = len(streams.status) - 1  # the commands that ran to their mark
    for n, step in enumerate(case.steps, 1):
        what, diffs = unfinished(case, n, done, run), []
        if what:
            result.unfixable = True
            if run.timed_out:
                result.error = f"{shown(case.path)}:{step.line}: {what[0]}"
        else:
            what, diffs = compare_step(case, n, done, run, result)
        if what and not result.message:
            result.message = ", ".join(what)
            result.where, result.first = f"{shown(case.path)}:{step.line}", first_mismatch(diffs)
        if what:
            report.append(f"{shown(case.path)}:{step.line}: {shown(case.name)}: "
                          f"{', '.join(what)}")
            report += scenarios
            scenarios = []
            report += step.shown_command() + diffs
        if result.out_of_time or \
                n > done and (n > done + 1 or streams.cut or run.timed_out):
            break
    first = bytes(streams.out[0]) + bytes(streams.err[0])
    if not report and first and not run.merged:
        report.append(f"{shown(case.path)}:{case.line}: {shown(case.name)}: the files it "
                      "sources print before the first command")
        report += ["    " + render(ln) for ln in out_lines(first)]
        result.unfixable = True
        result.message = "the files it sources print before the first command"
        result.where = f"{shown(case.path)}:{case.line}"


def kept(pieces):
    """The output of a stream's PIECES as a Result keeps it: OUTPUT_KEPT
    bytes at most, with a line that says how much more there was."""
    data = b"".join(pieces)
    if len(data) <= OUTPUT_KEPT:
        return data
    more = len(data) - OUTPUT_KEPT
    return data[:OUTPUT_KEPT] + f"\n[{PROG}: {more} bytes more, not kept]\n".encode()


def skipped_by(case, run):
    """The number of the command that skips CASE, exiting with SKIP_STATUS
    where its line does not expect that status (0: the files it sources
    did), or None."""
    streams, done = run.streams, len(run.streams.status) - 1
    for n in range(1, done + 1):
        if streams.status[n] == SKIP_STATUS and case.steps[n - 1].status != SKIP_STATUS:
            return n
    # The shell ended with it, in a command (exit 80) or in the files it sources.
    if run.timed_out or streams.cut or run.status != SKIP_STATUS or done >= len(case.steps):
        return None
    if done >= 0 and case.steps[done].status == SKIP_STATUS:
        return None
    return done + 1


def skip_reason(case, run, n):
    """Why command N skipped CASE: its last line on standard error, else on
    standard output, else a fixed text."""
    streams = run.streams
    for pieces in (streams.err, streams.out):
        data = bytes(pieces[n]).rstrip(b"\n") if n < len(pieces) else b""
        if data.strip():
            line = data.rsplit(b"\n", 1)[-1].decode("utf-8", "surrogateescape")
            return shown(line.strip())[:200]
    if n == 0:
        return f"the files it sources exit with {SKIP_STATUS}"
    return f"the command of line {case.steps[n - 1].line} exits with {SKIP_STATUS}"


def first_mismatch(diffs):
    """The first output line that differs in the report lines DIFFS, as
    'wanted "X", got "Y"' (or "no line" for either), or ""."""
    for k, line in enumerate(diffs):
        if line.startswith("    + "):
            return f'wanted no line, got "{line[6:]}"'
        if line.startswith("    - "):
            rest = [ln for ln in diffs[k:] if not ln.startswith("    - ")]
            got = f'"{rest[0][6:]}"' if rest and rest[0].startswith("    + ") else "no line"
            return f'wanted "{line[6:]}", got {got}'
    return ""


def unfinished(case, n, done, run):
    """What kept command N from running to its end, when something did:
    a timeout, the end of the shell, output past the cap."""
    streams, timeout = run.streams, run.timeout
    if n > done + 1:
        where = f"in the command of line {case.steps[done].line}" if done >= 0 else \
            "in the files it sources"
        return [f"timed out after {timeout} s {where}" if run.timed_out else
                f"not run: the shell ended (status {run.status}) {where}"]
    if n == done + 1 and streams.cut and streams.cut[0] == n:
        return [f"{streams.cut[1]} cut at {OUTPUT_CAP} bytes"]
    if n == done + 1 and run.timed_out:
        return [f"timed out after {timeout} s"]
    return []


def compare_step(case, n, done, run, result):
    """What differs in command N, and the report's lines that show it. When
    the matching takes the rest of the case's time (OutOfTime), the case
    ends there: what is after it is not matched."""
    try:
        return compare_outputs(case, n, done, run, result)
    except OutOfTime:
        result.unfixable = result.out_of_time = result.timed_out = True
        what = f"timed out after {run.timeout} s matching its output"
        result.error = f"{shown(case.path)}:{case.steps[n - 1].line}: {what}"
        return [what], []


def compare_outputs(case, n, done, run, result):
    """What differs in command N's output, error and status, and the
    report's lines that show it."""
    step, streams = case.steps[n - 1], run.streams
    got_status = streams.status[n] if n <= done else run.status
    # What the shell prints as it ends (an EXIT trap) is the last command's.
    last = n == len(case.steps)
    out = b"".join(streams.out[n:None if last else n + 1])
    err = b"".join(streams.err[n:None if last else n + 1])
    label = "output" if step.merge_stderr else "standard output"
    what, diffs = [], []
    out_differs, err_differs, status_differs = differing(step, out, err, got_status)
    if out_differs:
        what.append(f"{label} differs")
        diffs.append(f"  {label} (- wanted, + got):")
        diffs += show_diff(step.stdout, out)
    if err_differs:
        what.append("standard error differs")
        diffs.append("  standard error (- wanted, + got):")
        diffs += show_diff(step.stderr, err)
    if status_differs:
        what.append(f"exit status {got_status}, not {step.status}")
    if what:
        result.updates.append((n - 1, out, err, got_status))
        diffs += status_hints(step)
    return what, diffs


def status_hints(step):
    """A report line for each output line of STEP written as "?N": output,
    where "? N" was meant, an exit status."""
    numbers = [number for number, kind in step.block if kind == "out"]
    return [f"  line {number}: \"{shown(e.raw)}\" is output; an exit status line is "
            f"\"? {shown(e.raw[1:])}\", with a blank after the ?"
            for number, e in zip(numbers, step.stdout)
            if e.kind == "lit" and re.fullmatch(r"\?[0-9]{1,3}", e.raw)]
