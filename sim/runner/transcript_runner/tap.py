"""The report in TAP version 13 (--tap): the plan first, a test line a case
(a skipped one "ok N - NAME # SKIP REASON"), notes and the summary as
comments. A flaky case's line ends with the comment "# flaky". A failed
case's report (a flaky one's last failed try's) follows as "# " lines on
standard error, as TAP producers write their diagnostics: prove shows a
program's standard error in its ordinary output, and reads only standard
output as TAP. A run that cannot be made ends with "Bail out! REASON"."""
from transcript_runner.output import ERR
from transcript_runner.retry import tries_line


def tap_text(text):
    return text.replace("\\", "\\\\").replace("#", "\\#")


class Tap:
    def __init__(self, out, err=ERR):
        self.out, self.err = out, err

    def start(self, count):
        self.out.write(f"TAP version 13\n1..{count}\n")

    def case(self, case, result, number):
        """The test line of CASE, the NUMBER-th of the run, and its RESULT."""
        head = f"{'not ok' if result.report else 'ok'} {number} - {tap_text(case.title())}"
        if result.skipped:
            head += f" # SKIP {tap_text(result.skip_reason)}"
        elif result.flaky:
            head += " # flaky"
        self.out.write(head + "\n")
        if result.report:
            self.err.write("".join(f"# {ln}\n" for ln in result.report))
        elif result.flaky:
            lines = [tries_line(case, result)] + result.other_tries[-1].report
            self.err.write("".join(f"# {ln}\n" for ln in lines))

    def note(self, text):
        self.out.write("# " + text + "\n")


def bail_out(out, reason):
    """The line that tells a TAP reader the run could not be made."""
    out.write(f"Bail out! {reason}\n")
