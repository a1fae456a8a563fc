"""The JUnit XML report (--junit FILE), as Jenkins and GitLab read it: a
testsuite a case file, a testcase a case, holding a failure with its
report, an error when it timed out or a skipped with the reason, and the
output of its commands. With retries, as Maven Surefire writes them: a
flakyFailure (flakyError) for each failed try of a case that passed on a
later one, a rerunFailure (rerunError) for each later try of one that
failed every try, each with its report and the output of its try. From
its start to its end a run's report says that the run did not end
(placeholder_text), so that a run killed leaves no earlier report standing
for it; a run that cannot be made or that a signal ends writes the cases
that finished and an error that says why (refused_text). The report is
written as a file named from outside (outfiles): a FIFO or a device is
written into, never replaced."""
import os
import re
import time

from transcript_runner.text import PROG

# What XML 1.0 forbids in a document, escaped or not, and the C1 controls
# that it allows but that no reader shows: each is shown as \xHH (a byte
# that was not UTF-8 as itself) or \uHHHH.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f\ud800-\udfff\ufffe\uffff]")
NOT_XML_ATTR = re.compile("[\x00-\x1f\x7f-\x9f\ud800-\udfff\ufffe\uffff]")


def visible(m):
    o = ord(m.group())
    if 0xdc80 <= o <= 0xdcff:  # a byte that was not UTF-8 (surrogateescape)
        return f"\\x{o - 0xdc00:02x}"
    return f"\\x{o:02x}" if o < 0x100 else f"\\u{o:04x}"


def xml_text(text):
    """TEXT as the content of an element: its lines and tabs as they are."""
    text = NOT_XML.sub(visible, text)
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return text.replace("\r", "&#13;")


def xml_attr(text):
    """TEXT as a quoted attribute value, on one line."""
    text = NOT_XML_ATTR.sub(visible, text)
    return '"' + text.replace("&", "&amp;").replace("<", "&lt;").replace(
        ">", "&gt;").replace('"', "&quot;") + '"'


def output_text(data):
    return xml_text(data.decode("utf-8", "surrogateescape"))


def timestamp(t):
    """The time T (seconds since the epoch) in ISO 8601, local, with its offset."""
    tm = time.localtime(t)
    off = abs(tm.tm_gmtoff) // 60
    sign = "-" if tm.tm_gmtoff < 0 else "+"
    return time.strftime("%Y-%m-%dT%H:%M:%S", tm) + f"{sign}{off // 60:02d}:{off % 60:02d}"


def message(case, r):
    """The failure's one line: FILE:LINE, what differs, its first line; or
    the error's: FILE:LINE of the command that was running and the timeout."""
    if r.timed_out and r.error:
        return r.error
    where = r.where or f"{case.path}:{case.line}"
    text = f"{where}: {r.message or r.report[0]}"
    return text + f": {r.first}" if r.first else text


def testcase(file, case, r):
    """The lines of one testcase element."""
    lines = [f'    <testcase name={xml_attr(case.name)} classname={xml_attr(file)} '
             f'file={xml_attr(file)} line="{case.line}" time="{r.time:.3f}">']
    if r.skipped:
        lines.append(f"      <skipped message={xml_attr(r.skip_reason)}/>")
    elif r.report:
        kind = "error" if r.timed_out else "failure"
        lines.append(f"      <{kind} message={xml_attr(message(case, r))}>"
                     f"{xml_text(chr(10).join(r.report))}</{kind}>")
    lines += other_tries(case, r)
    lines += [f"      <system-out>{output_text(r.stdout)}</system-out>",
              f"      <system-err>{output_text(r.stderr)}</system-err>",
              "    </testcase>"]
    return lines


def other_tries(case, r):
    """The elements of the failed tries besides R's own."""
    lines = []
    for t in r.other_tries:
        kind = ("rerun" if r.report else "flaky") + ("Error" if t.timed_out else "Failure")
        lines += [f"      <{kind} message={xml_attr(message(case, t))}>",
                  f"        <stackTrace>{xml_text(chr(10).join(t.report))}</stackTrace>",
                  f"        <system-out>{output_text(t.stdout)}</system-out>",
                  f"        <system-err>{output_text(t.stderr)}</system-err>",
                  f"      </{kind}>"]
    return lines


def counts(results, errors=0):
    """The attributes tests, failures, errors and skipped of RESULTS, and
    ERRORS more errors (the run's own)."""
    timed_out = sum(1 for r in results if r.report and r.timed_out)
    failures = sum(1 for r in results if r.report) - timed_out
    skipped = sum(1 for r in results if r.skipped)
    return (f'tests="{len(results) + errors}" failures="{failures}" '
            f'errors="{timed_out + errors}" skipped="{skipped}"')


def testsuite(file, entries, host):
    """The lines of the testsuite of FILE: its time is from the start of its
    first case to the end of its last, as the run's clock has them."""
    results = [r for _, r in entries]
    begin = min(r.start for r in results)
    span = max(r.start + r.time for r in results) - begin
    started = min(r.started for r in results)
    lines = [f'  <testsuite name={xml_attr(file)} {counts(results)} time="{span:.3f}" '
             f'timestamp="{timestamp(started)}" hostname={xml_attr(host)}>']
    for case, r in entries:
        lines += testcase(file, case, r)
    lines.append("  </testsuite>")
    return lines


def junit_text(results, total_time, error=None):
    """The report of the cases of RESULTS, the run having taken TOTAL_TIME s;
    ERROR, (reason, text, started) of a run cut short or not made, is one
    more testsuite, "the run" with that error."""
    files = {}
    for result in sorted(results, key=lambda r: r.index):
        files.setdefault(result.case.path, []).append((result.case, result))
    host = os.uname().nodename
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<testsuites name="{PROG}" {counts(results, 1 if error else 0)} '
             f'time="{total_time:.3f}">']
    for file, entries in files.items():
        lines += testsuite(file, entries, host)
    if error:
        lines += run_suite(*error, total_time, host)
    lines.append("</testsuites>")
    return "\n".join(lines) + "\n"


def run_suite(reason, text, started, took, host):
    """The lines of the testsuite of the run's own error, REASON (one
    line; TEXT all that the run said), the run having started at STARTED."""
    return [
        f'  <testsuite name="{PROG}" tests="1" failures="0" errors="1" skipped="0" '
        f'time="{took:.3f}" timestamp="{timestamp(started)}" hostname={xml_attr(host)}>',
        f'    <testcase name="the run" classname="{PROG}" time="{took:.3f}">',
        f"      <error message={xml_attr(reason)}>{xml_text(text)}</error>",
        "      <system-out></system-out>",
        "      <system-err></system-err>",
        "    </testcase>",
        "  </testsuite>"]


def refused_text(reason, text, started, finished=()):
    """The report of a run that could not be made or was cut short, for
    REASON (one line; TEXT all that the run said), the run having started
    at STARTED: the cases FINISHED (Results) as they went, and the error."""
    took = max(time.time() - started, 0.0)
    return junit_text(finished, took, (reason, text, started))


# The report that stands while a run goes on: one that a run killed
# before its end leaves, so that no earlier report stands for it.
NOT_ENDED = f"{PROG}: the run did not end (it is running, or it was killed)"


def placeholder_text(started):
    return refused_text(NOT_ENDED, NOT_ENDED + "\n", started)


def junit(path, results, total_time):
    """Writes the report of RESULTS to PATH, a file named from outside (the
    OSError raised)."""
    from transcript_runner import outfiles
    outfiles.write_file(path, junit_text(results, total_time).encode("utf-8"))
