#!/usr/bin/env python3
"""bladesim test: runs transcript case files against fresh simulated blades.

bladesim starts this script, installed with the simulator's stand-ins, as

    python3 bladesim-test --bindir DIR [OPTION...] [FILE...]

where DIR is the directory bladesim itself runs from, the commands' directory.
The case-file format, the options and the environment of a case are described
in bladesim-test(1). With -j the cases run in worker processes, copies of
this one (fork) fed case numbers through a pipe.
"""
import argparse
import difflib
import errno
import os
import queue
import re
import selectors
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

PROG = "bladesim test"
# Words that no shell expands or splits further, between blanks.
PLAIN_LINE = re.compile(r"[ \t]*[A-Za-z0-9_.,:+@%/=-]+([ \t]+[A-Za-z0-9_.,:+@%/=-]+)*[ \t]*")
# The output kept of one stream of one command; past it the case is ended.
OUTPUT_CAP = 4 << 20
# Between SIGTERM and SIGKILL for what a case leaves running or a timeout ends.
GRACE = 2.0
# The lines a case may hold before its first command, and a file before its first case.
CASE_WORDS = ("scenario", "timeout")
FILE_WORDS = ("source", "timeout")


class FileError(Exception):
    """A case file, or something it names, that cannot be read or parsed."""


class WriteError(Exception):
    """Standard output cannot be written."""


