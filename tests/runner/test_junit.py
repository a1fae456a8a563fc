#!/usr/bin/python3
"""The JUnit report: its suites and cases, verdicts, text that XML cannot
hold, and a run refused."""
import unittest
import xml.etree.ElementTree as ET

from transcript_runner import junit
from transcript_runner.junit import junit_text

from runner_fixtures import ReportCases, failed, with_cases


class JUnitReports(ReportCases):
    def test_junit(self):
        results = [failed([], time=0.25, start=10.0, stdout=b"out\n"),
                   failed(["a.t:5: fails: standard output differs", "    - x\x01"],
                          "standard output differs", start=10.1, where="a.t:5",
                          first='wanted "x", got "y"', stderr=b"err\n"),
                   failed([], start=10.0)]
        root = ET.fromstring(junit_text(with_cases(results, self.cases()), 1.5))
        self.assertEqual((root.get("tests"), root.get("failures"), root.get("time")),
                         ("3", "1", "1.500"))
        suites = root.findall("testsuite")
        # A suite's time runs from its first case's start to its last one's end.
        self.assertEqual([(s.get("name"), s.get("tests"), s.get("failures"), s.get("time"))
                          for s in suites],
                         [("a.t", "2", "1", "0.600"), ("b.t", "1", "0", "0.500")])
        first, case = suites[0].findall("testcase")
        self.assertEqual((case.get("name"), case.get("line")), ('fails "<&>"\\x1b', "4"))
        failure = case.find("failure")
        self.assertEqual(failure.get("message"),
                         'a.t:5: standard output differs: wanted "x", got "y"')
        self.assertEqual(failure.text, "a.t:5: fails: standard output differs\n    - x\\x01")
        self.assertEqual([(c.find("system-out").text, c.find("system-err").text)
                          for c in (first, case)], [("out\n", None), (None, "err\n")])

    def test_junit_verdicts(self):
        results = [failed(["a.t:1: passes: timed out after 2 s"], "timed out after 2 s",
                          timed_out=True, error="a.t:1: timed out after 2 s"),
                   failed([], skipped=True, skip_reason="no tool"),
                   failed(["b.t:2: another: exit status 1, not 0"], "exit status 1, not 0")]
        root = ET.fromstring(junit_text(with_cases(results, self.cases()), 1.5))
        self.assertEqual([root.get(k) for k in ("failures", "errors", "skipped")],
                         ["1", "1", "1"])
        a, b = root.findall("testsuite")
        self.assertEqual([a.get(k) for k in ("failures", "errors", "skipped")], ["0", "1", "1"])
        timed, skipped = a.findall("testcase")
        self.assertEqual(timed.find("error").get("message"), "a.t:1: timed out after 2 s")
        self.assertIsNone(timed.find("failure"))
        self.assertEqual(skipped.find("skipped").get("message"), "no tool")
        # Without the line of a command, the case's own.
        self.assertEqual(b.find("testcase/failure").get("message"),
                         "b.t:2: exit status 1, not 0")

    def test_junit_text_xml_cannot_hold(self):
        table = [
            ("\ufffe", "\\ufffe"), ("\uffff", "\\uffff"), ("\x01", "\\x01"),
            ("\x7f", "\\x7f"), ("\udcff", "\\xff"), ("\ud800", "\\ud800"),
            ("]]>", "]]>"), ("<&>", "<&>"), ("tab\tnew\nline", "tab\tnew\nline"),
            ("cr\r", "cr\r"),
        ]
        for text, shown in table:
            with self.subTest(text=text):
                results = [failed([text], text, where="a.t:1", stdout=text.encode(
                    "utf-8", "surrogatepass" if "\ud800" in text else "surrogateescape"))]
                data = junit_text(with_cases(results, self.cases()), 0).encode("utf-8")
                case = ET.fromstring(data).find("testsuite/testcase")
                self.assertEqual(case.find("failure").text, shown)
                self.assertEqual(case.get("name"), "passes")
                # An attribute keeps its text on one line.
                self.assertEqual(case.find("failure").get("message"), "a.t:1: " + shown.replace(
                    "\t", "\\x09").replace("\n", "\\x0a").replace("\r", "\\x0d"))

    def test_junit_refused(self):
        root = ET.fromstring(junit.refused_text("t.t:3: bad", "t.t:3: bad\n  more\n", 0.0))
        self.assertEqual((root.get("tests"), root.get("errors")), ("1", "1"))
        error = root.find("testsuite/testcase/error")
        self.assertEqual((error.get("message"), error.text), ("t.t:3: bad", "t.t:3: bad\n  more\n"))


if __name__ == "__main__":
    unittest.main()
