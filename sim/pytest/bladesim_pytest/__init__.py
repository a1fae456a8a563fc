"""bladesim_pytest: the simulated blade's kit as a pytest plugin
(bladesim-pytest(7)), enabled with -p bladesim_pytest, with
pytest_plugins = ["bladesim_pytest"] in a conftest.py, or in a pytest.ini's
addopts.

- Case files (.t) named on the command line or found under the test paths
  are collected: each case is an item named by its name, run on a fresh
  blade of its own exactly as bladesim test runs it, by the runner's own
  modules. A failure shows the runner's report; a command that exits with
  80 skips its case. A case file's markers lines mark its items for -m;
  --bladesim-retries (and retries lines) have the runner try a failing
  case again, and pytest-rerunfailures' --reruns runs it again as a test.
- The fixture blade: a fresh simulated blade in the test's own temporary
  directory (a Blade), whose verbs raise BladesimError when bladesim
  refuses them.

The modules: kit (where the kit is, the options' settings), cases (the
case files and their items), serve (the process the cases run in), blade
(the fixture's Blade)."""
import pytest

from bladesim_pytest.kit import LIBEXEC, Kit
from bladesim_pytest.blade import Blade, BladesimError
from bladesim_pytest.cases import CaseFile, CaseItem, CaseRunner
from transcript_runner.runner import DEFAULTS, settings, standins_dir

__all__ = ["Blade", "BladesimError"]

KIT = pytest.StashKey()
RUNNER = pytest.StashKey()


def pytest_addoption(parser):
    group = parser.getgroup("bladesim", "simulated blades (bladesim_pytest)")
    add = group.addoption
    add("--bladesim-bindir", metavar="DIR",
        help="the commands and bladesim to test (default: the kit's own)")
    add("--bladesim-standins", metavar="DIR",
        help="the simulator's stand-in programs (default: $KORVA_SIM_LIBEXEC, else the kit's)")
    add("--bladesim-prelude", metavar="FILE",
        help="a file every case's shell reads first, as bladesim test --prelude")
    add("--bladesim-shell", metavar="SHELL", default=DEFAULTS["shell"],
        help=f"the shell that runs each case's command lines (default: {DEFAULTS['shell']})")
    add("--bladesim-timeout", metavar="SECONDS", type=int, default=DEFAULTS["timeout"],
        help="the time one case, or one bladesim verb of the fixture, may take "
        f"(default: {DEFAULTS['timeout']})")
    add("--bladesim-retries", metavar="N", type=int, default=DEFAULTS["retries"],
        help="run a failing case again, on a fresh blade, up to N more times, as "
        "bladesim test --retries (default: 0)")
    add("--bladesim-keep-failed", metavar="DIR",
        help="keep each failed case's blade and directory under DIR")
    add("--bladesim-wrapper", metavar="COMMAND",
        help="an emulator that starts the commands and bladesim (default: "
        "$BLADESIM_TEST_WRAPPER)")


def pytest_configure(config):
    config.stash[KIT] = Kit.from_options(config)


def pytest_unconfigure(config):
    runner = config.stash.get(RUNNER, None)
    if runner is not None:
        runner.close()


def pytest_collect_file(file_path, parent):
    if file_path.suffix == ".t":
        return CaseFile.from_parent(parent, path=file_path)
    return None


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A skipped case is reported at its own line, not at the plugin's."""
    report = (yield).get_result()
    if isinstance(item, CaseItem) and report.skipped and isinstance(report.longrepr, tuple):
        report.longrepr = (str(item.case.path), item.case.line, report.longrepr[2])


def case_runner(config):
    """The session's CaseRunner, made at its first case."""
    runner = config.stash.get(RUNNER, None)
    if runner is None:
        runner = CaseRunner(config.stash[KIT].settings(), str(config.invocation_params.dir))
        config.stash[RUNNER] = runner
    return runner


@pytest.fixture
def blade(request, tmp_path):
    """A fresh simulated blade of the test's own, in tmp_path/blade; the
    commands it runs start in tmp_path."""
    given = settings(**request.config.stash[KIT].settings())
    return Blade(tmp_path / "blade", given.bindir, standins_dir(given.standins, LIBEXEC), tmp_path,
                 given.wrapper, given.timeout)
