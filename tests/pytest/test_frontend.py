"""The plugin as a user runs it: case files collected and run by pytest in
a session of its own (pytester), in a directory of its own, beside
bladesim test over the same files. PYTHONPATH names the plugin, which
finds the build's commands."""
import os
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import pytest

from bladesim_pytest import kit

# Every kind of verdict, and the ways to it that a case can take: the
# commands started directly and through the shell, a scenario, a timeout.
CASES = """\
== passes
$ getcpslot
getCPSlot: slot 5

== passes through the shell
$ bladesim set cpslot 7 && getcpslot | tr a-z A-Z
GETCPSLOT: SLOT 7

== output differs
$ getcpslot
getCPSlot: slot 4

== skipped where a feature is missing
$ test -e /no/such/feature || exit 80
$ echo not reached

== passes with a scenario
scenario faults.scn
$ getcpslot
getCPSlot: FAILED to complete
? 42
$ getcpslot
getCPSlot: slot 7

== status differs
$ getpllstatus --slot 3 >/dev/null
? 3

== times out
timeout 1
$ sleep 30
"""

VERDICTS = {
    "passes": "passed",
    "passes through the shell": "passed",
    "output differs": "failed",
    "skipped where a feature is missing": "skipped",
    "passes with a scenario": "passed",
    "status differs": "failed",
    "times out": "failed",
}


@pytest.fixture
def cases(pytester):
    """The case file cases.t and its scenario, in pytester's directory."""
    pytester.makefile(".scn", faults="cpslot 7\nfail sysCtrlGetCpSlot 42 1\n")
    return pytester.makefile(".t", cases=CASES)


def bladesim_test(*args, cwd):
    return subprocess.run([os.path.join(kit.BINDIR, "bladesim"), "test", *args], cwd=cwd,
                          capture_output=True, text=True)


def junit_verdicts(path):
    """Each testcase of a JUnit report, by name: passed, failed or skipped."""
    verdicts = {}
    for case in ET.parse(path).getroot().iter("testcase"):
        kinds = [child.tag for child in case if child.tag in ("failure", "error", "skipped")]
        verdicts[case.get("name")] = {"failure": "failed", "error": "failed",
                                      "skipped": "skipped"}.get(kinds[0] if kinds else "",
                                                                "passed")
    return verdicts


def reports(text):
    """The report of each failed case in bladesim test's output, as lines."""
    blocks = []
    for line in text.splitlines():
        if line.startswith("bladesim test:"):
            break
        if not line.startswith(" "):
            blocks.append([])
        blocks[-1].append(line)
    return blocks


def holds(lines, block):
    """Whether the lines of BLOCK are, in order and together, among LINES."""
    n = len(block)
    return any(lines[i:i + n] == block for i in range(len(lines) - n + 1))


# pytest-xdist's processes, and its execution environments as it sends
# tests to other machines (popen ones, here).
WORKERS = {"one process": [], "-n 2": ["-n", "2"], "--tx": ["-d", "--tx", "2*popen"]}


@pytest.mark.parametrize("workers", list(WORKERS.values()), ids=list(WORKERS))
def test_the_verdicts_are_bladesim_tests(pytester, cases, workers):
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--junitxml=pytest.xml",
                                           *workers, "cases.t")
    assert junit_verdicts(pytester.path / "pytest.xml") == VERDICTS
    result.assert_outcomes(passed=3, failed=3, skipped=1)
    assert result.ret == pytest.ExitCode.TESTS_FAILED
    got = bladesim_test("--junit", "runner.xml", "cases.t", cwd=pytester.path)
    runner = junit_verdicts(pytester.path / "runner.xml")
    # Each failure shows the runner's own report, FILE:LINE and the difference.
    shown = [b for b in reports(got.stdout) if VERDICTS[b[0].split(": ")[1]] == "failed"]
    assert len(shown) == 3 and shown[0][0].startswith("cases.t:10: output differs: ")
    for block in shown:
        assert holds(result.outlines, block), block
    assert runner == VERDICTS, got.stdout
    assert got.stdout.splitlines()[-1] == "bladesim test: 3 passed, 3 failed, 1 skipped"


def test_k_selects_cases_by_name(pytester, cases):
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "-k", "differs", "-v",
                                           "cases.t")
    result.assert_outcomes(failed=2, deselected=5)
    result.stdout.fnmatch_lines(["*cases.t::output differs FAILED*",
                                 "*cases.t::status differs FAILED*"])
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "-k",
                                           "passes and not shell", "cases.t")
    result.assert_outcomes(passed=2, deselected=5)