class Interrupted(BaseException):
    """A signal that ends the run: SIGTERM, SIGHUP, SIGQUIT or SIGINT."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def shown(text):
    """TEXT as a report quotes it: control characters and DEL, and bytes that
    are not UTF-8, escaped (\\x1b), so that no input reaches the terminal raw."""
    out = []
    for c in text:
        o = ord(c)
        if o < 0x20 or 0x7f <= o < 0xa0:
            out.append(f"\\x{o:02x}")
        elif 0xdc80 <= o <= 0xdcff:  # a byte that was not UTF-8 (surrogateescape)
            out.append(f"\\x{o - 0xdc00:02x}")
        else:
            out.append(c)
    return "".join(out)


def suggest(word, choices):
    """" (did you mean X?)" for the choice nearest WORD, or ""."""
    near = difflib.get_close_matches(word, choices, n=1, cutoff=0.75)
    return f" (did you mean {near[0]}?)" if near else ""


class Expect:
    """One expected line: KIND "lit" (bytes DATA, then a newline when NEWLINE),
    "re" or "glob" (a pattern the whole line matches); TEXT as written."""

    def __init__(self, kind, data, newline, text, pattern=None):
        self.kind, self.data, self.newline, self.text = kind, data, newline, text
        self.pattern = pattern
        self.raw = text           # the whole line as written

    def matches(self, line):
        """Whether the output line LINE (bytes, with its newline if any) is this one."""
        if self.kind == "lit":
            return line == self.data + (b"\n" if self.newline else b"")
        return line.endswith(b"\n") and self.pattern.fullmatch(line[:-1]) is not None


class Step:
    def __init__(self, command, line):
        self.command, self.line = command, line
        self.stdout = []          # Expect
        self.stderr = []          # Expect
        self.status = 0           # None: not checked
        self.status_line = None
        self.ignore_stderr = False
        self.merge_stderr = False
        self.block = []           # (line number, "out" "err" "errall" "status"), for --update

    def shown_command(self):
        first, *rest = self.command.split("\n")
        return [f"    $ {shown(first)}"] + [f"    > {shown(r)}" for r in rest]


class Case:
    def __init__(self, path, name, line, directory):
        self.path, self.name, self.line, self.directory = path, name, line, directory
        self.end = line           # its last line that is not blank
        self.scenarios = []       # (absolute path, line, as written)
        self.sources = []         # absolute paths
        self.timeout = None
        self.steps = []

    def title(self):
        return f"{shown(self.path)}:{self.line}: {shown(self.name)}"


ESCAPES = {"t": b"\t", "n": b"\n", "\\": b"\\"}


def unescape(text, where):
    """An "@" line: \\t \\n \\\\ \\xHH, and \\c at its end for no newline:
    (bytes, whether a newline follows)."""
    raw = text.encode("utf-8", "surrogateescape")
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i:i + 1] != b"\\":
            out += raw[i:i + 1]
            i += 1
            continue
        e = raw[i + 1:i + 2].decode("latin-1")
        if e in ESCAPES:
            out += ESCAPES[e]
            i += 2
        elif e == "x" and re.fullmatch(rb"[0-9a-fA-F]{2}", raw[i + 2:i + 4]):
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        elif e == "c" and i + 2 == len(raw):
            return bytes(out), False
        else:
            raise FileError(f"{where}: unknown escape in an @ line: \\{shown(e)} "
                            "(known: \\t \\n \\\\ \\xHH, and \\c at the end)")
    return bytes(out), True


def glob_pattern(text):
    """A glob line as a regular expression: * any text, ? one character,
    \\* \\? \\\\ the characters themselves."""
    out, i = [], 0
    while i < len(text):
        c = text[i:i + 1]
        if c == b"\\" and text[i + 1:i + 2] in (b"*", b"?", b"\\"):
            out.append(re.escape(text[i + 1:i + 2]))
            i += 2
            continue
        out.append(b".*" if c == b"*" else b"." if c == b"?" else re.escape(c))
        i += 1
    return re.compile(b"".join(out), re.S)


def expect_line(text, where):
    """An output or standard-error line as written: a literal, or a pattern
    when it ends in " (re)" or " (glob)"."""
    data = text.encode("utf-8", "surrogateescape")
    if data.endswith(b" (re)"):
        try:
            return Expect("re", data, True, text, re.compile(data[:-5], re.S))
        except re.error as e:
            raise FileError(f"{where}: a bad regular expression: {e}") from None
    if data.endswith(b" (glob)"):
        return Expect("glob", data, True, text, glob_pattern(data[:-7]))
    return Expect("lit", data, True, text)


def read_data(path):
    try:
        if path == "-":
            return sys.stdin.buffer.read()
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        what = "standard input" if path == "-" else shown(path)
        raise FileError(f"{what}: cannot read: {e.strerror}") from None


def split_lines(data):
    """The lines of a file, without their newline, and without the CR of a
    CRLF end (a CR elsewhere is a byte of the line)."""
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [ln[:-1] if ln.endswith("\r") else ln for ln in lines]


def timeout_value(text, where):
    if not re.fullmatch(r"[0-9]{1,6}", text) or int(text) < 1:
        raise FileError(f"{where}: a timeout is a number of seconds above 0: {shown(text)}")
    return int(text)


def parse(path):
    """The cases of a case file (see bladesim-test(1), CASE FILES)."""
    directory = os.getcwd() if path == "-" else os.path.dirname(os.path.abspath(path))
    lines = split_lines(read_data(path))
    # Split into cases first: blank lines at the end of a case separate it
    # from the next one and belong to no output.
    segments, current = [], None
    sources, timeout = [], None
    for number, raw in enumerate(lines, 1):
        where = f"{shown(path)}:{number}"
        if raw.startswith("=="):
            if not raw.startswith("== ") or not raw[3:].strip():
                raise FileError(f"{where}: a case begins with \"== NAME\"")
            current = (Case(path, raw[3:].strip(), number, directory), [])
            segments.append(current)
        elif current is not None:
            current[1].append((number, raw))
        elif raw.strip() and not raw.startswith("#"):
            words = raw.split(None, 1)
            value = words[1].strip() if len(words) > 1 else ""
            if words[0] == "source":
                if not value:
                    raise FileError(f"{where}: a source line is \"source FILE\"")
                full = os.path.join(directory, value)
                if not os.path.isfile(full) or not os.access(full, os.R_OK):
                    raise FileError(f"{where}: cannot read the file to source {shown(value)}")
                sources.append(full)
            elif words[0] == "timeout":
                timeout = timeout_value(value, where)
            else:
                hint = suggest(words[0], FILE_WORDS + ("==",))
                raise FileError(f"{where}: text before the first case (a case begins with "
                                f"\"== NAME\"; before it: source FILE, timeout S){hint}")
    if not segments:
        raise FileError(f"{shown(path)}: no cases (a case begins with \"== NAME\")")
    cases = []
    for case, body in segments:
        while body and not body[-1][1].strip():
            body.pop()
        case.end = body[-1][0] if body else case.line
        case.sources, case.timeout = list(sources), timeout
        parse_case(case, body)
        cases.append(case)
    return cases


def parse_case(case, body):
    path = shown(case.path)
    step = None
    for number, raw in body:
        where = f"{path}:{number}"
        if raw.startswith("$ "):
            if "\0" in raw:  # no program can be given one
                raise FileError(f"{where}: a zero byte in a command line")
            step = Step(raw[2:], number)
            case.steps.append(step)
            continue
        if step is None:
            words = raw.split(None, 1)
            value = words[1].strip() if len(words) > 1 else ""
            if words[:1] == ["scenario"]:
                if not value:
                    raise FileError(f"{where}: a scenario line is \"scenario FILE\"")
                full = os.path.join(case.directory, value)
                if not os.path.isfile(full) or not os.access(full, os.R_OK):
                    raise FileError(f"{where}: cannot read the scenario {shown(value)}")
                case.scenarios.append((full, number, value))
            elif words[:1] == ["timeout"]:
                case.timeout = timeout_value(value, where)
            elif raw.strip() and not raw.startswith("#"):
                hint = suggest(words[0], CASE_WORDS)
                if raw.startswith("$") and not hint:
                    hint = f" (did you mean \"$ {shown(raw[1:].lstrip())}\"?)"
                raise FileError(f"{where}: text before the first command of a case "
                                f"(a command line begins with \"$ \"){hint}")
            continue
        if (raw.startswith("> ") or raw == ">") and not step.block:
            if "\0" in raw:
                raise FileError(f"{where}: a zero byte in a command line")
            step.command += "\n" + raw[2:]
        elif raw.startswith("? "):
            if step.status_line is not None:
                raise FileError(f"{where}: a second exit status for the command of line "
                                f"{step.line}")
            value = raw[2:].strip()
            if not re.fullmatch(r"[0-9]{1,3}", value) or int(value) > 255:
                raise FileError(f"{where}: an exit status is a number from 0 to 255: "
                                f"{shown(value)}")
            step.status, step.status_line = int(value), number
            step.block.append((number, "status"))
        elif raw == "!*":
            step.ignore_stderr = True
            step.block.append((number, "errall"))
        elif raw.startswith(("!@", "! ")) or raw == "!":
            if raw.startswith("!@"):
                data, newline = unescape(raw[2:], where)
                expect = Expect("lit", data, newline, raw[1:])
            else:
                expect = expect_line(raw[2:], where)
            expect.raw = raw
            step.stderr.append(expect)
            step.block.append((number, "err"))
        elif step.status_line is not None:
            raise FileError(f"{where}: output after the exit status of the command of line "
                            f"{step.line}")
        elif raw.startswith("@"):
            data, newline = unescape(raw[1:], where)
            step.stdout.append(Expect("lit", data, newline, raw))
            step.block.append((number, "out"))
        else:
            step.stdout.append(expect_line(raw, where))
            step.block.append((number, "out"))
    if not case.steps:
        raise FileError(f"{path}:{case.line}: the case has no command (a command line "
                        "begins with \"$ \")")


def parse_markdown(path):
    """The examples of a document: indented blocks whose first line begins with "$ "."""
    directory = os.path.dirname(os.path.abspath(path))
    lines = split_lines(read_data(path))
    cases = []
    i = 0
    while i < len(lines):
        if not (lines[i].startswith("    $ ") and (i == 0 or not lines[i - 1].strip())):
            i += 1
            continue
        case = Case(path, f"example at line {i + 1}", i + 1, directory)
        step = None
        while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
            text = lines[i][4:]
            if text.startswith("$ "):
                step = Step(text[2:], i + 1)
                step.status, step.merge_stderr = None, True
                case.steps.append(step)
            else:
                data = text.encode("utf-8", "surrogateescape")
                step.stdout.append(Expect("lit", data, True, text))
            if lines[i].strip():
                case.end = i + 1
            i += 1
        out = case.steps[-1].stdout
        while out and out[-1].data == b"":
            out.pop()
        cases.append(case)
    if not cases:
        raise FileError(f"{shown(path)}: no examples (indented blocks that begin with \"$ \")")
    return cases


# Output lines that would read as something else in a case file.
DIRECTIVE = re.compile(r"(\$ |> |\? |!|@|==)|.*( \(re\)| \(glob\))$")


def render(line):
    """One output line as a case file writes it: escaped with "@" when needed."""
    newline = line.endswith(b"\n")
    body = line[:-1] if newline else line
    try:
        text = body.decode("utf-8")
        plain = text.isprintable() or text == ""
    except UnicodeDecodeError:
        text, plain = None, False
    if plain and newline and not text.endswith((" ", "\t")) and not DIRECTIVE.match(text):
        return text
    if plain:  # printable UTF-8 stays readable
        s = text.replace("\\", "\\\\")
    else:
        out = []
        for b in body:
            c = chr(b)
            if c == "\\":
                out.append("\\\\")
            elif c == "\t":
                out.append("\\t")
            elif 0x20 <= b < 0x7f:
                out.append(c)
            else:
                out.append(f"\\x{b:02x}")
        s = "".join(out)
    if s.endswith(" "):
        s = s[:-1] + "\\x20"
    return "@" + s + ("" if newline else "\\c")


def out_lines(data):
    """DATA as lines, each with its newline; a last one may lack it."""
    lines = data.split(b"\n")
    last = lines.pop()
    lines = [ln + b"\n" for ln in lines]
    if last:
        lines.append(last)
    return lines


def want_text(e):
    """An expected line as a report shows it."""
    if e.kind == "lit":
        return render(e.data + (b"\n" if e.newline else b""))
    return shown(e.text)


def align(want, got):
    """Pairs (i, j) of expected and output lines that match, in order, as
    many as can be had (at most 10^6 comparisons; then the leading and
    trailing ones that match)."""
    n, m = len(want), len(got)
    if n * m > 1_000_000:
        pairs, i = [], 0
        while i < min(n, m) and want[i].matches(got[i]):
            pairs.append((i, i))
            i += 1
        k = 1
        while k <= min(n, m) - i and want[n - k].matches(got[m - k]):
            pairs.insert(i, (n - k, m - k))
            k += 1
        return pairs
    length = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        row, below = length[i], length[i + 1]
        for j in range(m - 1, -1, -1):
            row[j] = below[j + 1] + 1 if want[i].matches(got[j]) else max(below[j], row[j + 1])
    pairs, i, j = [], 0, 0
    while i < n and j < m:
        if want[i].matches(got[j]) and length[i][j] == length[i + 1][j + 1] + 1:
            pairs.append((i, j))
            i, j = i + 1, j + 1
        elif length[i + 1][j] >= length[i][j + 1]:
            i += 1
        else:
            j += 1
    return pairs


def matches(want, data):
    """Whether the output DATA is what the lines WANT say."""
    if all(e.kind == "lit" for e in want):
        return data == b"".join(e.data + (b"\n" if e.newline else b"") for e in want)
    got = out_lines(data)
    return len(got) == len(want) and all(e.matches(g) for e, g in zip(want, got))


class Opcodes(difflib.SequenceMatcher):
    """The grouping of difflib over an alignment of its own."""

    def __init__(self, ops):  # pylint: disable=super-init-not-called
        self.ops = ops

    def get_opcodes(self):
        return self.ops


def show_diff(want, data):
    got = out_lines(data)
    ops, pi, pj = [], 0, 0
    for i, j in align(want, got) + [(len(want), len(got))]:
        if i > pi or j > pj:
            tag = "replace" if i > pi and j > pj else "delete" if i > pi else "insert"
            ops.append((tag, pi, i, pj, j))
        if i < len(want):
            if ops and ops[-1][0] == "equal":
                ops[-1] = ("equal", ops[-1][1], i + 1, ops[-1][3], j + 1)
            else:
                ops.append(("equal", i, i + 1, j, j + 1))
        pi, pj = i + 1, j + 1
    out = []
    for group in Opcodes(ops).get_grouped_opcodes(2):
        if out:
            out.append("    ...")
        for tag, i1, i2, j1, j2 in group:
            if tag == "equal":
                out += ["      " + want_text(e) for e in want[i1:i2]]
                continue
            out += ["    - " + want_text(e) for e in want[i1:i2]]
            out += ["    + " + render(g) for g in got[j1:j2]]
    return out


def updated_lines(want, data, last, prefix=None):
    """The expected lines that say DATA: those of WANT that match where they
    match, patterns kept, rendered output lines elsewhere, each after PREFIX
    (standard error's "!"). LAST: the lines end a case, so empty ones at the
    end are written as "@"."""
    got = out_lines(data)
    kept = dict((j, i) for i, j in align(want, got))
    lines = []
    for j, g in enumerate(got):
        if j in kept:
            lines.append(want[kept[j]].raw)
            continue
        t = render(g)
        if prefix:
            t = prefix + ("" if t == "" else t if t.startswith("@") else " " + t)
        lines.append(t)
    k = len(lines)
    while last and k and lines[k - 1] == "":
        lines[k - 1] = "@"
        k -= 1
    return lines


def become_subreaper():
    """Makes this process the one that the orphans of its commands' processes
    are handed to, also those in a process group or session of their own, so
    that end_orphans finds them. False where that cannot be had."""
    global SUBREAPER
    if SUBREAPER is None:
        SUBREAPER = reaper()
    return SUBREAPER


def reaper():
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(36, 1, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER
    except (ImportError, OSError, AttributeError):
        return False


SUBREAPER = None


def children():
    """The ids of this process's children: those of its main thread, which
    starts the commands and is the one orphans are handed to."""
    me = os.getpid()
    try:
        with open(f"/proc/self/task/{me}/children", "rb") as f:
            return {int(w) for w in f.read().split()}
    except FileNotFoundError:  # a kernel without these lists: every process's parent
        pass
    ids = set()
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                # pid (comm) state ppid ...: comm may hold blanks and parentheses
                if int(f.read().rsplit(b")", 1)[1].split()[1]) == me:
                    ids.add(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return ids


def signal_quietly(kill, target, signum):
    try:
        kill(target, signum)
    except (ProcessLookupError, PermissionError):
        pass


def end_orphans(shell):
    """Ends and reaps every child of this process but the shell SHELL (ended,
    not reaped yet): what a command left behind, handed here when its parent
    ended, also in a process group or session of its own. Each one waited for
    has handed its own children here before, so that the next round finds them."""
    for _ in range(1000):
        orphans = children() - {shell}
        if not orphans:
            return
        for pid in orphans:
            signal_quietly(os.kill, pid, signal.SIGKILL)
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


def shell_ended(shell):
    return os.waitid(os.P_PID, shell, os.WEXITED | os.WNOWAIT | os.WNOHANG) is not None


def end_all_of(shell, exited, term):
    """Ends the process group of the shell SHELL and, where this process is
    the subreaper, every orphan it left; the shell itself is not reaped. Its
    children are handed here only once it has ended, which EXITED says. With
    TERM they get SIGTERM first, and SIGKILL when they are still there after
    GRACE seconds, so that their traps run; nothing left: no signal at all."""
    left = children() - {shell} if exited and SUBREAPER else None
    if term and (left is None or left):
        signal_quietly(os.killpg, shell, signal.SIGTERM)
        deadline = time.monotonic() + GRACE
        told = set()
        while time.monotonic() < deadline:
            if not exited:
                exited = shell_ended(shell)
            elif not SUBREAPER:
                break
            else:
                left = children() - {shell}
                if not left:
                    break
                for pid in left - told:
                    signal_quietly(os.kill, pid, signal.SIGTERM)
                told |= left
                for pid in left:  # the ended ones hand their children here
                    try:
                        os.waitpid(pid, os.WNOHANG)
                    except ChildProcessError:
                        pass
            time.sleep(0.01)
        left = None
    signal_quietly(os.killpg, shell, signal.SIGKILL)
    if SUBREAPER and left != set():
        if not exited:
            os.waitid(os.P_PID, shell, os.WEXITED | os.WNOWAIT)
        end_orphans(shell)


def run_program(args, cwd, env, timeout):
    """Runs a program of the simulator to its end, nothing of it left behind:
    (standard error, status, timed out)."""
    try:
        proc = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
    except OSError as e:
        return f"{PROG}: cannot start {args[0]}: {e.strerror}\n".encode(), 127, False
    try:
        err = proc.communicate(timeout=timeout)[1]
        return err, proc.returncode, False
    except subprocess.TimeoutExpired:
        end_all_of(proc.pid, False, False)
        return proc.communicate()[1], proc.wait(), True
    except BaseException:
        end_all_of(proc.pid, False, False)
        proc.wait()
        raise


class Streams:
    """A case shell's standard output and error, split at the marks it
    writes after each command: the output of each command, its status, and
    whether a stream went past OUTPUT_CAP."""

    def __init__(self, salt):
        self.salt = salt
        self.out, self.err = [bytearray()], [bytearray()]
        self.status = []
        self.pending = {1: bytearray(), 2: bytearray()}
        self.cut = None           # (step, "standard output" or "standard error")

    def feed(self, which, chunk):
        """Takes CHUNK of stream WHICH (1 or 2); False once past the cap."""
        buf = self.pending[which]
        buf += chunk
        pieces = self.out if which == 1 else self.err
        while True:
            at = buf.find(self.salt)
            if at < 0:
                keep = max(len(buf) - len(self.salt) + 1, 0)
                if not self.add(pieces, which, buf[:keep]):
                    return False
                del buf[:keep]
                return True
            end = buf.find(b"\n", at)
            if end < 0:
                if not self.add(pieces, which, buf[:at]):
                    return False
                del buf[:at]
                return True
            if not self.add(pieces, which, buf[:at]):
                return False
            words = buf[at + len(self.salt):end].split()
            del buf[:end + 1]
            if which == 1:
                self.status.append(int(words[1]) if len(words) > 1 else 0)
            pieces.append(bytearray())

    def add(self, pieces, which, data):
        piece = pieces[-1]
        room = OUTPUT_CAP - len(piece)
        if len(data) > room:
            piece += data[:room]
            self.cut = (len(pieces) - 1, "standard output" if which == 1 else "standard error")
            return False
        piece += data
        return True

    def finish(self):
        """The rest of what was read, once both streams are at their end."""
        for which in (1, 2):
            pieces = self.out if which == 1 else self.err
            if self.cut is None:
                self.add(pieces, which, self.pending[which])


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


def run_session(script, cwd, env, shell, merged, timeout, salt):
    """Runs a case's session script in a process group of its own, of which
    nothing survives it: (Streams, shell status, timed out)."""
    streams = Streams(salt)
    try:
        proc = subprocess.Popen([shell, script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                                start_new_session=True)
    except OSError as e:
        streams.err[0] += f"{PROG}: cannot start {shell}: {e.strerror}\n".encode()
        return streams, 127, False
    try:
        return collect(proc, streams, timeout)
    except BaseException:  # interrupted: nothing of the case outlives the run
        end_all_of(proc.pid, False, True)
        proc.wait()
        raise


def run_direct(lines, cwd, env, timeout, salt):
    """Runs the lines of a case one program each, as run_session would run
    them: (Streams, the last status, timed out)."""
    streams = Streams(salt)
    streams.status.append(0)
    deadline = time.monotonic() + timeout
    status, timed_out = 0, False
    for program, words in lines:
        one = Streams(salt)
        try:
            proc = subprocess.Popen(words, executable=program, cwd=cwd, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, start_new_session=True)
        except OSError as e:  # as a shell reports a program it cannot start
            one.err[0] += f"{PROG}: cannot start {program}: {e.strerror}\n".encode()
            proc = None
        if proc:
            try:
                one, status, timed_out = collect(proc, one, deadline - time.monotonic())
            except BaseException:
                end_all_of(proc.pid, False, True)
                proc.wait()
                raise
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


def collect(proc, streams, timeout):
    files = [proc.stdout] + ([proc.stderr] if proc.stderr else [])
    which = {proc.stdout.fileno(): 1}
    if proc.stderr:
        which[proc.stderr.fileno()] = 2
    deadline = time.monotonic() + timeout
    try:
        pidfd = os.pidfd_open(proc.pid)
    except (AttributeError, OSError):
        pidfd = None  # then its end is polled for
    exited = timed_out = full = False
    with selectors.DefaultSelector() as sel:
        for fd in which:
            sel.register(fd, selectors.EVENT_READ)
        if pidfd is not None:
            sel.register(pidfd, selectors.EVENT_READ)

        def read(wait):
            nonlocal exited, full
            for key, _ in sel.select(wait):
                if key.fd == pidfd:
                    exited = True
                    sel.unregister(pidfd)
                    continue
                chunk = os.read(key.fd, 65536)
                if not chunk:
                    sel.unregister(key.fd)
                elif not full and not streams.feed(which[key.fd], chunk):
                    full = True

        # Until the shell ends, which it need not wait for what it started.
        while not exited and not full:
            left = deadline - time.monotonic()
            if left <= 0:
                timed_out = True
                break
            read(left if pidfd is not None else min(left, 0.005))
            if pidfd is None:
                exited = shell_ended(proc.pid)
        # The shell is not reaped yet, so its id still names the group: end
        # whatever the case left running, in the group and out of it, then
        # take the rest of the output.
        end_all_of(proc.pid, exited, True)
        stop = time.monotonic() + 1
        while any(fd in which for fd in sel.get_map()) and time.monotonic() < stop:
            read(max(stop - time.monotonic(), 0))
    if pidfd is not None:
        os.close(pidfd)
    status = proc.wait()
    for f in files:
        f.close()
    if status < 0:  # the shell itself was ended by a signal
        status = 128 - status
    streams.finish()
    return streams, status, timed_out


class Result:
    """What a case came to: REPORT lines (empty when it passed), its time, the
    commands to rewrite for --update ((step index, stdout, stderr, status))."""

    def __init__(self, index):
        self.index, self.report, self.time, self.updates = index, [], 0.0, []
        self.unfixable = False
        self.message = ""         # what differs in its first failing command


class Runner:
    def __init__(self, args, shared=None):
        self.args = args
        self.threads = []
        if shared:  # a worker: the set-up of the process that started it
            self.__dict__.update(shared)
            self.start()
        else:
            self.set_up()

    def start(self):
        # Cases' directories are made ahead and removed behind, while the
        # cases run (they mostly wait for their commands), which takes less
        # time than making and removing each in its turn (docs/startup.md,
        # "The transcript runner").
        self.removals = queue.SimpleQueue()
        self.ready = queue.Queue(maxsize=2)
        self.stopping = threading.Event()
        self.count = 0
        self.threads = [threading.Thread(target=self.remove_dirs, daemon=True),
                        threading.Thread(target=self.make_dirs, daemon=True)]
        for t in self.threads:
            t.start()

    SHARED = ("bindir", "libexec", "base", "commands", "cmddir", "bladesim", "env", "blade",
              "blade_files", "tag", "salt")

    def shared(self, tag):
        d = {k: getattr(self, k) for k in self.SHARED}
        d["tag"] = tag
        return d

    def set_up(self):
        args = self.args
        self.tag = ""
        # Written by the case shells after each command; no output holds it.
        self.salt = b"BLADESIM-MARK-" + os.urandom(12).hex().encode()
        self.bindir = os.path.abspath(args.bindir)
        # As the library finds them: a bladesim test inside a case (whose
        # environment has it) uses the stand-ins of the case's own.
        self.libexec = os.path.abspath(args.standins or os.environ.get("KORVA_SIM_LIBEXEC") or
                                       os.path.dirname(__file__))
        self.base = tempfile.mkdtemp(prefix="bladesim-test-")
        # The commands: hwx_cmd, the links to it, bladesim.
        hwx = os.path.join(self.bindir, "hwx_cmd")
        self.commands = {"hwx_cmd": hwx, "bladesim": os.path.join(self.bindir, "bladesim")}
        real = os.path.realpath(hwx)
        for entry in os.listdir(self.bindir):
            full = os.path.join(self.bindir, entry)
            if os.path.islink(full) and os.path.realpath(full) == real:
                self.commands[entry] = hwx
        cmddir = self.bindir
        if args.wrapper:
            cmddir = self.make_wrappers()
        self.cmddir = cmddir
        self.bladesim = os.path.join(cmddir, "bladesim")
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVA_")}
        env.pop("XDG_STATE_HOME", None)
        env.update({
            "PATH": cmddir + ":" + os.environ.get("PATH", os.defpath),
            "KORVA_SIM_LIBEXEC": self.libexec,
            "LC_ALL": "C",
        })
        # A bladesim test inside a case starts its commands the same way.
        if args.wrapper:
            env["BLADESIM_TEST_WRAPPER"] = args.wrapper
        self.env = env
        # Every case's blade is a copy of one reset here: as fresh as a reset
        # of its own, for the price of copying a few small files, which is
        # less than a bladesim reset in each case's directory
        # (docs/startup.md, "The transcript runner").
        self.blade = os.path.join(self.base, "blade")
        env["KORVA_SIM_DIR"] = self.blade
        err, status, _ = run_program([self.bladesim, "reset"], self.base, env, args.timeout)
        del env["KORVA_SIM_DIR"]
        if status != 0:
            remove_tree(self.base)
            raise FileError(f"{PROG}: bladesim reset failed: " +
                            shown(err.decode("utf-8", "replace").rstrip("\n")))
        self.blade_files = [e.name for e in os.scandir(self.blade) if e.is_file()]

    def make_wrappers(self):
        """Cross builds: the commands as scripts that start each through the
        wrapper with argv[0] as the shell gave it, in a directory laid out like
        the installation (bin/ beside links to the rest)."""
        top = os.path.join(self.base, "prefix")
        cmddir = os.path.join(top, os.path.basename(self.bindir))
        os.makedirs(cmddir)
        parent = os.path.dirname(self.bindir)
        for entry in os.listdir(parent):
            if entry != os.path.basename(self.bindir):
                os.symlink(os.path.join(parent, entry), os.path.join(top, entry))
        # bash where there is one: dash sets an ignored SIGCHLD back to its
        # default, and a command is to see the caller's signal actions.
        shell = "/bin/bash" if os.access("/bin/bash", os.X_OK) else "/bin/sh"
        for name, target in self.commands.items():
            script = os.path.join(cmddir, name)
            with open(script, "w", encoding="utf-8") as f:
                f.write(f'#!{shell}\nexec {self.args.wrapper} -0 "$0" {shlex.quote(target)} "$@"\n')
            os.chmod(script, 0o755)
        return cmddir

    def remove_dirs(self):
        for top in iter(self.removals.get, None):
            remove_tree(top)

    def make_dirs(self):
        while not self.stopping.is_set():
            self.count += 1
            top = os.path.join(self.base, f"{self.tag}{self.count}")
            try:
                os.mkdir(top)
                os.mkdir(os.path.join(top, "home"))
                os.mkdir(os.path.join(top, "work"))
                sim = os.path.join(top, "sim")
                # The simulator uses a state directory no one else may write,
                # whatever the umask (0002 would make this one group-writable).
                os.mkdir(sim, 0o700)
                for name in self.blade_files:
                    shutil.copyfile(os.path.join(self.blade, name), os.path.join(sim, name))
            except OSError as e:
                top = e  # handed to the case that takes it
            self.ready.put(top)

    def close(self, remove_base=True):
        if not self.threads:
            if remove_base:
                remove_tree(self.base)
            return
        self.stopping.set()
        self.removals.put(None)
        for t in self.threads:
            while t.is_alive():  # the maker may wait to hand over a directory
                try:
                    top = self.ready.get_nowait()
                    if isinstance(top, str):
                        remove_tree(top)
                except queue.Empty:
                    pass
                t.join(0.001)
        if remove_base:
            remove_tree(self.base)

    def case_env(self, case, top):
        env = dict(self.env)
        env.update({"KORVA_SIM_DIR": os.path.join(top, "sim"), "HOME": os.path.join(top, "home"),
                    "PWD": os.path.join(top, "work"), "TESTDIR": case.directory})
        return env

    def load(self, scenario, env, cwd):
        """Applies a scenario to the case's blade: (ok, message lines)."""
        err, status, timed_out = run_program([self.bladesim, "load", scenario], cwd, env,
                                             self.args.timeout)
        if timed_out:
            return False, [f"bladesim load timed out after {self.args.timeout} s"]
        return status == 0, [shown(ln) for ln in err.decode("utf-8", "replace").splitlines()]

    def check_scenarios(self, cases):
        """Each scenario is loaded once into a blade of its own before anything runs."""
        seen = set()
        for case in cases:
            for scenario, line, _ in case.scenarios:
                if scenario in seen:
                    continue
                # Loaded from here, so that its messages name it as the caller does.
                shown_path = os.path.relpath(scenario)
                if shown_path.startswith("../"):
                    shown_path = scenario
                top = self.new_dir()
                ok, lines = self.load(shown_path, self.case_env(case, top), os.getcwd())
                self.removals.put(top)
                seen.add(scenario)
                if not ok:
                    raise FileError("\n".join([f"{shown(case.path)}:{line}: the scenario is "
                                               "refused:"] + ["  " + ln for ln in lines]))

    def direct(self, case):
        """The programs and words of a case whose every line only starts one
        of the commands with plain words, with nothing sourced: such a line
        changes nothing of the shell, which would find the same program first
        on PATH and give it the same words, so the lines are started directly.
        None for any other case.

        What it buys: through the shell, the runner was over the limit
        bench_runner.sh holds it to beside a plain shell loop
        (docs/startup.md, "The transcript runner")."""
        if self.args.prelude or case.sources:
            return None
        lines = []
        for step in case.steps:
            if step.merge_stderr or not PLAIN_LINE.fullmatch(step.command):
                return None
            words = step.command.split()
            if words[0] not in self.commands:
                return None
            lines.append((os.path.join(self.cmddir, words[0]), words))
        return lines

    def new_dir(self):
        """A case's directory: home/, work/ and sim/, a copy of the fresh blade."""
        top = self.ready.get()
        if isinstance(top, OSError):
            raise top
        return top

    def run(self, case, index=0):
        """What the case came to (a Result)."""
        result = Result(index)
        start = time.monotonic()
        top = self.new_dir()
        try:
            self.run_in(case, top, result)
            if result.report and self.args.keep_failed:
                result.report.append(self.keep(case, top))
            else:
                self.removals.put(top)
        except BaseException:
            self.removals.put(top)
            raise
        result.time = time.monotonic() - start
        return result

    def keep(self, case, top):
        """Moves a failed case's directory under --keep-failed: the report's line."""
        name = re.sub(r"[^A-Za-z0-9_.-]+", "_", os.path.basename(case.path)) + f"-{case.line}"
        dest = os.path.join(self.args.keep_failed, name)
        n = 1
        while os.path.lexists(dest):
            n += 1
            dest = os.path.join(self.args.keep_failed, f"{name}.{n}")
        try:
            shutil.move(top, dest)
        except OSError as e:
            self.removals.put(top)
            return f"  not kept: {shown(dest)}: {e.strerror}"
        return (f"  kept in {shown(dest)}: the blade in sim/ (state, calls, errlog), "
                "the work directory in work/")

    def run_in(self, case, top, result):
        env = self.case_env(case, top)
        work = env["PWD"]
        report = result.report
        scenarios = [f"  scenario {shown(w)}" for _, _, w in case.scenarios]
        for scenario, line, _ in case.scenarios:
            ok, lines = self.load(scenario, env, work)
            if not ok:
                report += [f"{shown(case.path)}:{line}: {shown(case.name)}: the scenario is "
                           "refused"] + ["    " + ln for ln in lines]
                result.message = "the scenario is refused"
                result.unfixable = True
                return
        become_subreaper()
        salt = self.salt
        timeout = case.timeout or self.args.timeout
        direct = self.direct(case)
        if direct:
            merged = False
            streams, status, timed_out = run_direct(direct, work, env, timeout, salt)
        else:
            script, merged = case_script(case, salt, self.args.prelude)
            path = os.path.join(top, "case.sh")
            with open(path, "wb") as f:
                f.write(script)
            streams, status, timed_out = run_session(path, work, env, self.args.shell, merged,
                                                     timeout, salt)
        done = len(streams.status) - 1  # the commands that ran to their mark
        for n, step in enumerate(case.steps, 1):
            what, diffs = [], []
            if n > done + 1:
                where = f"in the command of line {case.steps[done].line}" if done >= 0 else \
                    "in the files it sources"
                what.append(f"timed out after {timeout} s {where}" if timed_out else
                            f"not run: the shell ended (status {status}) {where}")
                result.unfixable = True
            elif n == done + 1 and streams.cut and streams.cut[0] == n:
                what.append(f"{streams.cut[1]} cut at {OUTPUT_CAP} bytes")
                result.unfixable = True
            elif n == done + 1 and timed_out:
                what.append(f"timed out after {timeout} s")
                result.unfixable = True
            else:
                got_status = streams.status[n] if n <= done else status
                # What the shell prints as it ends (an EXIT trap) is the last command's.
                last = n == len(case.steps)
                out = b"".join(streams.out[n:None if last else n + 1])
                err = b"".join(streams.err[n:None if last else n + 1])
                label = "output" if step.merge_stderr else "standard output"
                if not matches(step.stdout, out):
                    what.append(f"{label} differs")
                    diffs.append(f"  {label} (- wanted, + got):")
                    diffs += show_diff(step.stdout, out)
                if not step.merge_stderr and not step.ignore_stderr and \
                        not matches(step.stderr, err):
                    what.append("standard error differs")
                    diffs.append("  standard error (- wanted, + got):")
                    diffs += show_diff(step.stderr, err)
                if step.status is not None and got_status != step.status:
                    what.append(f"exit status {got_status}, not {step.status}")
                if what:
                    result.updates.append((n - 1, out, err, got_status))
            if what:
                result.message = result.message or ", ".join(what)
                report.append(f"{shown(case.path)}:{step.line}: {shown(case.name)}: "
                              f"{', '.join(what)}")
                if scenarios:
                    report += scenarios
                    scenarios = []
                report += step.shown_command() + diffs
            if n > done and (n > done + 1 or streams.cut or timed_out):
                break
        first = bytes(streams.out[0]) + bytes(streams.err[0])
        if not report and first and not merged:
            report.append(f"{shown(case.path)}:{case.line}: {shown(case.name)}: the files it "
                          "sources print before the first command")
            report += ["    " + render(ln) for ln in out_lines(first)]
            result.unfixable = True


def remove_tree(path):
    """Removes a case's directory, whatever modes its commands left on it."""
    def writable(func, p, _):
        try:
            os.chmod(os.path.dirname(p), stat.S_IRWXU)
            if os.path.isdir(p) and not os.path.islink(p):
                os.chmod(p, stat.S_IRWXU)
            func(p)
        except OSError:
            pass
    shutil.rmtree(path, onerror=writable)


# --- the cases of a file rewritten with the output they gave (--update) ---

def rewrite_step(case, step, out, err, status):
    """The new lines of STEP's expectation block, with the kinds that
    differ written anew where they were, the others as they were:
    [(kind, text)], in place of the block's lines."""
    last = step is case.steps[-1]
    new_out = None if matches(step.stdout, out) else updated_lines(step.stdout, out, last)
    new_err = None
    if not step.merge_stderr and not step.ignore_stderr and not matches(step.stderr, err):
        new_err = updated_lines(step.stderr, err, False, "!")
    new_status = None
    if step.status is not None and status != step.status:
        new_status = [] if status == 0 else [f"? {status}"]
    return new_out, new_err, new_status


def apply_updates(path, edits):
    """Rewrites the case file PATH: EDITS are (step, (new out, new err, new
    status)). The new copy replaces the file whole, with its mode."""
    target = os.path.realpath(path)
    with open(target, "rb") as f:
        raw = f.read().split(b"\n")
    ends = [b"\r\n" if ln.endswith(b"\r") else b"\n" for ln in raw]
    lines = [ln[:-1] if ln.endswith(b"\r") else ln for ln in raw]
    last_missing = raw[-1] == b""
    for step, (new_out, new_err, new_status) in sorted(edits, key=lambda e: -e[0].line):
        block = step.block
        anchor = block[0][0] if block else step.line + step.command.count("\n") + 1
        first_end = block[-1][0] + 1 if block else anchor
        kinds = [k for _, k in block]
        texts = {k: [lines[n - 1].decode("utf-8", "surrogateescape") for n, kk in block if kk == k]
                 for k in ("out", "err", "errall", "status")}
        out = texts["out"] if new_out is None else new_out
        err = texts["err"] if new_err is None else new_err
        status = texts["status"] if new_status is None else new_status
        # Standard error first only where the block had it so.
        first = [k for k in kinds if k != "status"][:1]
        if first and first[0] != "out" and "out" in kinds:
            body = texts["errall"] + err + out + status
        else:
            body = out + texts["errall"] + err + status
        eol = ends[step.line - 1]
        lines[anchor - 1:first_end - 1] = [t.encode("utf-8", "surrogateescape") for t in body]
        ends[anchor - 1:first_end - 1] = [eol] * len(body)
    if last_missing:
        lines.pop()
        ends.pop()
    else:
        ends[-1] = b""
    data = b"".join(ln + e for ln, e in zip(lines, ends))
    mode = stat.S_IMODE(os.stat(target).st_mode)
    if not os.access(target, os.W_OK):
        raise OSError(errno.EACCES, os.strerror(errno.EACCES))
    fd, new = tempfile.mkstemp(dir=os.path.dirname(target), prefix=".bladesim-test-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(new, mode)
        os.replace(new, target)
    except BaseException:
        os.unlink(new)
        raise


# --- reports ---

class Output:
    """Standard output, written through and checked: a failed write ends
    the run with one line (WriteError). A reader that went away (a pipe to
    head) ends only the report: the run goes on to its JUnit report, its
    updates and its status, as with the report sent to /dev/null."""

    gone = False

    def write(self, text):
        data = text.encode("utf-8", "surrogateescape")
        try:
            while data and not self.gone:
                data = data[os.write(1, data):]
        except BrokenPipeError:
            self.gone = True
        except OSError as e:
            raise WriteError(e.strerror) from None


OUT = Output()


def tap_text(text):
    return text.replace("\\", "\\\\").replace("#", "\\#")


def junit(path, cases, results, total_time):
    """A JUnit report as Jenkins and GitLab read it: a testsuite a file."""
    files = {}
    for case, result in zip(cases, results):
        files.setdefault(case.path, []).append((case, result))
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    failed = sum(1 for r in results if r.report)
    lines.append(f'<testsuites name="bladesim test" tests="{len(results)}" '
                 f'failures="{failed}" errors="0" time="{total_time:.3f}">')
    for file, entries in files.items():
        f_failed = sum(1 for _, r in entries if r.report)
        f_time = sum(r.time for _, r in entries)
        lines.append(f'  <testsuite name={xml_attr(file)} tests="{len(entries)}" '
                     f'failures="{f_failed}" errors="0" skipped="0" time="{f_time:.3f}">')
        for case, r in entries:
            head = (f'    <testcase name={xml_attr(case.name)} classname={xml_attr(file)} '
                    f'file={xml_attr(file)} line="{case.line}" time="{r.time:.3f}"')
            if not r.report:
                lines.append(head + "/>")
                continue
            message = r.message or r.report[0]
            lines.append(head + ">")
            lines.append(f"      <failure message={xml_attr(message)}>"
                         f"{xml_escape(xml_safe(chr(10).join(r.report)))}</failure>")
            lines.append("    </testcase>")
        lines.append("  </testsuite>")
    lines.append("</testsuites>")
    data = ("\n".join(lines) + "\n").encode("utf-8", "replace")
    with open(path, "wb") as f:
        f.write(data)


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def xml_safe(text):
    return shown(text).encode("utf-8", "replace").decode("utf-8")


def xml_attr(text):
    return '"' + xml_escape(xml_safe(text)).replace('"', "&quot;") + '"'


# --- running the cases: here (-j 1) or on workers ---

# pickle is imported by the runs that use workers only: its import is a
# share of a run's start, as the XML and random modules of the standard
# library were before being done without (docs/startup.md, "The transcript
# runner").
def send(f, obj):
    import pickle
    data = pickle.dumps(obj)
    f.write(struct.pack(">Q", len(data)) + data)
    f.flush()


def receive(f):
    head = f.read(8)
    if len(head) < 8:
        return None
    (n,) = struct.unpack(">Q", head)
    import pickle
    return pickle.loads(f.read(n))


def serve(args, shared, cases, inp, out):
    """A worker: case numbers on INP, each answered with its Result on OUT;
    ends at the end of INP or a signal. Its status."""
    global SUBREAPER
    SUBREAPER = None  # the parent's is not inherited
    runner = None
    try:
        runner = Runner(args, shared)
        while True:
            index = receive(inp)
            if index is None:
                return 0
            send(out, runner.run(cases[index], index))
    except Interrupted as e:
        return 128 + e.signum
    except OSError:  # the run ended without it
        return 2
    finally:
        if runner:
            runner.close(remove_base=False)


class Worker:
    """A copy of this process (fork) that runs cases: its STDIN takes case
    numbers, its STDOUT gives Results. Forked before any thread is started,
    as a worker started as a new program takes longer to begin
    (docs/startup.md, "The transcript runner")."""

    def __init__(self, args, shared, cases, others):
        to_child, from_child = os.pipe(), os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            status = 2
            try:
                os.close(to_child[1])
                os.close(from_child[0])
                for w in others:
                    w.stdin.close()
                    w.stdout.close()
                status = serve(args, shared, cases, os.fdopen(to_child[0], "rb"),
                               os.fdopen(from_child[1], "wb"))
            finally:
                os._exit(status)
        os.close(to_child[0])
        os.close(from_child[1])
        self.stdin = os.fdopen(to_child[1], "wb")
        self.stdout = os.fdopen(from_child[0], "rb")

    def send_signal(self, signum):
        signal_quietly(os.kill, self.pid, signum)

    def wait(self):
        return os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])


