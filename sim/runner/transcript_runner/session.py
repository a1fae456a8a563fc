"""A case run by the shell: one session script for all its commands, each
followed by a mark on both streams with its number and status."""
import os
import re
import shlex

from transcript_runner import spawn
from transcript_runner.model import SKIP_STATUS
from transcript_runner.streams import Streams
from transcript_runner.supervise import watch
from transcript_runner.text import PROG

# The descriptors that the marks are written to: the session's standard
# output and error as it began, whatever a command made of 1 and 2 since.
# They are closed for the commands and the files sourced.
MARK_FDS = "8>&- 9>&-"


def mark_function(salt, merged):
    """The shell function that writes the marks after a command, and ends
    the session with the status of its second word when the command gave
    it. The token SALT is in its text with its first byte escaped, so that
    nothing the shell shows of itself (a trace, set, declare -f) holds the
    token."""
    s = f"\\{salt[0]:03o}" + salt[1:].decode()
    err = "" if merged else f" command printf '{s} e %s\\n' \"$1\" >&9;"
    return (f"__bladesim_mark() {{ __bladesim_status=$?; command printf '{s} o %s %s\\n' "
            f"\"$1\" \"$__bladesim_status\" >&8;{err} [ \"$__bladesim_status\" != \"${{2-}}\" ] || "
            f"exit \"$2\"; return \"$__bladesim_status\"; }}")


def script_name(shell):
    """The name of a case's session script, and so the shell's $0 and the
    word its messages begin with: the shell's own name ("sh: 1: ...",
    "bash: ..."), or sh when that could be mistaken for an option or for a
    directory of the case."""
    name = os.path.basename(shell)
    if not re.fullmatch(r"[A-Za-z0-9_][A-Za-z0-9_.+-]*", name) or name in ("home", "work", "sim"):
        return "sh"
    return name


def mark(n, skip=""):
    """The line that marks the end of command N (SKIP: the status that ends
    the session there). Its standard error is /dev/null, so that a trace
    (set -x) of the function goes nowhere."""
    return f"{{ __bladesim_mark {n}{skip}; }} 2>/dev/null\n"


def case_script(case, salt, prelude):
    """One shell session for the case: the files it sources, then each
    command through eval (so that a syntax error is that command's), each
    followed by a mark on both streams with its number and status, which
    ends the session with the status that skips the case (SKIP_STATUS)
    where the command's line does not expect it. The shell starts in the
    case's directory, where the script is, so that it is run by its bare
    name, and goes into work/ first.

    What comes before the commands is the script's first line, and each
    command's eval ends on the line of the case file where the command
    begins (when the lines before leave room), so that the line numbers of
    bash's messages ("bash: line 4: ...") are those of the case file."""
    merged = any(s.merge_stderr for s in case.steps)
    head = ["exec 8>&1 9>&2", "cd ./work || exit 125", "unset OLDPWD", mark_function(salt, merged)]
    sources = ([prelude] if prelude else []) + case.sources
    head += [f". {shlex.quote(p)} {MARK_FDS}" for p in sources]
    # After the files sourced, the first command starts from a status of 0.
    lines = ["; ".join(head + ["{ __bladesim_mark 0; :; } 2>/dev/null"]) + "\n"]
    at = 2  # the line of the script that comes next
    for n, step in enumerate(case.steps, 1):
        more = step.command.count("\n")
        if step.line - more > at:
            lines.append("\n" * (step.line - more - at))
            at = step.line - more
        # The status that skips the case ends it, unless the line expects it.
        skip = "" if step.status == SKIP_STATUS else f" {SKIP_STATUS}"
        lines.append(f"eval {shlex.quote(step.command)} {MARK_FDS}; " + mark(n, skip))
        at += more + 1
    return "".join(lines).encode("utf-8", "surrogateescape"), merged


def run_session(script, cwd, env, shell, merged, timeout, salt, meanwhile=None):
    """Runs a case's session script SCRIPT, a name in CWD, in a process
    group of its own, of which nothing survives it, MEANWHILE called while
    it starts (collect): (Streams, shell status, timed out)."""
    streams = Streams(salt)
    try:
        proc = spawn.start(shell, [shell, script], cwd, env,
                           stderr=spawn.STDOUT if merged else spawn.PIPE)
    except OSError as e:
        streams.err[0] += f"{PROG}: cannot start {shell}: {e.strerror}\n".encode()
        return streams, 127, False
    return watch(proc, streams, timeout, meanwhile)
