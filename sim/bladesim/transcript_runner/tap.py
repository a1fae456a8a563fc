"""The report in TAP version 13 (--tap): the plan first, a test line a case
with a failed one's report as comments after it, notes and the summary as
comments."""


def tap_text(text):
    return text.replace("\\", "\\\\").replace("#", "\\#")


class Tap:
    def __init__(self, out):
        self.out = out

    def start(self, count):
        self.out.write(f"TAP version 13\n1..{count}\n")

    def case(self, case, result, number):
        """The test line of CASE, the NUMBER-th of the run, and its RESULT."""
        head = f"{'not ok' if result.report else 'ok'} {number} - {tap_text(case.title())}"
        self.out.write(head + "\n" + "".join(f"# {ln}\n" for ln in result.report))

    def note(self, text):
        self.out.write("# " + text + "\n")