class Pool:
    """N workers, each running one case at a time; results come back in
    any order, as (index, Result)."""

    def __init__(self, runner, args, cases, n):
        self.procs = []
        for k in range(n):
            self.procs.append(Worker(args, runner.shared(f"w{k}-"), cases, self.procs))

    def results(self, count):
        """The Results of cases 0 to COUNT - 1, as they come. Each worker
        holds two cases, so that it never waits for the next one."""
        todo = list(range(count))
        todo.reverse()
        busy = {}
        bufs = {}
        with selectors.DefaultSelector() as sel:
            for p in self.procs:
                fd = p.stdout.fileno()
                os.set_blocking(fd, False)
                sel.register(fd, selectors.EVENT_READ, p)
                bufs[fd] = bytearray()
                busy[fd] = 0
            for _ in range(2):
                for p in self.procs:
                    if todo:
                        busy[p.stdout.fileno()] += 1
                        send(p.stdin, todo.pop())
            busy = {fd: n for fd, n in busy.items() if n}
            while busy:
                for key, _ in sel.select():
                    chunk = os.read(key.fd, 1 << 20)
                    if not chunk:
                        raise OSError(f"a worker ended (status {key.data.wait()})")
                    buf = bufs[key.fd]
                    buf += chunk
                    while len(buf) >= 8:
                        (n,) = struct.unpack(">Q", buf[:8])
                        if len(buf) < 8 + n:
                            break
                        import pickle
                        result = pickle.loads(bytes(buf[8:8 + n]))
                        del buf[:8 + n]
                        busy[key.fd] -= 1
                        if todo:
                            busy[key.fd] += 1
                            send(key.data.stdin, todo.pop())
                        if not busy[key.fd]:
                            del busy[key.fd]
                        yield result

    def close(self, signum=None):
        for p in self.procs:
            try:
                if signum:
                    p.send_signal(signal.SIGTERM)
                p.stdin.close()
            except OSError:
                pass
        for p in self.procs:
            p.wait()
            p.stdout.close()