def test_x_stops_at_the_first_failure_and_lf_reruns_the_failed(pytester, cases):
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "-x", "cases.t")
    result.assert_outcomes(passed=2, failed=1)
    result.stdout.fnmatch_lines(["*stopping after 1 failures*"])
    pytester.runpytest_subprocess("-p", "bladesim_pytest", "cases.t").assert_outcomes(
        passed=3, failed=3, skipped=1)
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--lf", "-v", "cases.t")
    result.assert_outcomes(failed=3, deselected=4)
    result.stdout.fnmatch_lines(["run-last-failure: rerun previous 3 failures*"])
    # The case fixed, --lf runs what still fails.
    cases.write_text(CASES.replace("slot 4", "slot 5"))
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--lf", "cases.t")
    result.assert_outcomes(passed=1, failed=2, deselected=4)


def test_junitxml_names_each_case_and_holds_its_report(pytester, cases):
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--junitxml=r.xml",
                                           "cases.t")
    got = {c.get("name"): c for c in ET.parse(pytester.path / "r.xml").getroot().iter(
        "testcase")}
    assert list(got) == list(VERDICTS)
    assert {c.get("classname") for c in got.values()} == {"cases.t"}
    failure = got["output differs"].find("failure")
    runner = reports(bladesim_test("cases.t", cwd=pytester.path).stdout)
    assert failure.text == "\n".join(runner[0])
    skipped = got["skipped where a feature is missing"].find("skipped")
    assert skipped.get("message") == "the command of line 14 exits with 80"
    result.stdout.fnmatch_lines(["*generated xml file*r.xml*"])


def runner_junit(pytester, *args):
    """bladesim test's JUnit report of cases.t, by case name: (verdict,
    the failure's or error's message, its text, system-out, system-err)."""
    bladesim_test("--junit", "runner.xml", *args, "cases.t", cwd=pytester.path)
    got = {}
    for case in ET.parse(pytester.path / "runner.xml").getroot().iter("testcase"):
        failed = case.find("failure") if case.find("failure") is not None else case.find("error")
        got[case.get("name")] = (
            junit_verdicts(pytester.path / "runner.xml")[case.get("name")],
            None if failed is None else failed.get("message"),
            None if failed is None else failed.text,
            case.find("system-out").text or "", case.find("system-err").text or "")
    return got


def failed_messages(runner):
    return {name: c[1] for name, c in runner.items() if c[0] == "failed"}


@pytest.mark.parametrize("workers", [[], ["-n", "2"]], ids=["one process", "-n 2"])
def test_tb_line_and_the_short_summary_give_the_first_difference(pytester, cases, workers,
                                                                 monkeypatch):
    runner = failed_messages(runner_junit(pytester))
    assert runner["output differs"] == \
        'cases.t:10: standard output differs: wanted "getCPSlot: slot 4", got "getCPSlot: slot 5"'
    # CI: the summary's lines whole, as a CI log has them.
    monkeypatch.setenv("CI", "1")
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--tb=line", *workers,
                                           "cases.t")
    failures = result.outlines[result.outlines.index(next(
        ln for ln in result.outlines if "FAILURES" in ln)) + 1:]
    # --tb=line: FILE:LINE and what differs, as bladesim test --junit's message.
    assert sorted(failures[:3]) == sorted(runner.values())
    # The short summary: the case, then what differs, without FILE:LINE.
    for name, message in runner.items():
        assert f"FAILED cases.t::{name} - {message.split(': ', 1)[1]}" in result.outlines


def test_each_tb_style_shows_the_report_as_it_shows_a_traceback(pytester):
    pytester.makefile(".t", two="== two commands differ\n$ echo a\nb\n$ echo c\nd\n")
    report = reports(bladesim_test("two.t", cwd=pytester.path).stdout)
    whole = report[0] + report[1]
    shown = {}
    for style in ("auto", "long", "native", "short", "no"):
        result = pytester.runpytest_subprocess("-p", "bladesim_pytest", f"--tb={style}", "two.t")
        result.assert_outcomes(failed=1)
        shown[style] = result.outlines
    for style in ("auto", "long", "native"):
        assert holds(shown[style], whole), style
    # short: the first failing command whole, then the first line of the others.
    assert holds(shown["short"], report[0] + report[1][:1])
    assert not any(ln in shown["short"] for ln in report[1][1:] if ln not in report[0])
    assert not any(ln in shown["no"] for ln in whole)
    assert all("Traceback" not in "\n".join(lines) for lines in shown.values())


def pytest_output(system_out):
    """What pytest's junit_logging=all wrote of the captured output, without
    the lines of its own around it."""
    return system_out.split(" Captured Out ".center(80, "-") + "\n", 1)[1][:-1]


