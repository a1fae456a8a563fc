"""burnin.sh against simulated blades, tested from Python: the cases of
burnin.t again, with the fixture blade of the plugin bladesim_pytest (a
fresh blade in the test's own directory, in which the script runs).

    pytest examples/          # this file and burnin.t, on the kit's commands
"""
import os
import re

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def burnin(blade, slot=3):
    """One run of the script on the blade, the simulator's spinfab as its
    fabric test: what subprocess.run returns."""
    spinfab = os.path.join(blade.env["KORVA_SIM_LIBEXEC"], "bin")
    return blade.run("sh", os.path.join(HERE, "burnin.sh"), str(slot),
                     env={"SPINFAB_DIR": spinfab})


def log(blade):
    with open(os.path.join(blade.cwd, "burnin.log"), encoding="utf-8") as f:
        return f.read().splitlines()


def test_a_good_blade_passes_and_each_run_leaves_a_mark(blade):
    for run in (1, 2):
        done = burnin(blade)
        assert (done.returncode, done.stdout) == (0, f"burnin: slot 3: run {run} passed\n")
    first, second = log(blade)
    assert re.fullmatch(r"slot 3: run 1 started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d", first)
    assert second.startswith("slot 3: run 2 started ")
    assert blade.run("getbladeparameters", "--slot", "3").stdout == "PP\n"
    assert blade.run("getMMI", "-reg", "DIAG_STATUS").stdout == "getMMIData: 255 (0xff)\n"
    calls = blade.calls()
    assert sum(c.startswith("oscillatortest") for c in calls) == 60
    assert [c for c in calls if c.startswith(("spinfab", "hilSetMarginVoltage"))] == 2 * [
        "hilSetMarginVoltage 1 3 0", "hilSetMarginVoltage 1 3 1", "hilSetMarginVoltage 1 3 2",
        "spinfab -nmegs 10 -ports 2"]


def test_the_control_processors_own_slot_is_refused(blade):
    done = burnin(blade, 5)
    assert done.returncode == 1
    assert done.stdout == "burnin: slot 5: the control processor's own slot\n"
    assert log(blade) == ["slot 5: FAILED: the control processor's own slot"]


# The blades broken in a way of their own: a scenario, what the run prints,
# and a check of the blade afterwards.
BROKEN = [
    ("pll_nolocal.scn", "PLL not in sync",
     lambda blade: not any(c.startswith("hilSetMarginVoltage") for c in blade.calls())),
    ("osc_drift.scn", "oscillator out of limits at LOW margin",
     lambda blade: blade.errlog() == ["-severity 2 -message diagOSC: Oscillator failed, "
                                      "is 212600 kHz!"] and blade.get("margin.3") == "1"),
    ("record_full.scn", "parameter record full",
     lambda blade: blade.run("getbladeparameters", "--slot", "3").stdout == "P" * 126 + "\n"),
]


@pytest.mark.parametrize("scenario, message, check", BROKEN, ids=[b[0] for b in BROKEN])
def test_a_broken_blade_fails_the_run(blade, scenario, message, check):
    blade.load(os.path.join(HERE, "scenarios", scenario))
    done = burnin(blade)
    assert (done.returncode, done.stdout) == (1, f"burnin: slot 3: {message}\n")
    assert log(blade)[-1] == f"slot 3: FAILED: {message}"
    assert check(blade)


def test_a_fabric_test_that_fails_on_the_second_run(blade):
    assert burnin(blade).returncode == 0
    blade.set("spinfab.exit", 1)
    done = burnin(blade)
    assert (done.returncode, done.stdout) == (1, "burnin: slot 3: fabric test\n")
    assert blade.run("getMMI", "-reg", "DIAG_STATUS").stdout == "getMMIData: 56 (0x38)\n"


@pytest.mark.parametrize("load", ["scenario", "trace"])
def test_the_traced_failure_reproduced(blade, load):
    if load == "scenario":
        blade.load(os.path.join(HERE, "scenarios", "fabric_second_run.scn"))
    else:
        blade.load_trace(os.path.join(HERE, "traces", "fabric_second_run.trace"))
    runs = [burnin(blade) for _ in range(2)]
    assert [(r.returncode, r.stdout) for r in runs] == [
        (0, "burnin: slot 3: run 1 passed\n"), (1, "burnin: slot 3: fabric test\n")]


@pytest.fixture(scope="module")
def nolocal_blade(blade_factory):
    """One blade for the tests below, which only read it: its slot 3 PLL
    without its local clock (a module's blade, made by blade_factory)."""
    made = blade_factory.make("nolocal")
    made.load(os.path.join(HERE, "scenarios", "pll_nolocal.scn"))
    return made


@pytest.mark.parametrize("slot, state", [("3", "NOLOCAL"), ("4", "SYNC")])
def test_the_default_slot_as_the_rack_gives_it(nolocal_blade, monkeypatch, slot, state):
    # The test's own variable reaches the command; the caller's KORVA_SLOTNO
    # does not, so the command line gives it.
    monkeypatch.setenv("RACK_SLOT", slot)
    done = nolocal_blade.run("sh", "-c", 'KORVA_SLOTNO=$RACK_SLOT getpllstatus', timeout=30)
    assert done.stdout == f"getPLLStatus: slot {slot} {state} state\n"


def test_no_failure_of_the_blade_passes_as_a_passed_run(blade):
    # Each platform call of a passed run failed in turn: burnin.sh notices
    # every one but the module closes, which its commands hide as they are
    # meant to.
    spinfab = os.path.join(blade.env["KORVA_SIM_LIBEXEC"], "bin")
    sweep = blade.sweep("sh", os.path.join(HERE, "burnin.sh"), "3",
                        env={"SPINFAB_DIR": spinfab})
    assert sweep.status == 0, sweep.report
    let_pass = {p.name.split(" ")[0] for p in sweep.points if p.verdict != "noticed"}
    assert let_pass == {"sysModClose"}
    assert sweep.report.splitlines()[-1].endswith(" 0 missed, 9 hidden by the command")