ENDING = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT)


def take_signals():
    """The signals that end the run raise Interrupted, once: the ending
    (which ends the cases' processes) is not interrupted by a second one."""
    def handler(signum, _):
        for s in ENDING:
            signal.signal(s, signal.SIG_IGN)
        raise Interrupted(signum)
    for s in ENDING:
        signal.signal(s, handler)


# --- the options and the choice of cases ---

class Parser(argparse.ArgumentParser):
    def error(self, message):
        m = re.match(r"unrecognized arguments: (\S+)", message)
        if m:
            options = [o for a in self._actions for o in a.option_strings
                       if a.help != argparse.SUPPRESS]
            message += suggest(m.group(1).split("=")[0], options)
        super().error(message)


def parse_args():
    ap = Parser(prog=PROG, description="Runs transcript case files against fresh simulated "
                "blades.")
    ap.add_argument("--bindir", required=True, help=argparse.SUPPRESS)
    ap.add_argument("--shell", default="/bin/sh",
                    help="the shell that runs each case's command lines (default: /bin/sh)")
    ap.add_argument("--prelude", metavar="FILE",
                    help="a file every case's shell reads first, as a source line does")
    ap.add_argument("--wrapper", metavar="COMMAND",
                    default=os.environ.get("BLADESIM_TEST_WRAPPER", ""),
                    help="an emulator that starts the commands and bladesim (cross builds)")
    ap.add_argument("--standins", metavar="DIR",
                    help="the simulator's stand-in programs (default: $KORVA_SIM_LIBEXEC, "
                    "else the installation's)")
    ap.add_argument("--markdown", action="store_true",
                    help="the files are documents: their indented examples are the cases")
    ap.add_argument("--filter", metavar="REGEX",
                    help="run only the cases whose \"FILE: NAME\" REGEX finds, in any case")
    ap.add_argument("--list", action="store_true", help="print the cases that would run")
    ap.add_argument("--timeout", metavar="SECONDS", type=int, default=120,
                    help="the time one case may take (default: 120)")
    ap.add_argument("-j", "--jobs", metavar="N", type=int,
                    help="run N cases at a time (default: the processors this may use)")
    ap.add_argument("--shard", metavar="K/N", help="run the K-th of N parts of the cases")
    ap.add_argument("-u", "--update", action="store_true",
                    help="rewrite what differs in the case files with what was got")
    ap.add_argument("--junit", metavar="FILE", help="write a JUnit XML report to FILE")
    ap.add_argument("--tap", action="store_true", help="report in TAP version 13")
    ap.add_argument("--keep-failed", metavar="DIR",
                    help="keep each failed case's blade and directory under DIR")
    ap.add_argument("-v", "--verbose", action="store_true", help="name the cases that pass too")
    ap.add_argument("files", nargs="*", metavar="FILE",
                    help="case files, or FILE:LINE for the case holding that line "
                    "(standard input when none is given)")
    args = ap.parse_args()
    if args.timeout < 1:
        ap.error("--timeout takes a number of seconds above 0")
    if args.jobs is None:
        args.jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 1
    elif args.jobs < 1:
        ap.error("--jobs takes a number above 0")
    shell = shutil.which(args.shell)
    if not shell:
        ap.error(f"no shell {args.shell}")
    args.shell = shell
    if args.prelude:
        if not os.access(args.prelude, os.R_OK):
            ap.error(f"cannot read the prelude {args.prelude}")
        args.prelude = os.path.abspath(args.prelude)
    if args.filter is not None:
        try:
            args.filter = re.compile(args.filter, re.I)
        except re.error as e:
            ap.error(f"--filter: a bad regular expression: {e}")
    args.shards = None
    if args.shard is not None:
        m = re.fullmatch(r"([0-9]+)/([0-9]+)", args.shard)
        if not m or not 1 <= int(m.group(1)) <= int(m.group(2)):
            ap.error("--shard takes K/N, 1 <= K <= N")
        args.shards = (int(m.group(1)) - 1, int(m.group(2)))
    elif os.environ.get("TEST_TOTAL_SHARDS"):  # Bazel's test sharding
        total, index = os.environ["TEST_TOTAL_SHARDS"], os.environ.get("TEST_SHARD_INDEX", "")
        if not (total.isdigit() and index.isdigit() and int(index) < int(total)):
            ap.error(f"TEST_SHARD_INDEX {index} of TEST_TOTAL_SHARDS {total}")
        args.shards = (int(index), int(total))
    if args.junit is None and os.environ.get("XML_OUTPUT_FILE"):
        args.junit = os.environ["XML_OUTPUT_FILE"]
    if args.keep_failed:
        args.keep_failed = os.path.abspath(args.keep_failed)
    args.files = args.files or ["-"]
    if args.update and (args.markdown or "-" in args.files):
        ap.error("--update rewrites case files: not standard input nor --markdown documents")
    return args


