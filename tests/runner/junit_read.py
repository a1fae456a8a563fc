#!/usr/bin/python3
"""Reads a JUnit report back as a CI server does (junitparser) and prints
each suite's counts and each case's class, name and result (its message).
With a case's NAME after the file, prints that case's result text, its
standard output and its standard error instead, each as junitparser reads
it, with the number of lines of each. With --times, says whether each
suite's time is within the whole run's and below the sum of its cases'
(as it is when they ran at the same time)."""
import sys

from junitparser import JUnitXml


def verdict(case):
    for r in case.result:
        kind = type(r).__name__.lower()
        return f"{kind}: {r.message}"
    return "passed"


def show_case(xml, name):
    for suite in xml:
        for case in suite:
            if case.name != name:
                continue
            text = "".join(r.text or "" for r in case.result)
            for what, value in (("text", text), ("system-out", case.system_out),
                                ("system-err", case.system_err)):
                value = value or ""
                print(f"{what} ({len(value.splitlines())} lines):")
                print(value, end="" if value.endswith("\n") or not value else "\n")
            return 0
    print(f"junit_read.py: no case {name}", file=sys.stderr)
    return 1


def show_times(xml):
    for suite in xml:
        cases = sum(case.time for case in suite)
        print(f"the suite's time is within the run's: {yes(suite.time <= xml.time)}")
        print(f"the suite's time is below the sum of its cases': {yes(suite.time < cases)}")
    return 0


def yes(truth):
    return "yes" if truth else "no"


def main():
    if sys.argv[1] == "--times":
        return show_times(JUnitXml.fromfile(sys.argv[2]))
    xml = JUnitXml.fromfile(sys.argv[1])
    if len(sys.argv) > 2:
        return show_case(xml, sys.argv[2])
    for suite in xml:
        print(f"{suite.name}: {suite.tests} tests, {suite.failures} failures, "
              f"{suite.errors} errors, {suite.skipped} skipped")
        for case in suite:
            print(f"  {case.classname}: {case.name}: {verdict(case)}")
    return 0


sys.exit(main())
