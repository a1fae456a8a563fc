"""A case's verdict: what its commands gave, against what its lines say,
as the report's lines and the rewrites that --update would make."""
from transcript_runner.compare import matches, out_lines, render, show_diff
from transcript_runner.streams import OUTPUT_CAP
from transcript_runner.text import shown


def judge(case, run, result):
    """Fills RESULT (its report, message and updates) from RUN, what the
    case's commands gave: streams, status, timed_out, timeout, merged."""
    streams = run.streams
    report = result.report
    scenarios = [f"  scenario {shown(w)}" for _, _, w in case.scenarios]
    done = len(streams.status) - 1  # the commands that ran to their mark
    for n, step in enumerate(case.steps, 1):
        what, diffs = unfinished(case, n, done, run), []
        if what:
            result.unfixable = True
        else:
            what, diffs = compare_step(case, n, done, run, result)
        if what:
            result.message = result.message or ", ".join(what)
            report.append(f"{shown(case.path)}:{step.line}: {shown(case.name)}: "
                          f"{', '.join(what)}")
            report += scenarios
            scenarios = []
            report += step.shown_command() + diffs
        if n > done and (n > done + 1 or streams.cut or run.timed_out):
            break
    first = bytes(streams.out[0]) + bytes(streams.err[0])
    if not report and first and not run.merged:
        report.append(f"{shown(case.path)}:{case.line}: {shown(case.name)}: the files it "
                      "sources print before the first command")
        report += ["    " + render(ln) for ln in out_lines(first)]
        result.unfixable = True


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
    """What differs in command N, and the report's lines that show it."""
    step, streams = case.steps[n - 1], run.streams
    got_status = streams.status[n] if n <= done else run.status
    # What the shell prints as it ends (an EXIT trap) is the last command's.
    last = n == len(case.steps)
    out = b"".join(streams.out[n:None if last else n + 1])
    err = b"".join(streams.err[n:None if last else n + 1])
    label = "output" if step.merge_stderr else "standard output"
    what, diffs = [], []
    if not matches(step.stdout, out):
        what.append(f"{label} differs")
        diffs.append(f"  {label} (- wanted, + got):")
        diffs += show_diff(step.stdout, out)
    if not step.merge_stderr and not step.ignore_stderr and not matches(step.stderr, err):
        what.append("standard error differs")
        diffs.append("  standard error (- wanted, + got):")
        diffs += show_diff(step.stderr, err)
    if step.status is not None and got_status != step.status:
        what.append(f"exit status {got_status}, not {step.status}")
    if what:
        result.updates.append((n - 1, out, err, got_status))
    return what, diffs
