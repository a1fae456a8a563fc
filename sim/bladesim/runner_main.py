#!/usr/bin/env python3
"""bladesim test: runs transcript case files against fresh simulated blades.

bladesim starts this script, installed as <libexec>/korva-sim/bladesim-test
beside the package transcript_runner, as

    python3 -I -S bladesim-test --bindir DIR [OPTION...] [FILE...]

Isolated, Python puts no directory of the script on the module path, so
the script puts its own there; the package's modules are byte-compiled
when installed, and a run compiles nothing but these lines.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from transcript_runner.cli import main  # noqa: E402

sys.exit(main())
