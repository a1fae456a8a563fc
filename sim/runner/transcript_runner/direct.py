"""The direct path: a case whose every line only starts one of the
commands with plain words, with nothing sourced, runs each line as a
program of its own, without the shell. Such a line changes nothing of the
shell, which would find the same program first on PATH and give it the
same words; the cost of the shell is what it spares (docs/startup.md, the
transcript runner)."""
import os
import re
import time

from transcript_runner import spawn
from transcript_runner.streams import Streams
from transcript_runner.supervise import watch
from transcript_runner.text import PROG

# Words that no shell expands or splits further, between blanks.
PLAIN_LINE = re.compile(r"[ \t]*[A-Za-z0-9_.,:+@%/=-]+([ \t]+[A-Za-z0-9_.,:+@%/=-]+)*[ \t]*")


def plan(case, commands, cmddir, prelude):
    """The programs and words of CASE's lines when it can take the direct
    path: COMMANDS are the names of the programs in CMDDIR. None for any
    other case."""
    if prelude or case.sources:
        return None
    lines = []
    for step in case.steps:
        if step.merge_stderr or not PLAIN_LINE.fullmatch(step.command):
            return None
        words = step.command.split()
        if words[0] not in commands:
            return None
        lines.append((os.path.join(cmddir, words[0]), words))
    return lines


def run_direct(lines, cwd, env, timeout, salt, meanwhile=None):
    """Runs the lines of a case one program each, as run_session would run
    them, MEANWHILE called while the first one starts (collect): (Streams,
    the last status, timed out)."""
    streams = Streams(salt)
    streams.status.append(0)
    deadline = time.monotonic() + timeout
    status, timed_out = 0, False
    for program, words in lines:
        one = Streams(salt)
        try:
            proc = spawn.start(program, words, cwd, env)
        except OSError as e:  # as a shell reports a program it cannot start
            one.err[0] += f"{PROG}: cannot start {program}: {e.strerror}\n".encode()
            proc = None
        if proc:
            one, status, timed_out = watch(proc, one, deadline - time.monotonic(), meanwhile)
            meanwhile = None
        else:
            status = 127
        streams.out.append(one.out[0])
        streams.err.append(one.err[0])
        if one.cut:
            streams.cut = (len(streams.out) - 1, one.cut[1])
        if one.cut or timed_out:
            break
        streams.status.append(status)
    return streams, status, timed_out
