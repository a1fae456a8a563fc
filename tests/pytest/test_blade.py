"""The fixture blade: a fresh simulated blade of the test's own, each of
its verbs against that blade only, and bladesim's refusals as exceptions."""
import os
import subprocess
import time

import pytest

from bladesim_pytest import BladesimError, RunTimedOut


def test_a_fresh_blade_of_the_tests_own(blade, tmp_path):
    assert blade.dir == str(tmp_path / "blade")
    assert os.stat(blade.dir).st_mode & 0o777 == 0o700
    assert blade.get("cpslot") == "5"
    assert blade.calls() == [] and blade.errlog() == []
    assert blade.run("bladesim", "dir").stdout == blade.dir + "\n"


@pytest.fixture
def own_blade_elsewhere(monkeypatch, tmp_path):
    """A caller whose environment names a blade of its own: the fixture's
    blade is still the test's."""
    theirs = tmp_path / "theirs"
    monkeypatch.setenv("KORVA_SIM_DIR", str(theirs))
    return theirs


def test_the_callers_own_blade_is_left_alone(own_blade_elsewhere, blade):
    blade.set("cpslot", 9)
    assert blade.run("getcpslot").stdout == "getCPSlot: slot 9\n"
    assert not own_blade_elsewhere.exists()


def test_set_and_get_take_numbers_and_names(blade):
    blade.set("pll.3", "NOLOCAL")
    blade.set("osc.khz", 212600)
    assert (blade.get("pll.3"), blade.get("osc.khz")) == ("1", "212600")
    assert blade.run("getpllstatus", "--slot", "3").stdout == "getPLLStatus: slot 3 NOLOCAL state\n"


def test_fail_with_and_without_a_count_and_clear(blade):
    blade.fail("hilGetMMIData", 5, 1)
    mmi = ("getMMI", "-reg", "DIAG_STATUS")
    assert [blade.run(*mmi).returncode for _ in range(2)] == [5, 0]
    blade.fail("hilGetMMIData", 5)
    assert [blade.run(*mmi).returncode for _ in range(2)] == [5, 5]
    blade.clear()
    assert blade.run(*mmi).returncode == 0


def test_run_gives_what_subprocess_run_gives(blade, tmp_path):
    done = blade.run("getcpslot", "extra")
    assert isinstance(done, subprocess.CompletedProcess)
    assert done.args == ["getcpslot", "extra"]
    assert isinstance(done.stdout, str) and isinstance(done.stderr, str)
    # Standard input, more environment, and the test's directory as the start.
    done = blade.run("sh", "-c", 'cat; echo "$EXTRA"; logdata run.log "$(pwd)"',
                     input="given\n", env={"EXTRA": "more"})
    assert (done.returncode, done.stdout) == (0, "given\nmore\n")
    assert (tmp_path / "run.log").read_text().splitlines()[-1].endswith(str(tmp_path))


def test_calls_and_errlog_are_lists_of_lines(blade):
    blade.set("osc.khz", 212600)
    assert blade.run("diagosc").stdout.splitlines()[-1] == "FAILED"
    assert blade.errlog() == ["-severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!"]
    assert sum(c.startswith("oscillatortest") for c in blade.calls()) == 10


def test_save_then_load_gives_the_same_blade(blade, tmp_path):
    blade.set("margin.4", "LOW")
    blade.fail("sysCtrlGetCpSlot", 42, 2)
    blade.save(tmp_path / "saved.scn")
    shown = blade.bladesim("show")
    assert blade.save("-") == (tmp_path / "saved.scn").read_text()
    blade.bladesim("reset")
    assert blade.get("margin.4") == "2"
    blade.load(tmp_path / "saved.scn")
    assert blade.bladesim("show") == shown
    assert blade.run("getcpslot").returncode == 42


