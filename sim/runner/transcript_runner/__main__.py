"""python3 -m transcript_runner: the runner, as bladesim test starts it."""
import sys

from transcript_runner.cli import main

sys.exit(main())
