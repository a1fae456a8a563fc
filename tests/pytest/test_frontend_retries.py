"""Retries and marks in both front ends (pytester, as test_frontend.py
runs the plugin): a flaky case and a failing one under bladesim test
--retries, pytest-rerunfailures' --reruns and the plugin's
--bladesim-retries; and the cases that -m chooses by a case file's markers
lines, the same in each."""
import os
import subprocess
import xml.etree.ElementTree as ET

import pytest

from bladesim_pytest import kit

# The first case fails its first try only: its count of tries is kept
# beside the case file, outside the case's own directory, which each try
# has fresh (as it has its blade: the slot is 5 at each try).
FLAKY = """\
== flaky
$ n=$(cat "$TESTDIR/count" 2>/dev/null || echo 0); echo $((n + 1)) > "$TESTDIR/count"; \
getcpslot; bladesim set cpslot 7; echo try $((n + 1))
getCPSlot: slot 5
try 2

== fails
$ echo no
yes

== passes
$ true
"""

MARKED = """\
markers slow

== a
markers hardware net
$ true

== b
$ true

== c
markers hardware
$ true
"""


def bladesim_test(*args, cwd):
    return subprocess.run([os.path.join(kit.BINDIR, "bladesim"), "test", *args], cwd=cwd,
                          capture_output=True, text=True)


@pytest.fixture
def flaky(pytester):
    """The case file r.t, whose count of tries each use starts again."""
    path = pytester.makefile(".t", r=FLAKY)

    def fresh():
        (pytester.path / "count").unlink(missing_ok=True)
        return path
    return fresh


def junit_cases(path):
    return {c.get("name"): c for c in ET.parse(path).getroot().iter("testcase")}


def test_retries_in_bladesim_test(pytester, flaky):
    flaky()
    got = bladesim_test("--retries", "2", "--junit", "r.xml", "r.t", cwd=pytester.path)
    assert got.returncode == 1
    assert got.stdout.splitlines()[-1] == "bladesim test: 1 passed, 1 failed, 1 flaky"
    cases = junit_cases(pytester.path / "r.xml")
    assert [e.tag for e in cases["flaky"]] == ["flakyFailure", "system-out", "system-err"]
    assert [e.tag for e in cases["fails"]] == ["failure", "rerunFailure", "rerunFailure",
                                               "system-out", "system-err"]
    assert cases["flaky"].find("flakyFailure/system-out").text == "getCPSlot: slot 5\ntry 1\n"
    flaky()
    got = bladesim_test("--retries", "2", "--tap", "r.t", cwd=pytester.path)
    assert got.stdout.splitlines()[2:5] == ["ok 1 - r.t:1: flaky # flaky",
                                            "not ok 2 - r.t:6: fails", "ok 3 - r.t:10: passes"]


def test_reruns_of_pytest_rerunfailures_run_each_try_on_a_fresh_blade(pytester, flaky):
    flaky()
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "-p", "rerunfailures",
                                           "--reruns", "2", "r.t")
    assert result.parseoutcomes() == {"passed": 2, "failed": 1, "rerun": 3}
    result.stdout.fnmatch_lines(["FAILED r.t::fails*"])


def test_bladesim_retries_is_the_runners(pytester, flaky):
    flaky()
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--bladesim-retries", "2",
                                           "-rA", "--junitxml=p.xml", "r.t")
    result.assert_outcomes(passed=2, failed=1)
    result.stdout.fnmatch_lines(["r.t:6: fails: failed all 3 tries", "*Captured flaky call*",
                                 "r.t:1: flaky: flaky: passed on try 2 after 1 failed try",
                                 "r.t:2: flaky: standard output differs"])
    flaky_case = junit_cases(pytester.path / "p.xml")["flaky"]
    assert flaky_case.find("properties/property").attrib == {"name": "flaky", "value": "1"}
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--bladesim-retries", "100",
                                           "r.t")
    assert result.ret == pytest.ExitCode.USAGE_ERROR


EXPRESSIONS = {"slow": ["a", "b", "c"], "hardware and not net": ["c"],
               "net or not hardware": ["a", "b"], "not slow": []}


@pytest.mark.parametrize("expr", list(EXPRESSIONS))
def test_m_chooses_the_same_cases_in_each(pytester, expr):
    pytester.makefile(".t", m=MARKED)
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--strict-markers", "-m",
                                           expr, "-v", "m.t")
    names = [ln.split("::")[1].split()[0] for ln in result.outlines if ln.startswith("m.t::")]
    assert names == EXPRESSIONS[expr], result.outlines
    got = bladesim_test("-m", expr, "--list", "m.t", cwd=pytester.path)
    assert [ln.split(": ")[1] for ln in got.stdout.splitlines()] == EXPRESSIONS[expr]
    assert got.returncode == (0 if names else 2)