def choose(args):
    """The cases to run, in file and case order."""
    cases, errors, picks = [], [], []
    for arg in args.files:
        path, line = arg, None
        m = re.fullmatch(r"(.*):([0-9]+)", arg)
        if m and not os.path.exists(arg) and os.path.exists(m.group(1)):
            path, line = m.group(1), int(m.group(2))
        try:
            found = parse_markdown(path) if args.markdown else parse(path)
        except FileError as e:
            errors.append(str(e))
            continue
        if line is None:
            cases += found
            continue
        holding = [c for c in found if c.line <= line <= c.end]
        if holding:
            cases += holding
            continue
        # On a tie, the case after the line: the one a blank line above it leads to.
        near = min(reversed(found), key=lambda c: min(abs(c.line - line), abs(c.end - line)))
        picks.append(f"{PROG}: {shown(path)}:{line} is in no case; the nearest is "
                     f"{near.title()}")
    if errors or picks:
        raise FileError("\n".join(errors + picks))
    if args.filter is not None:
        cases = [c for c in cases if args.filter.search(f"{c.path}: {c.name}")]
        if not cases:
            raise FileError(f"{PROG}: no case matches {shown(args.filter.pattern)}")
    if args.shards:
        k, n = args.shards
        cases = [c for i, c in enumerate(cases) if i % n == k]
    return cases


