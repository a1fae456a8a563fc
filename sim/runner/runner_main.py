#!@KORVA_PYTHON_LINE@
"""bladesim test: runs transcript case files against fresh simulated blades.

bladesim starts this script, installed as <libexec>/korva-sim/bladesim-test
beside the package transcript_runner, with the interpreter that the build
found (the build writes it in the first line too), as

    PYTHON -I -S bladesim-test --bindir DIR [OPTION...] [FILE...]

and, for bladesim sweep, with --sweep before --bindir.

Isolated, Python puts no directory of the script on the module path, so
the script puts its own there; the package's modules are byte-compiled
when installed, and a run compiles nothing but these lines. A run that
ends with its standard streams flushed exits at once: the interpreter's
own exit would only free what the run made (docs/startup.md, the runner
against its floor).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from transcript_runner import spawn  # noqa: E402

spawn.OWNED = True
if sys.argv[1:2] == ["--sweep"]:
    from transcript_runner.sweep import main  # noqa: E402
    status = main(sys.argv[2:])
else:
    from transcript_runner.cli import main  # noqa: E402
    status = main()
try:
    sys.stdout.flush()
    sys.stderr.flush()
except BaseException:  # reported by the interpreter's own exit, as ever
    sys.exit(status)
if not isinstance(status, int):
    sys.exit(status)
os._exit(status)