def test_junit_logging_holds_each_cases_output_as_bladesim_tests(pytester, cases):
    pytester.makefile(".t", err="== writes both\n$ echo out; echo err >&2\nout\n! err\n")
    runner = runner_junit(pytester)
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "-o", "junit_logging=all",
                                           "--junitxml=r.xml", "cases.t")
    result.assert_outcomes(passed=3, failed=3, skipped=1)
    for case in ET.parse(pytester.path / "r.xml").getroot().iter("testcase"):
        name = case.get("name")
        verdict, message, text, out, err = runner[name]
        assert pytest_output(case.find("system-out").text) == out, name
        if verdict == "failed":
            failure = case.find("failure")
            assert (failure.get("message"), failure.text) == (message, text), name
    assert any(runner[n][3] for n in runner)
    # Standard error goes to system-err.
    pytester.runpytest_subprocess("-p", "bladesim_pytest", "-o", "junit_logging=system-err",
                                  "--junitxml=e.xml", "err.t").assert_outcomes(passed=1)
    case = next(ET.parse(pytester.path / "e.xml").getroot().iter("testcase"))
    assert case.find("system-err").text.endswith("\nerr\n\n")


ENABLED = {
    "-p": ({}, ["-p", "bladesim_pytest"]),
    "conftest.py": ({"conftest.py": 'pytest_plugins = ["bladesim_pytest"]\n'}, []),
    "pytest.ini": ({"pytest.ini": "[pytest]\naddopts = -p bladesim_pytest\n"}, []),
}


@pytest.mark.parametrize("way", list(ENABLED))
def test_the_plugin_is_enabled_the_ordinary_ways(pytester, way):
    files, args = ENABLED[way]
    for name, text in files.items():
        (pytester.path / name).write_text(text)
    sub = pytester.mkdir("sub")
    (sub / "slot.t").write_text("== slot\n$ getcpslot\ngetCPSlot: slot 5\n")
    (sub / "other.txt").write_text("== not a case file\n$ false\n")
    # Found under the test paths, as named on the command line.
    result = pytester.runpytest_subprocess(*args)
    result.assert_outcomes(passed=1)
    result = pytester.runpytest_subprocess(*args, "sub/slot.t")
    result.assert_outcomes(passed=1)


def test_a_file_that_does_not_parse_is_a_collection_error(pytester):
    pytester.makefile(".t", bad="== one\nnot a command\n$ true\n", good="== two\n$ true\n")
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest")
    assert result.ret == pytest.ExitCode.INTERRUPTED
    result.stdout.fnmatch_lines(["*ERROR collecting bad.t*",
                                 'bad.t:2: text before the first command of a case*'])
    assert "Traceback" not in result.stdout.str() + result.stderr.str()


def test_a_pattern_python_cannot_compile_is_a_collection_error(pytester):
    pytester.makefile(".t", re5="== one\n$ echo x\na{99999999999} (re)\n",
                      deep="== two\n$ echo x\n" + "(" * 1000 + ")" * 1000 + " (re)\n")
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest")
    assert result.ret == pytest.ExitCode.INTERRUPTED
    result.stdout.fnmatch_lines_random([
        "re5.t:3: a bad regular expression: the repetition number is too large",
        "deep.t:3: a bad regular expression: groups nested too deeply"])
    assert "Traceback" not in result.stdout.str() + result.stderr.str()


def test_the_runners_options(pytester):
    pytester.makefile(".sh", helpers="greet() { echo \"hello $1\"; }\n")
    pytester.makefile(".t", greet="== greets\n$ greet blade\nhello blade\n")
    prelude = ["-p", "bladesim_pytest", "--bladesim-prelude", "helpers.sh"]
    pytester.runpytest_subprocess(*prelude, "greet.t").assert_outcomes(passed=1)
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--bladesim-keep-failed",
                                           "kept", "greet.t")
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["greet.t:2: greets: standard output differs, standard error "
                                 "differs, exit status 127, not 0", "  kept in */kept/greet.t-1:*"])
    assert (pytester.path / "kept" / "greet.t-1" / "sim" / "state").is_file()
    # The timeouts bladesim test refuses, refused before any item runs.
    for bad, says in ((["--bladesim-timeout", "0"], "from 1 to 999999: 0"),
                      (["--bladesim-timeout", "1000000"], "from 1 to 999999: 1000000"),
                      (["--bladesim-timeout", "99999999999"], "from 1 to 999999: 99999999999"),
                      (["--bladesim-retries", "100"], "from 0 to 99: 100"),
                      (["--bladesim-prelude", "none.sh"], "cannot read"),
                      (["--bladesim-shell", "no-such-shell"], "no shell"),
                      (["--bladesim-keep-failed="], "--bladesim-keep-failed takes a name, and "
                                                    "it is empty"),
                      (["--bladesim-prelude="], "--bladesim-prelude takes a name")):
        result = pytester.runpytest_subprocess("-p", "bladesim_pytest", *bad, "greet.t")
        assert result.ret == pytest.ExitCode.USAGE_ERROR
        assert says in result.stderr.str() and "Traceback" not in result.stderr.str()
        assert "collected" not in result.stdout.str()
    for bad in ("1000000", "99999999999"):
        assert bladesim_test("--timeout", bad, "greet.t", cwd=pytester.path).returncode == 2
    assert not list(pytester.path.glob("greet.t-*"))  # nothing kept where an empty name points