def main():
    for fd, flags in ((0, os.O_RDONLY), (1, os.O_WRONLY), (2, os.O_WRONLY)):
        try:
            os.fstat(fd)
        except OSError:  # closed: a placeholder, so that nothing else opens as it
            os.open(os.devnull, flags)
            if fd == 1:
                print(f"{PROG}: write error: standard output is closed", file=sys.stderr)
                return 2
            if fd == 0:
                sys.stdin = None
    try:
        os.getcwd()
    except OSError as e:
        print(f"{PROG}: cannot find the current directory: {e.strerror}", file=sys.stderr)
        return 2
    try:
        args = parse_args()
    except SystemExit as e:  # --help, or a usage error (status 2)
        try:
            sys.stdout.flush()
        except OSError as err:
            print(f"{PROG}: write error: {err.strerror}", file=sys.stderr)
            # What is left in the buffer goes nowhere at the exit's flush.
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            return 2
        return e.code
    if "-" in args.files and sys.stdin is None:
        print(f"{PROG}: standard input: cannot read: it is closed", file=sys.stderr)
        return 2
    try:
        cases = choose(args)
    except FileError as e:
        print(e, file=sys.stderr)
        return 2
    take_signals()
    try:
        if args.list:
            OUT.write("".join(c.title() + "\n" for c in cases))
            return 0
        return run_all(args, cases)
    except WriteError as e:
        print(f"{PROG}: write error: {e}", file=sys.stderr)
        return 2
    except Interrupted as e:
        return 128 + e.signum
    finally:
        if args.shards and os.environ.get("TEST_SHARD_STATUS_FILE"):
            with open(os.environ["TEST_SHARD_STATUS_FILE"], "ab"):
                pass


