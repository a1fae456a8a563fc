"""A case run by the shell: one session script for all its commands, each
followed by a mark on both streams with its number and status."""
import shlex

from transcript_runner import spawn
from transcript_runner.streams import Streams
from transcript_runner.supervise import watch
from transcript_runner.text import PROG


def mark_function(salt, merged):
    s = salt.decode()
    err = "" if merged else f" command printf '{s} %s\\n' \"$1\" >&2;"
    return (f"__bladesim_mark() {{ __bladesim_status=$?; command printf '{s} %s %s\\n' "
            f"\"$1\" \"$__bladesim_status\";{err} return \"$__bladesim_status\"; }}\n")


def case_script(case, salt, prelude):
    """One shell session for the case: the files it sources, then each
    command through eval (so that a syntax error is that command's), each
    followed by a mark on both streams with its number and status."""
    merged = any(s.merge_stderr for s in case.steps)
    lines = [mark_function(salt, merged)]
    lines += [f". {shlex.quote(p)}\n" for p in ([prelude] if prelude else []) + case.sources]
    lines.append("__bladesim_mark 0\n:\n")
    for n, step in enumerate(case.steps, 1):
        lines.append(f"eval {shlex.quote(step.command)}\n__bladesim_mark {n}\n")
    return "".join(lines).encode("utf-8", "surrogateescape"), merged


def run_session(script, cwd, env, shell, merged, timeout, salt, meanwhile=None):
    """Runs a case's session script in a process group of its own, of which
    nothing survives it, MEANWHILE called while it starts (collect):
    (Streams, shell status, timed out)."""
    streams = Streams(salt)
    try:
        proc = spawn.start(shell, [shell, script], cwd, env,
                           stderr=spawn.STDOUT if merged else spawn.PIPE)
    except OSError as e:
        streams.err[0] += f"{PROG}: cannot start {shell}: {e.strerror}\n".encode()
        return streams, 127, False
    return watch(proc, streams, timeout, meanwhile)