def test_cases_of_one_name_are_told_apart(pytester):
    pytester.makefile(".t", twice="== same\n$ true\n\n== same\n$ false\n")
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "-v", "twice.t")
    result.stdout.fnmatch_lines(["*twice.t::same (line 1) PASSED*",
                                 "*twice.t::same (line 4) FAILED*"])


def processes(word):
    """The processes whose command line holds the word WORD."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if word.encode() in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


DAEMONS = """\
import pytest

DAEMON = ("sh", "-c", "setsid sh -c 'touch up; exec sleep {word}' >/dev/null 2>&1 & "
          "while [ ! -e up ]; do sleep 0.01; done")


@pytest.fixture(scope="module")
def shared(blade_factory):
    return blade_factory.make()


def test_a_daemon_of_the_tests_blade(blade):
    assert blade.run(*DAEMON).returncode == 0


def test_a_daemon_of_a_module_blade(shared):
    assert shared.run(*DAEMON).returncode == 0
"""


def test_nothing_a_case_or_blade_run_starts_outlives_it(pytester):
    # A daemon in a session of its own, which a process group does not hold.
    word = sleeper()
    pytester.makefile(".t", daemon=f"== leaves a daemon\n$ setsid sh -c 'touch up; exec sleep "
                      f"{word}' >/dev/null 2>&1 &\n$ while [ ! -e up ]; do sleep 0.01; done\n")
    pytester.makepyfile(test_daemons=DAEMONS.format(word=word))
    pytester.runpytest_subprocess("-p", "bladesim_pytest", "daemon.t",
                                  "test_daemons.py").assert_outcomes(passed=3)
    assert left_running(word) == []


SLEEPERS = iter(range(1, 1000))


def sleeper():
    """A number of seconds to sleep (hours) that no other process's command
    line holds, this test's process's id in it."""
    return f"{os.getpid()}.{next(SLEEPERS)}"


def left_running(word):
    """The processes whose command line holds WORD, each ended."""
    left = processes(word)
    for pid in left:
        os.kill(int(pid), signal.SIGKILL)
    return left


def hanging(word):
    """Cases around one that hangs (sleep WORD), as bladesim test gives their
    verdicts."""
    return f"""\
== passes first
$ true

== hangs
$ sleep {word}

== the next case fails on purpose
$ echo no
yes

== the last case passes
$ echo yes
yes
"""


# The ways a session stops a case, or runs the cases, that pytest users use:
# pytest-timeout's (which raises in the item, cut short), -x, pytest-xdist.
CUT_SHORT = {
    "pytest-timeout": ["--timeout", "4", "--bladesim-timeout", "60"],
    "pytest-timeout -n 2": ["--timeout", "4", "--bladesim-timeout", "60", "-n", "2"],
    "-x": ["-x", "--bladesim-timeout", "2"],
    "-n 2": ["-n", "2", "--bladesim-timeout", "2"],
}


@pytest.mark.parametrize("how", list(CUT_SHORT))
def test_each_item_has_bladesim_tests_verdict_when_a_case_is_cut_short(pytester, how):
    word = sleeper()
    pytester.makefile(".t", hang=hanging(word))
    bladesim_test("--junit", "runner.xml", "--timeout", "2", "hang.t", cwd=pytester.path)
    runner = ET.parse(pytester.path / "runner.xml").getroot()
    verdicts = junit_verdicts(pytester.path / "runner.xml")
    texts = {c.get("name"): c.find("failure").text for c in runner.iter("testcase")
             if c.find("failure") is not None}
    assert list(verdicts.values()) == ["passed", "failed", "failed", "passed"]
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--junitxml=pytest.xml",
                                           *CUT_SHORT[how], "hang.t")
    got = junit_verdicts(pytester.path / "pytest.xml")
    ran = list(verdicts)[:2] if how == "-x" else list(verdicts)
    assert got == {name: verdicts[name] for name in ran}, result.outlines
    # The next case's failure is its own, not the one cut short.
    for case in ET.parse(pytester.path / "pytest.xml").getroot().iter("testcase"):
        if case.get("name") in texts and case.get("name") != "hangs":
            assert case.find("failure").text == texts[case.get("name")]
    assert left_running(word) == []


INTERRUPTED = {
    "a case": ("intr.t", """\
