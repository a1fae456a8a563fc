"""The JUnit XML report (--junit FILE), as Jenkins and GitLab read it: a
testsuite a case file, a testcase a case, a failure with its report."""
from transcript_runner.text import shown


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def xml_safe(text):
    return shown(text).encode("utf-8", "replace").decode("utf-8")


def xml_attr(text):
    return '"' + xml_escape(xml_safe(text)).replace('"', "&quot;") + '"'


def testcase(file, case, r):
    """The lines of one testcase element."""
    head = (f'    <testcase name={xml_attr(case.name)} classname={xml_attr(file)} '
            f'file={xml_attr(file)} line="{case.line}" time="{r.time:.3f}"')
    if not r.report:
        return [head + "/>"]
    message = r.message or r.report[0]
    return [head + ">",
            f"      <failure message={xml_attr(message)}>"
            f"{xml_escape(xml_safe(chr(10).join(r.report)))}</failure>",
            "    </testcase>"]


def junit_text(cases, results, total_time):
    """The report of CASES and their RESULTS, the run having taken TOTAL_TIME s."""
    files = {}
    for case, result in zip(cases, results):
        files.setdefault(case.path, []).append((case, result))
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    failed = sum(1 for r in results if r.report)
    lines.append(f'<testsuites name="bladesim test" tests="{len(results)}" '
                 f'failures="{failed}" errors="0" time="{total_time:.3f}">')
    for file, entries in files.items():
        f_failed = sum(1 for _, r in entries if r.report)
        f_time = sum(r.time for _, r in entries)
        lines.append(f'  <testsuite name={xml_attr(file)} tests="{len(entries)}" '
                     f'failures="{f_failed}" errors="0" skipped="0" time="{f_time:.3f}">')
        for case, r in entries:
            lines += testcase(file, case, r)
        lines.append("  </testsuite>")
    lines.append("</testsuites>")
    return "\n".join(lines) + "\n"


def junit(path, cases, results, total_time):
    """Writes the report to PATH (the OSError raised)."""
    data = junit_text(cases, results, total_time).encode("utf-8", "replace")
    with open(path, "wb") as f:
        f.write(data)
