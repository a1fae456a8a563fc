"""bladesim test, the transcript runner: case files run against fresh
simulated blades (bladesim-test(1) describes the format and the options).

The modules, one job each:

    cli        the command: the run from its options to its status
    options    the command line and the CI systems' variables
    choose     the cases a run takes: FILE:LINE, --filter, --last-failed, shards
    lastfailed the record of the cases that failed, for --last-failed
    model      the cases as parsed (Case, Step, Expect) and what one came to (Result:
               passed, failed or skipped)
    parse      case files
    markdown   the indented examples of a document
    patterns   expected lines: literals, @ escapes, (re) and (glob)
    compare    output against expected lines, the difference as shown
    judge      a case's verdict from what its commands gave
    timelimit  the bound on matching a case's output: what is left of its timeout
    update     case files rewritten with what was got (--update)
    ask        each change asked about on the terminal (-i)
    casedir    the fresh blade, the cases' directories, kept failures
    supervise  the commands' processes: timeouts, orphans, signals
    streams    a case's output split at the marks after each command
    session    a case run by the shell
    direct     a case of plain command lines, started without the shell
    runner     one case with its own blade: the Runner that a front end calls
    pool       the workers of -j
    output     standard output and error, written through; the run's messages kept
    console    the plain report; tap and junit the others
    outfiles   files named from outside: written as a shell writes them, read
               up to a bound, their locks waited on for a bounded time
    commands   the commands of bin/, their wrappers, the environment of a case
    spawn      the cases' programs started with posix_spawn, with their pipes
    retry      a failing case tried again on a fresh blade; flaky cases
    marks      markers lines and -m's expressions
    progress   the status line kept in place on a terminal
    text       how the runner shows what it was given, and the errors it raises
    sweep      bladesim sweep: the run without a fault, a run a point;
               sweep_points the points of a call log, sweep_report the verdicts
               and the reports

A front end other than the command collects a file's cases with
parse.parse() and runs each with runner.Runner(runner.settings(bindir)).run(case):
a Result whose state is "passed", "failed" (text() its report) or
"skipped" (skip_reason why: a command exited with 80).
"""
