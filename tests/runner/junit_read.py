#!/usr/bin/python3
"""Reads a JUnit report back as a CI server does (junitparser) and prints
each suite's counts and each case's class, name and result."""
import sys

from junitparser import Failure, JUnitXml

xml = JUnitXml.fromfile(sys.argv[1])
for suite in xml:
    print(f"{suite.name}: {suite.tests} tests, {suite.failures} failures")
    for case in suite:
        failed = [r for r in case.result if isinstance(r, Failure)]
        verdict = f"failure: {failed[0].message}" if failed else "passed"
        print(f"  {case.classname}: {case.name}: {verdict}")
