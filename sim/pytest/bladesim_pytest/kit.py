"""Where the kit is: the commands' directory and the transcript runner's,
found from where this package is (layout.py, written by the build, holds
their ways from the directory above it), and the settings that the
command line gives the runner."""
import os
import shutil
import sys

from bladesim_pytest import layout

TOP = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
BINDIR = os.path.normpath(os.path.join(TOP, layout.BINDIR))
LIBEXEC = os.path.normpath(os.path.join(TOP, layout.LIBEXEC))

# The runner's package lies beside the stand-ins, in <libexec>/korva-sim;
# the kit's own comes first, whatever else the path holds.
if LIBEXEC not in sys.path:
    sys.path.insert(0, LIBEXEC)

from transcript_runner.options import MAX_TIMEOUT  # noqa: E402 (found by the path above)
from transcript_runner.parse import MAX_RETRIES  # noqa: E402 (found by the path above)


def tied():
    """The words that tie a process the plugin starts (serve.py) to pytest's:
    it is ended when pytest's process ends, and so when the thread that
    started it ends, which only the main thread does with the process."""
    import threading
    return ["tied"] if threading.current_thread() is threading.main_thread() else []


class Kit:
    """The settings of a session: the commands to test (BINDIR), the
    stand-ins, and what bladesim test's options would give the runner."""

    def __init__(self, bindir=None, **given):
        self.bindir = os.path.abspath(bindir or BINDIR)
        self.given = given

    @classmethod
    def from_options(cls, config):
        """The settings of the --bladesim-* options, checked as bladesim test
        checks its own; a wrong one is a usage error (pytest's status 4)."""
        import pytest
        get = config.getoption
        given = {"shell": shutil.which(get("bladesim_shell")), "timeout": get("bladesim_timeout"),
                 "retries": get("bladesim_retries")}
        if not given["shell"]:
            raise pytest.UsageError(f"--bladesim-shell: no shell {get('bladesim_shell')}")
        if not 1 <= given["timeout"] <= MAX_TIMEOUT:
            raise pytest.UsageError("--bladesim-timeout takes a number of seconds from 1 to "
                                    f"{MAX_TIMEOUT}: {given['timeout']}")
        if not 0 <= given["retries"] <= MAX_RETRIES:
            raise pytest.UsageError(f"--bladesim-retries takes a number from 0 to {MAX_RETRIES}: "
                                    f"{given['retries']}")
        for name in ("prelude", "standins", "keep_failed", "wrapper"):
            value = get("bladesim_" + name)
            # An empty name (an unset variable in a script) is refused, not
            # taken for the current directory.
            if value == "" and name != "wrapper":
                option = "--bladesim-" + name.replace("_", "-")
                raise pytest.UsageError(f"{option} takes a name, and it is empty")
            if value is not None:
                given[name] = value if name == "wrapper" else os.path.abspath(value)
        if "prelude" in given and not os.access(given["prelude"], os.R_OK):
            raise pytest.UsageError(f"--bladesim-prelude: cannot read {given['prelude']}")
        bindir = get("bladesim_bindir")
        if bindir and not os.access(os.path.join(bindir, "bladesim"), os.X_OK):
            raise pytest.UsageError(f"--bladesim-bindir: no bladesim in {bindir}")
        return cls(bindir, **given)

    def settings(self):
        """The runner's settings, as runner.settings() takes them."""
        return dict(self.given, bindir=self.bindir)
