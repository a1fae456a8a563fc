#!/usr/bin/env python3
"""bladesim test: runs transcript case files against fresh simulated blades.

bladesim starts this script, installed with the simulator's stand-ins, as

    python3 bladesim-test --bindir DIR [OPTION...] [FILE...]

where DIR is the directory bladesim itself runs from, the commands' directory.
The case-file format, the options and the environment of a case are described
in bladesim-test(1).
"""
import argparse
import difflib
import os
import queue
import re
import selectors
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

PROG = "bladesim test"
# Words that no shell expands or splits further, between blanks.
PLAIN_LINE = re.compile(r"[ \t]*[A-Za-z0-9_.,:+@%/=-]+([ \t]+[A-Za-z0-9_.,:+@%/=-]+)*[ \t]*")


class FileError(Exception):
    """A case file, or something it names, that cannot be read or parsed."""


class Step:
    def __init__(self, command, line):
        self.command, self.line = command, line
        self.stdout = []          # (bytes, newline) pieces
        self.stderr = []          # lines, bytes
        self.status = 0           # None: not checked
        self.status_line = None
        self.ignore_stderr = False
        self.merge_stderr = False


class Case:
    def __init__(self, path, name, line, directory):
        self.path, self.name, self.line, self.directory = path, name, line, directory
        self.scenarios = []       # (absolute path, line)
        self.steps = []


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
            raise FileError(f"{where}: unknown escape in an @ line: \\{e} "
                            "(known: \\t \\n \\\\ \\xHH, and \\c at the end)")
    return bytes(out), True


def read_lines(path):
    try:
        if path == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
    except OSError as e:
        raise FileError(f"{path}: cannot read: {e.strerror}") from None
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def parse(path):
    """The cases of a case file (see bladesim-test(1), CASE FILES)."""
    directory = os.getcwd() if path == "-" else os.path.dirname(os.path.abspath(path))
    lines = read_lines(path)
    # Split into cases first: blank lines at the end of a case separate it
    # from the next one and belong to no output.
    segments, current = [], None
    for number, raw in enumerate(lines, 1):
        if raw.startswith("=="):
            if not raw.startswith("== ") or not raw[3:].strip():
                raise FileError(f"{path}:{number}: a case begins with \"== NAME\"")
            current = (Case(path, raw[3:].strip(), number, directory), [])
            segments.append(current)
        elif current is None:
            if raw.strip() and not raw.startswith("#"):
                raise FileError(f"{path}:{number}: text before the first case "
                                "(a case begins with \"== NAME\")")
        else:
            current[1].append((number, raw))
    if not segments:
        raise FileError(f"{path}: no cases (a case begins with \"== NAME\")")
    cases = []
    for case, body in segments:
        while body and not body[-1][1].strip():
            body.pop()
        parse_case(case, body)
        cases.append(case)
    return cases


def parse_case(case, body):
    path = case.path
    step = None
    for number, raw in body:
        where = f"{path}:{number}"
        if raw.startswith("$ "):
            if "\0" in raw:  # no program can be given one
                raise FileError(f"{where}: a zero byte in a command line")
            step = Step(raw[2:], number)
            case.steps.append(step)
        elif step is None:
            words = raw.split(None, 1)
            if words[:1] == ["scenario"]:
                name = words[1].strip() if len(words) > 1 else ""
                if not name:
                    raise FileError(f"{where}: a scenario line is \"scenario FILE\"")
                full = os.path.join(case.directory, name)
                if not os.path.isfile(full) or not os.access(full, os.R_OK):
                    raise FileError(f"{where}: cannot read the scenario {name}")
                case.scenarios.append((full, number))
            elif raw.strip() and not raw.startswith("#"):
                raise FileError(f"{where}: text before the first command of a case "
                                "(a command line begins with \"$ \")")
        elif raw.startswith("? "):
            if step.status_line is not None:
                raise FileError(f"{where}: a second exit status for the command of line "
                                f"{step.line}")
            value = raw[2:].strip()
            if not re.fullmatch(r"[0-9]{1,3}", value) or int(value) > 255:
                raise FileError(f"{where}: an exit status is a number from 0 to 255: {value}")
            step.status, step.status_line = int(value), number
        elif raw == "!*":
            step.ignore_stderr = True
        elif raw.startswith("! ") or raw == "!":
            step.stderr.append(raw[2:].encode("utf-8", "surrogateescape"))
        elif step.status_line is not None:
            raise FileError(f"{where}: output after the exit status of the command of line "
                            f"{step.line}")
        elif raw.startswith("@"):
            step.stdout.append(unescape(raw[1:], where))
        else:
            step.stdout.append((raw.encode("utf-8", "surrogateescape"), True))
    if not case.steps:
        raise FileError(f"{path}:{case.line}: the case has no command (a command line "
                        "begins with \"$ \")")