== passes
$ true

== waits
$ touch "$TESTDIR/started"; exec sleep {word}
""", 4),
    "blade.run": ("test_intr.py", """\
import pathlib


def test_passes():
    pass


def test_waits(blade):
    here = pathlib.Path(__file__).parent
    blade.run("sh", "-c", f"touch {{here}}/started; exec sleep {word}")
""", 10),
}


@pytest.mark.parametrize("where", list(INTERRUPTED))
def test_ctrl_c_stops_the_session_as_it_stops_pytest(pytester, where):
    name, text, line = INTERRUPTED[where]
    word = sleeper()
    (pytester.path / name).write_text(text.format(word=word))
    # As a terminal sends it: to pytest's process group.
    proc = subprocess.Popen([sys.executable, "-m", "pytest", "-p", "bladesim_pytest",
                             "-p", "no:cacheprovider", name], cwd=pytester.path,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while not (pytester.path / "started").exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        os.killpg(proc.pid, signal.SIGINT)
        out = proc.communicate(timeout=60)[0]
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    assert proc.returncode == pytest.ExitCode.INTERRUPTED, out
    assert f"{pytester.path / name}:{line}: KeyboardInterrupt" in out.splitlines()
    assert "1 passed" in out.splitlines()[-1]
    for word_of_ours in ("Traceback", "bladesim_pytest", "transcript_runner"):
        assert word_of_ours not in out
    assert left_running(word) == []


def test_blade_run_is_bounded_by_bladesim_timeout(pytester):
    word = sleeper()
    pytester.makepyfile(test_bound=f"""\
def test_waits(blade):
    blade.run("sleep", "{word}")


def test_its_own_bound_wins(blade):
    assert blade.run("sleep", "2", timeout=60).returncode == 0
""")
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--bladesim-timeout", "1",
                                           "test_bound.py")
    result.assert_outcomes(passed=1, failed=1)
    result.stdout.fnmatch_lines(["E * blade.run: sleep timed out after 1 s and was ended, *"])
    assert left_running(word) == []


BLADES = """\
import os
import time

import pytest


@pytest.mark.parametrize("slot", [7, 9])
def test_a_blade_of_its_own(blade, tmp_path, slot):
    # Each waits for the other to have started: the two run at once.
    here = tmp_path.parent.parent
    (here / f"started.{slot}").write_text("")
    other = here / f"started.{16 - slot}"
    deadline = time.monotonic() + 60
    while not other.exists():
        assert time.monotonic() < deadline, "the other test did not start"
        time.sleep(0.01)
    blade.set("cpslot", slot)
    time.sleep(0.2)
    assert blade.run("getcpslot").stdout == f"getCPSlot: slot {slot}\\n"
    assert blade.calls() == ["sysModInit_v1", "sysCtrlGetCpSlot 2", "sysModClose"]
"""


def test_two_tests_at_once_each_on_a_blade_of_its_own(pytester):
    pytester.makepyfile(test_blades=BLADES)
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "-n", "2", "-v")
    result.assert_outcomes(passed=2)
    result.stdout.fnmatch_lines(["*gw* PASSED*test_a_blade_of_its_own*"] * 2)


def test_a_kit_that_cannot_make_a_blade_fails_each_case_with_its_message(pytester):
    bindir = pytester.mkdir("bin")
    (bindir / "hwx_cmd").write_text("")
    (bindir / "bladesim").write_text("#!/bin/sh\necho 'bladesim: no blade here' >&2\nexit 2\n")
    (bindir / "bladesim").chmod(0o755)
    pytester.makefile(".t", two="== one\n$ true\n\n== two\n$ true\n")
    result = pytester.runpytest_subprocess("-p", "bladesim_pytest", "--bladesim-bindir", "bin",
                                           "two.t")
    result.assert_outcomes(failed=2)
    # Each failure's report says it; the short summary, cut to the terminal's
    # width unless CI is set, may say it again.
    assert result.stdout.lines.count("bladesim test: bladesim reset failed: bladesim: no blade "
                                     "here") == 2
    assert "Traceback" not in result.stdout.str() + result.stderr.str()