def test_a_trace_loaded_answers_as_the_traced_blade(blade, tmp_path):
    blade.set("pll.3", "NOBACKPLANE")
    trace = tmp_path / "pll.trace"
    blade.run("getpllstatus", "--slot", "3", env={"KORVA_TRACE": str(trace)})
    blade.bladesim("reset")
    blade.load_trace(trace)
    assert blade.run("getpllstatus", "--slot", "3").stdout == \
        "getPLLStatus: slot 3 NOBACKPLANE state\n"


REFUSALS = [
    (lambda b: b.set("pll.16", 1), "bladesim: unknown key: pll.16 (slots are 0 to 15)"),
    (lambda b: b.get("pll3"), "bladesim: unknown key: pll3 (did you mean pll.3?)"),
    (lambda b: b.set("pll.3", "LOST"), "bladesim: pll.3 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, "
     "NOBACKPLANE, SYNC or a number from 0 to 255: LOST"),
    (lambda b: b.fail("sysModinit_v1", 5),
     "bladesim: unknown operation: sysModinit_v1 (did you mean sysModInit_v1?)"),
    (lambda b: b.fail("sysModClose", 5, 0),
     "bladesim: fail sysModClose takes a count from 1 to 2147483647: 0"),
]


@pytest.mark.parametrize("verb, message", REFUSALS, ids=["set", "get", "value", "fail", "count"])
def test_a_refusal_raises_bladesims_message(blade, verb, message):
    before = blade.bladesim("show")
    with pytest.raises(BladesimError) as refused:
        verb(blade)
    assert (str(refused.value), refused.value.status) == (message, 2)
    assert blade.bladesim("show") == before


def test_a_bad_scenario_raises_each_bad_line(blade, tmp_path):
    (tmp_path / "bad.scn").write_text("pll.3 LOST\ncpslot 7\nmmi.SLOT_ID 256\n")
    with pytest.raises(BladesimError) as refused:
        blade.load(tmp_path / "bad.scn")
    lines = refused.value.message.splitlines()
    assert [ln.split(": ")[0] for ln in lines] == [f"{tmp_path}/bad.scn:1", f"{tmp_path}/bad.scn:3"]
    assert blade.get("cpslot") == "5"


def test_run_takes_the_environment_as_it_is_at_the_call(blade, monkeypatch):
    show = ("sh", "-c", 'echo "${CIW-unset} ${KORVA_SLOTNO-unset} $KORVA_SIM_DIR"; getpllstatus')
    assert blade.run(*show).stdout.splitlines()[0] == f"unset unset {blade.dir}"
    monkeypatch.setenv("CIW", "ciw2")
    # The blade's own variables win; the caller's KORVA_ ones are left out.
    monkeypatch.setenv("KORVA_SIM_DIR", "/no/such/blade")
    monkeypatch.setenv("KORVA_SLOTNO", "3")
    done = blade.run(*show)
    assert done.stdout.splitlines() == [f"ciw2 unset {blade.dir}",
                                        "getPLLStatus: slot 0 SYNC state"]
    assert blade.env["CIW"] == "ciw2" and "KORVA_SLOTNO" not in blade.env
    # What the test gives wins over both.
    done = blade.run(*show, env={"KORVA_SLOTNO": "3", "CIW": "given"})
    assert done.stdout.splitlines() == [f"given 3 {blade.dir}", "getPLLStatus: slot 3 SYNC state"]
    monkeypatch.delenv("CIW")
    assert blade.run(*show).stdout.startswith("unset ")


def test_run_returns_when_the_program_ends_as_a_cases_command_does(blade, tmp_path):
    start = time.monotonic()
    done = blade.run("sh", "-c", "sleep 20 & echo started")
    assert (done.returncode, done.stdout) == (0, "started\n")
    # The same line as a case's command, by bladesim test.
    (tmp_path / "bg.t").write_text("== starts\n$ sh -c 'sleep 20 & echo started'\nstarted\n")
    done = blade.run("bladesim", "test", "bg.t")
    assert done.stdout == "bladesim test: 1 passed, 0 failed\n"
    assert time.monotonic() - start < 15
    # What it left running goes on until the blade is closed, as in a case.
    blade.run("sh", "-c", "sleep 30 & echo $! >pid")
    pid = int((tmp_path / "pid").read_text())
    assert blade.run("kill", "-0", str(pid)).returncode == 0
    blade.close()
    assert blade.run("kill", "-0", str(pid)).returncode != 0