def parse_markdown(path):
    """The examples of a document: indented blocks whose first line begins with "$ "."""
    directory = os.path.dirname(os.path.abspath(path))
    lines = read_lines(path)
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
                step.stdout.append((text.encode("utf-8", "surrogateescape"), True))
            i += 1
        out = case.steps[-1].stdout
        while out and out[-1][0] == b"":
            out.pop()
        cases.append(case)
    if not cases:
        raise FileError(f"{path}: no examples (indented blocks that begin with \"$ \")")
    return cases


def render(line):
    """One output line as a case file writes it: escaped with "@" when needed."""
    newline = line.endswith(b"\n")
    body = line[:-1] if newline else line
    try:
        text = body.decode("utf-8")
        plain = text.isprintable() or text == ""
    except UnicodeDecodeError:
        text, plain = None, False
    if plain and newline and not text.endswith((" ", "\t")) and \
            not re.match(r"(\$ |\? |! |!$|!\*$|@|==)", text):
        return text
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
    if text is not None and plain:  # printable UTF-8 stays readable
        out = [text.replace("\\", "\\\\").replace("\t", "\\t")]
    s = "".join(out)
    if s.endswith(" "):
        s = s[:-1] + "\\x20"
    return "@" + s + ("" if newline else "\\c")


def show_diff(want, got):
    want_lines = [render(l) for l in want.splitlines(True)]
    got_lines = [render(l) for l in got.splitlines(True)]
    out = []
    for group in difflib.SequenceMatcher(None, want_lines, got_lines).get_grouped_opcodes(2):
        if out:
            out.append("    ...")
        for tag, i1, i2, j1, j2 in group:
            if tag == "equal":
                out += ["      " + l for l in want_lines[i1:i2]]
                continue
            out += ["    - " + l for l in want_lines[i1:i2]]
            out += ["    + " + l for l in got_lines[j1:j2]]
    return out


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


# Set before the first command line run by the shell: the simulator's own
# programs, started directly, leave nothing behind. None: not tried yet.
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
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass


def end_all_of(shell, exited):
    """Ends the process group of the shell SHELL and, where this process is
    the subreaper, every orphan it left; the shell itself is not reaped. Its
    children are handed here only once it has ended, which EXITED says."""
    try:
        os.killpg(shell, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    if SUBREAPER:
        if not exited:
            os.waitid(os.P_PID, shell, os.WEXITED | os.WNOWAIT)
        end_orphans(shell)


def run_shell(args, cwd, env, merge, timeout, program=None):
    """Runs one command in a process group of its own, of which nothing
    survives it: (stdout, stderr, status, timed out)."""
    try:
        proc = subprocess.Popen(args, executable=program, cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT if merge else subprocess.PIPE,
                                start_new_session=True)
    except OSError as e:  # as a shell reports a program it cannot start
        text = f"{PROG}: cannot start {program or args[0]}: {e.strerror}\n".encode()
        return (text, b"", 127, False) if merge else (b"", text, 127, False)
    try:
        return collect(proc, merge, timeout)
    except BaseException:  # interrupted: nothing of the command outlives the run
        end_all_of(proc.pid, False)
        proc.wait()
        raise


def collect(proc, merge, timeout):
    """The output and status of a started command, once it has ended."""
    files = [proc.stdout] if merge else [proc.stdout, proc.stderr]
    data = {f.fileno(): bytearray() for f in files}
    deadline = time.monotonic() + timeout
    try:
        pidfd = os.pidfd_open(proc.pid)
    except (AttributeError, OSError):
        pidfd = None  # then its end is polled for
    flags = os.WEXITED | os.WNOWAIT | os.WNOHANG
    exited = timed_out = False
    with selectors.DefaultSelector() as sel:
        for fd in data:
            sel.register(fd, selectors.EVENT_READ)
        if pidfd is not None:
            sel.register(pidfd, selectors.EVENT_READ)

        def read(wait):
            nonlocal exited
            for key, _ in sel.select(wait):
                if key.fd == pidfd:
                    exited = True
                    sel.unregister(pidfd)
                    continue
                chunk = os.read(key.fd, 65536)
                if chunk:
                    data[key.fd] += chunk
                else:
                    sel.unregister(key.fd)

        # Until the shell ends, which it need not wait for what it started.
        while not exited:
            left = deadline - time.monotonic()
            if left <= 0:
                timed_out = True
                break
            read(left if pidfd is not None else min(left, 0.005))
            if pidfd is None:
                exited = os.waitid(os.P_PID, proc.pid, flags) is not None
        # The shell is not reaped yet, so its id still names the group: end
        # whatever the command left running, in the group and out of it, then
        # take the rest of the output.
        end_all_of(proc.pid, exited)
        while any(fd in data for fd in sel.get_map()) and time.monotonic() < deadline + 1:
            read(max(deadline + 1 - time.monotonic(), 0))
    if pidfd is not None:
        os.close(pidfd)
    status = proc.wait()
    out = bytes(data[proc.stdout.fileno()])
    err = b"" if merge else bytes(data[proc.stderr.fileno()])
    for f in files:
        f.close()
    if status < 0:  # the shell itself was ended by a signal
        status = 128 - status
    return out, err, status, timed_out


class Runner:
    def __init__(self, args):
        self.args = args
        self.bindir = os.path.abspath(args.bindir)
        self.libexec = os.path.abspath(args.standins or os.path.dirname(__file__))
        self.base = tempfile.mkdtemp(prefix="bladesim-test-")
        # Cases' directories are made ahead and removed behind, while the
        # cases run (they mostly wait for their commands).
        self.removals = queue.SimpleQueue()
        self.ready = queue.Queue(maxsize=2)
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self.remove_dirs, daemon=True),
                        threading.Thread(target=self.make_dirs, daemon=True)]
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
        # of its own, for the price of copying a few small files.
        self.blade = os.path.join(self.base, "blade")
        env["KORVA_SIM_DIR"] = self.blade
        _, err, status, _ = run_shell([self.bladesim, "reset"], self.base, env, False, args.timeout)
        del env["KORVA_SIM_DIR"]
        if status != 0:
            self.close()
            raise FileError(f"{PROG}: bladesim reset failed: " + err.decode("utf-8", "replace"))
        self.blade_files = [e.name for e in os.scandir(self.blade) if e.is_file()]
        for t in self.threads:
            t.start()
        self.prefix = ""
        if args.prelude:
            self.prefix = f". {shlex.quote(os.path.abspath(args.prelude))}\n"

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
            with open(script, "w") as f:
                f.write(f'#!{shell}\nexec {self.args.wrapper} -0 "$0" {shlex.quote(target)} "$@"\n')
            os.chmod(script, 0o755)
        return cmddir

    def remove_dirs(self):
        for top in iter(self.removals.get, None):
            remove_tree(top)

    def make_dirs(self):
        count = 0
        while not self.stopping.is_set():
            count += 1
            top = os.path.join(self.base, str(count))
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

    def close(self):
        self.stopping.set()
        self.removals.put(None)
        for t in self.threads:
            while t.is_alive():  # the maker may wait to hand over a directory
                try:
                    self.ready.get_nowait()
                except queue.Empty:
                    pass
                t.join(0.001)
        remove_tree(self.base)

    def case_env(self, case, top):
        env = dict(self.env)
        env.update({"KORVA_SIM_DIR": os.path.join(top, "sim"), "HOME": os.path.join(top, "home"),
                    "PWD": os.path.join(top, "work"), "TESTDIR": case.directory})
        return env

    def load(self, scenario, env, cwd):
        """Applies a scenario to the case's blade: (ok, message lines)."""
        _, err, status, timed_out = run_shell([self.bladesim, "load", scenario], cwd, env,
                                              False, self.args.timeout)
        if timed_out:
            return False, [f"bladesim load timed out after {self.args.timeout} s"]
        return status == 0, err.decode("utf-8", "replace").splitlines()

    def check_scenarios(self, cases):
        """Each scenario is loaded once into a blade of its own before anything runs."""
        seen = {}
        for case in cases:
            for scenario, line in case.scenarios:
                if scenario in seen:
                    continue
                # Loaded from here, so that its messages name it as the caller does.
                shown = os.path.relpath(scenario)
                if shown.startswith("../"):
                    shown = scenario
                top = self.new_dir()
                ok, lines = self.load(shown, self.case_env(case, top), os.getcwd())
                self.removals.put(top)
                seen[scenario] = True
                if not ok:
                    raise FileError("\n".join([f"{case.path}:{line}: the scenario is refused:"] +
                                              ["  " + l for l in lines]))

    def plain_command(self, line):
        """The words of a line that only starts one of the commands with plain
        words: the shell would find it first on PATH and start it with these
        words, so it is started directly, sooner. None for any other line."""
        if self.prefix or not PLAIN_LINE.fullmatch(line):
            return None
        words = line.split()
        return words if words[0] in self.commands else None

    def new_dir(self):
        """A case's directory: home/, work/ and sim/, a copy of the fresh blade."""
        top = self.ready.get()
        if isinstance(top, OSError):
            raise top
        return top

    def run(self, case):
        """The failure report of a case, or None when it passes."""
        top = self.new_dir()
        try:
            env = self.case_env(case, top)
            work = env["PWD"]
            for scenario, line in case.scenarios:
                ok, lines = self.load(scenario, env, work)
                if not ok:
                    return [f"{case.path}:{line}: {case.name}: the scenario is refused"] + \
                           ["    " + l for l in lines]
            last = 0
            for step in case.steps:
                words = self.plain_command(step.command)
                if words:
                    args, program = words, os.path.join(self.cmddir, words[0])
                else:
                    become_subreaper()
                    # $? starts as the previous command's status, as in one session.
                    script = (f"{self.prefix}__bladesim_status() {{ return {last}; }}; "
                              f"__bladesim_status\n{step.command}\n")
                    args = [self.args.shell, "-c", script.encode("utf-8", "surrogateescape")]
                    program = None
                out, err, status, timed_out = run_shell(args, work, env, step.merge_stderr,
                                                        self.args.timeout, program)
                last = status
                report = []
                if timed_out:
                    report.append(f"timed out after {self.args.timeout} s")
                want = b"".join(text + (b"\n" if nl else b"") for text, nl in step.stdout)
                if out != want:
                    report.append(("output" if step.merge_stderr else "standard output",
                                   show_diff(want, out)))
                want_err = b"".join(l + b"\n" for l in step.stderr)
                if not step.merge_stderr and not step.ignore_stderr and err != want_err:
                    report.append(("standard error", show_diff(want_err, err)))
                if not timed_out and step.status is not None and status != step.status:
                    report.append(f"exit status {status}, not {step.status}")
                if report:
                    what = [r if isinstance(r, str) else r[0] + " differs" for r in report]
                    lines = [f"{case.path}:{step.line}: {case.name}: {', '.join(what)}",
                             f"    $ {step.command}"]
                    for r in report:
                        if not isinstance(r, str):
                            lines.append(f"  {r[0]} (- wanted, + got):")
                            lines += r[1]
                    return lines
            return None
        finally:
            self.removals.put(top)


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


