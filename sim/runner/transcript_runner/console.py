"""The plain report on standard output: each failed case's lines as they
come, in case order, "FILE:LINE: NAME: ok" for the others with -v (or
"FILE:LINE: NAME: skipped: REASON"), a flaky one's line and the report
of its last failed try, notes and the summary as lines of their own."""
from transcript_runner.retry import tries_line


class Console:
    def __init__(self, out, verbose):
        self.out, self.verbose = out, verbose

    def start(self, count):
        pass

    def case(self, case, result, number):
        """The report of CASE, the NUMBER-th of the run, and its RESULT."""
        if result.report:
            self.out.write("\n".join(result.report) + "\n")
        elif result.flaky:
            self.out.write(tries_line(case, result) + "\n" +
                           "".join(f"  {ln}\n" for ln in result.other_tries[-1].report))
        elif self.verbose and result.skipped:
            self.out.write(f"{case.title()}: skipped: {result.skip_reason}\n")
        elif self.verbose:
            self.out.write(f"{case.title()}: ok\n")

    def note(self, text):
        self.out.write(text + "\n")
