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
  refuses them; blade_factory (session-scoped) makes more, for fixtures
  of any scope.

The modules: kit (where the kit is, the options' settings), cases (the
case files and their items), serve (the processes that the cases and a
blade's programs run in), blade (the fixture's Blade)."""
import pytest

from bladesim_pytest.kit import LIBEXEC, Kit
from bladesim_pytest.blade import Blade, BladesimError, RunTimedOut
from bladesim_pytest.cases import CaseFile, CaseItem, CaseRunner
from transcript_runner.runner import DEFAULTS, settings, standins_dir

__all__ = ["Blade", "BladesimError", "BladeFactory", "RunTimedOut"]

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
    """A skipped case is reported at its own line, not at the plugin's; a
    failed one keeps FILE:LINE of its crash line for --junitxml's message."""
    report = (yield).get_result()
    if not isinstance(item, CaseItem):
        return
    if report.skipped and isinstance(report.longrepr, tuple):
        report.longrepr = (str(item.case.path), item.case.line, report.longrepr[2])
    crash = getattr(report.longrepr, "reprcrash", None)
    if report.failed and call.when == "call" and crash is not None:
        report.bladesim_crash = (f"{crash.path}:{crash.lineno}", crash.message)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_logreport(report):
    """--junitxml's message of a failed case is one line with FILE:LINE, as
    bladesim test --junit's is; the short summary and --tb=line, which read
    the same crash line after, show what differs after the case's name or
    FILE:LINE. (The report, carried from pytest-xdist's workers, keeps what
    it is made from.)"""
    crash = getattr(report, "bladesim_crash", None)
    shown = getattr(report.longrepr, "reprcrash", None)
    if crash is None or shown is None:
        yield
        return
    shown.message = f"{crash[0]}: {crash[1]}"
    try:
        yield
    finally:
        shown.message = crash[1]


def case_runner(config):
    """The session's CaseRunner, made at its first case."""
    runner = config.stash.get(RUNNER, None)
    if runner is None:
        runner = CaseRunner(config.stash[KIT].settings(), str(config.invocation_params.dir))
        config.stash[RUNNER] = runner
    return runner


class BladeFactory:
    """Makes fresh blades, each in a directory of its own under pytest's
    base temporary directory, for fixtures of any scope; each is closed at
    the end of the session, or by its own close()."""

    def __init__(self, config, tmp_path_factory):
        self.config, self.tmp_path_factory = config, tmp_path_factory
        self.made = []

    def make(self, name="blade", cwd=None):
        """A fresh Blade in a new directory NAME-N (numbered as
        tmp_path_factory.mktemp numbers it), its state in DIR/blade; its
        programs start in CWD, else in that directory."""
        __tracebackhide__ = True
        top = self.tmp_path_factory.mktemp(name)
        made = make_blade(self.config, top / "blade", cwd or top)
        self.made.append(made)
        return made

    def close(self):
        """Ends what the programs of each blade made left running."""
        for made in self.made:
            made.close()


def make_blade(config, directory, cwd):
    __tracebackhide__ = True
    given = settings(**config.stash[KIT].settings())
    return Blade(directory, given.bindir, standins_dir(given.standins, LIBEXEC), cwd,
                 given.wrapper, given.timeout)


@pytest.fixture(scope="session")
def blade_factory(request, tmp_path_factory):
    """Makes fresh simulated blades (BladeFactory.make), for fixtures of any
    scope: one blade for the tests of a module, of a class or of the session."""
    factory = BladeFactory(request.config, tmp_path_factory)
    yield factory
    factory.close()


@pytest.fixture
def blade(request, tmp_path):
    """A fresh simulated blade of the test's own, in tmp_path/blade; the
    commands it runs start in tmp_path. What they leave running is ended
    when the test ends."""
    __tracebackhide__ = True
    with make_blade(request.config, tmp_path / "blade", tmp_path) as made:
        yield made