def test_run_is_bounded_and_says_so(blade, tmp_path):
    start = time.monotonic()
    with pytest.raises(subprocess.TimeoutExpired) as ended:
        blade.run("sh", "-c", "echo begun; echo $$ >pid; exec sleep 60", timeout=1)
    assert isinstance(ended.value, RunTimedOut) and time.monotonic() - start < 30
    assert str(ended.value).startswith("blade.run: sh timed out after 1 s and was ended")
    assert ended.value.stdout == "begun\n"
    assert blade.run("kill", "-0", (tmp_path / "pid").read_text().strip()).returncode != 0
    # The bound when none is given: --bladesim-timeout's.
    assert blade.timeout == 120


def test_run_of_a_program_that_cannot_start_raises_as_subprocess_run_does(blade):
    with pytest.raises(FileNotFoundError) as raised:
        blade.run("no-such-program")
    assert raised.value.filename == "no-such-program"
    with pytest.raises(PermissionError):
        blade.run(os.devnull)


NULS = {
    "set": lambda b: b.set("nvram.3", "a\x00b"),
    "key": lambda b: b.get("nvram\x00.3"),
    "run": lambda b: b.run("echo", "a\x00b"),
    "env": lambda b: b.run("true", env={"A": "a\x00b"}),
}


@pytest.mark.parametrize("given", list(NULS))
def test_a_nul_byte_is_a_bladesim_error(blade, given):
    before = blade.bladesim("show")
    with pytest.raises(BladesimError) as refused:
        NULS[given](blade)
    assert "NUL byte" in str(refused.value)
    assert blade.bladesim("show") == before


@pytest.fixture(scope="module")
def module_blade(blade_factory):
    """One blade for the tests below (in one process, or in each of
    pytest-xdist's that runs one of them)."""
    made = blade_factory.make("shared")
    made.set("cpslot", 9)
    return made


def test_a_module_fixture_makes_its_blade_with_the_factory(module_blade, blade):
    assert module_blade.run("getcpslot").stdout == "getCPSlot: slot 9\n"
    assert blade.get("cpslot") == "5" and blade.dir != module_blade.dir
    assert os.path.basename(os.path.dirname(module_blade.dir)).startswith("shared")


def test_each_blade_of_the_factory_is_fresh(module_blade, blade_factory):
    module_blade.set("pll.3", "NOLOCAL")
    other = blade_factory.make("shared")
    assert other.dir != module_blade.dir and other.get("pll.3") == "3"
    assert other.run("getcpslot").stdout == "getCPSlot: slot 5\n"


CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "runner", "sweep_check.sh")


def test_sweep_gives_each_point_its_verdict_from_the_blade_as_it_is(blade, tmp_path):
    sweep = blade.sweep("sh", CHECK, jobs=2)
    assert sweep.status == 1
    assert [p for p in sweep.points if p.verdict == "missed"] == [
        ("sysModInit_v1 #3", "missed"), ("hilSetMMIData(8,17) #1", "missed")]
    assert len(sweep.points) == 9
    assert sweep.report.splitlines()[-1] == \
        "bladesim sweep: 9 faults, 4 noticed, 2 missed, 3 hidden by the command"
    accept = tmp_path / "accept"
    accept.write_text("sysModInit_v1 #3 written again\nhilSetMMIData(8,17) #1 written again\n")
    assert blade.sweep("sh", CHECK, accept=accept).status == 0
    # The blade as it is is every run's start: a fault set on it fails the
    # run without an injected one, and the blade's own log stays empty.
    blade.fail("sysCtrlGetCpSlot", 5, 1)
    with pytest.raises(BladesimError, match="fails with no fault injected: exit status 1"):
        blade.sweep("sh", CHECK)
    assert blade.calls() == []