def main():
    ap = argparse.ArgumentParser(
        prog=PROG, description="Runs transcript case files against fresh simulated blades.")
    ap.add_argument("--bindir", required=True, help=argparse.SUPPRESS)
    ap.add_argument("--shell", default="/bin/sh",
                    help="the shell that runs each command line (default: /bin/sh)")
    ap.add_argument("--prelude", metavar="FILE",
                    help="a file the shell reads before each command line")
    ap.add_argument("--wrapper", metavar="COMMAND",
                    default=os.environ.get("BLADESIM_TEST_WRAPPER", ""),
                    help="an emulator that starts the commands and bladesim (cross builds)")
    ap.add_argument("--standins", metavar="DIR",
                    help="the simulator's stand-in programs (default: the installation's)")
    ap.add_argument("--markdown", action="store_true",
                    help="the files are documents: their indented examples are the cases")
    ap.add_argument("--filter", metavar="TEXT", default="",
                    help="run only the cases whose name contains TEXT")
    ap.add_argument("--timeout", metavar="SECONDS", type=int, default=120,
                    help="the time one command line may take (default: 120)")
    ap.add_argument("-v", "--verbose", action="store_true", help="name the cases that pass too")
    ap.add_argument("files", nargs="*", metavar="FILE",
                    help="case files (standard input when none is given)")
    args = ap.parse_args()
    if args.timeout < 1:
        ap.error("--timeout takes a number of seconds above 0")
    shell = shutil.which(args.shell)
    if not shell:
        ap.error(f"no shell {args.shell}")
    args.shell = shell
    if args.prelude and not os.access(args.prelude, os.R_OK):
        ap.error(f"cannot read the prelude {args.prelude}")
    files = args.files or ["-"]

    cases, errors = [], []
    for path in files:
        try:
            cases += parse_markdown(path) if args.markdown else parse(path)
        except FileError as e:
            errors.append(str(e))
    if errors:
        for e in errors:
            print(e, file=sys.stderr)
        return 2
    if args.filter:
        cases = [c for c in cases if args.filter in c.name]
        if not cases:
            print(f"{PROG}: no case's name contains {args.filter}", file=sys.stderr)
            return 2

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        return run_all(args, cases)
    except BrokenPipeError:  # the reader went away: stop quietly
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except KeyboardInterrupt:
        return 130


def run_all(args, cases):
    try:
        runner = Runner(args)
    except FileError as e:
        print(str(e).rstrip("\n"), file=sys.stderr)
        return 2
    try:
        try:
            runner.check_scenarios(cases)
        except FileError as e:
            print(e, file=sys.stderr)
            return 2
        passed = failed = 0
        for case in cases:
            try:
                report = runner.run(case)
            except OSError as e:
                print(f"{PROG}: cannot make the directory of a case: {e}", file=sys.stderr)
                return 2
            if report:
                failed += 1
                print("\n".join(report), flush=True)
            else:
                passed += 1
                if args.verbose:
                    print(f"{case.path}:{case.line}: {case.name}: ok", flush=True)
        print(f"{PROG}: {passed} passed, {failed} failed", flush=True)
        return 1 if failed else 0
    finally:
        runner.close()


if __name__ == "__main__":
    sys.exit(main())