def run_all(args, cases):
    try:
        runner = Runner(args)
    except FileError as e:
        print(str(e).rstrip("\n"), file=sys.stderr)
        return 2
    pool = None
    signum = None
    try:
        workers = min(args.jobs, len(cases))
        if workers > 1:  # forked before the threads of this one start
            become_subreaper()
            pool = Pool(runner, args, cases, workers)
        runner.start()
        try:
            runner.check_scenarios(cases)
        except FileError as e:
            print(e, file=sys.stderr)
            return 2
        if args.keep_failed:
            try:
                os.makedirs(args.keep_failed, exist_ok=True)
            except OSError as e:
                print(f"{PROG}: cannot make {shown(args.keep_failed)}: {e.strerror}",
                      file=sys.stderr)
                return 2
        start = time.monotonic()
        if args.tap:
            OUT.write(f"TAP version 13\n1..{len(cases)}\n")
        results = [None] * len(cases)
        shown_upto = 0
        if pool:
            stream = pool.results(len(cases))
        else:
            stream = (runner.run(c, i) for i, c in enumerate(cases))
        for result in stream:
            results[result.index] = result
            while shown_upto < len(cases) and results[shown_upto] is not None:
                show(args, cases[shown_upto], results[shown_upto], shown_upto + 1)
                shown_upto += 1
        total = time.monotonic() - start
        failed = sum(1 for r in results if r.report)
        summary = f"{PROG}: {len(cases) - failed} passed, {failed} failed"
        status = 1 if failed else 0
        if args.update and failed:
            updated, status = update(args, cases, results)
            if status == 2:
                return 2
            summary += f", {updated} updated"
        OUT.write(("# " if args.tap else "") + summary + "\n")
        if args.junit:
            try:
                junit(args.junit, cases, results, total)
            except OSError as e:
                print(f"{PROG}: cannot write {shown(args.junit)}: {e.strerror}", file=sys.stderr)
                return 2
        return status
    except Interrupted as e:
        signum = e.signum
        raise
    except OSError as e:
        print(f"{PROG}: cannot run a case: {e.strerror or e}", file=sys.stderr)
        return 2
    finally:
        if pool:
            pool.close(signum)
        runner.close()
        if SUBREAPER:
            end_orphans(None)


def show(args, case, result, number):
    if args.tap:
        head = f"{'not ok' if result.report else 'ok'} {number} - {tap_text(case.title())}"
        OUT.write(head + "\n" + "".join(f"# {ln}\n" for ln in result.report))
    elif result.report:
        OUT.write("\n".join(result.report) + "\n")
    elif args.verbose:
        OUT.write(f"{case.title()}: ok\n")


def update(args, cases, results):
    """Rewrites the failed cases' files (--update): (commands rewritten, status)."""
    edits = {}
    status = 0
    for case, result in zip(cases, results):
        if not result.report:
            continue
        if result.unfixable:
            status = 1
        for index, out, err, got_status in result.updates:
            step = case.steps[index]
            entries = edits.setdefault(os.path.realpath(case.path), [])
            if any(e[1].line == step.line for e in entries):  # a file named twice
                continue
            entries.append((case, step, rewrite_step(case, step, out, err, got_status)))
    count = 0
    for entries in edits.values():
        path = entries[0][0].path
        try:
            apply_updates(path, [(step, new) for _, step, new in entries])
        except OSError as e:
            print(f"{PROG}: cannot update {shown(path)}: {e.strerror}", file=sys.stderr)
            return count, 2
        for case, step, _ in entries:
            OUT.write(("# " if args.tap else "") + f"{shown(path)}:{step.line}: updated\n")
            count += 1
    return count, status


if __name__ == "__main__":
    sys.exit(main())
