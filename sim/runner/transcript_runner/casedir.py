"""The cases' directories: a fresh blade made once and copied for each case,
each case's directory made ahead and removed behind while the cases'
commands run, and a failed case's directory kept under --keep-failed. What
the copy and the overlap spare is in docs/startup.md (the transcript
runner)."""
import os
import re
import shutil
import stat

from transcript_runner.supervise import run_program
from transcript_runner.text import PROG, FileError, shown


def make_base():
    """The run's own temporary directory, made as tempfile.mkdtemp makes it
    (mode 0700, a name of its own): under Bazel's TEST_TMPDIR when it is
    set, else under the first of TMPDIR, TEMP, TMP, /tmp, /var/tmp,
    /usr/tmp and the current directory where it can be made. Without the
    module tempfile, whose import is a tenth of the instructions of a
    one-case run. FileError names the place when none takes it."""
    where = os.environ.get("TEST_TMPDIR") or None
    places = [where] if where else [os.environ.get(name) for name in ("TMPDIR", "TEMP", "TMP")]
    if not where:
        places += ["/tmp", "/var/tmp", "/usr/tmp", os.curdir]
    reason, place = "no free name", None
    for place in filter(None, places):
        for _ in range(100):
            top = os.path.join(os.path.abspath(place), "bladesim-test-" + os.urandom(6).hex())
            try:
                os.mkdir(top, 0o700)
                return top
            except FileExistsError:
                continue
            except OSError as e:
                reason = e.strerror
                break
    place = f"TEST_TMPDIR {shown(where)}" if where else shown(os.path.abspath(place))
    raise FileError(f"{PROG}: cannot make a directory in {place}: {reason}")


def make_blade(base, bladesim, env, timeout):
    """Resets a blade in BASE/blade, the one every case's blade is a copy of:
    as fresh as a reset of its own, for the price of copying a few small
    files. (its directory, the names of its files)."""
    blade = os.path.join(base, "blade")
    env = dict(env, KORVA_SIM_DIR=blade)
    err, status, _ = run_program([bladesim, "reset"], base, env, timeout)
    if status != 0:
        raise FileError(f"{PROG}: bladesim reset failed: " +
                        shown(err.decode("utf-8", "replace").rstrip("\n")))
    return blade, [e.name for e in os.scandir(blade) if e.is_file()]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    """Writes DATA to the new file PATH as a copy would make it: three system
    calls where shutil.copyfile takes a dozen."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
    finally:
        os.close(fd)


# The name a case's own directory (its TESTTMP) has in what its commands
# print, and so in reports and in the lines that --update writes: the path
# changes from run to run, the name does not.
TESTTMP = b"$TESTTMP"


def testtmp_forms(top):
    """The ways a command may print the case's directory TOP: as made, and
    with its symbolic links resolved (pwd -P); the longer first, so that one
    that holds the other is found whole."""
    return sorted({os.fsencode(os.path.abspath(top)), os.fsencode(os.path.realpath(top))},
                  key=len, reverse=True)


def testtmp_pattern(forms):
    # Not a prefix of another case's directory (the 1 of 12).
    return re.compile(b"(?:" + b"|".join(re.escape(f) for f in forms) + rb")(?![0-9])")


def show_testtmp(streams, top):
    """Writes the case's directory TOP as $TESTTMP in what its commands
    printed (STREAMS, each piece of output and standard error)."""
    forms = testtmp_forms(top)
    pattern = None
    for pieces in (streams.out, streams.err):
        for i, piece in enumerate(pieces):
            if any(f in piece for f in forms):
                pattern = pattern or testtmp_pattern(forms)
                pieces[i] = bytearray(pattern.sub(TESTTMP, piece))


def testtmp_text(text, top):
    """TEXT, a line of a message, with the case's directory TOP as $TESTTMP."""
    data = text.encode("utf-8", "surrogateescape")
    forms = testtmp_forms(top)
    if not any(f in data for f in forms):
        return text
    return testtmp_pattern(forms).sub(TESTTMP, data).decode("utf-8", "surrogateescape")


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


def special_kind(mode):
    """What a file of MODE that is not a regular file, directory or symbolic
    link is, as the report names it."""
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "a device" if stat.S_ISCHR(mode) or stat.S_ISBLK(mode) else "a special file"


def entries(path, rel, left):
    """The entries of the directory PATH in name order, or [] with the reason
    added to LEFT (REL is its path as a report shows it)."""
    try:
        return sorted(os.scandir(path), key=lambda e: e.name)
    except OSError as e:
        left.append(f"{shown(rel or '.')}: {e.strerror}")
        return []


def strip_special(top, rel="", left=None):
    """Removes the FIFOs, sockets and devices under TOP, which no one reads
    once the case's processes are gone and on which a reader of the kept
    tree (an archiver, grep -r) would block: each as the report names it."""
    left = [] if left is None else left
    for e in entries(top, rel, left):
        r = os.path.join(rel, e.name)
        try:
            mode = os.lstat(e.path).st_mode
            if stat.S_ISDIR(mode):
                strip_special(e.path, r, left)
            elif not (stat.S_ISREG(mode) or stat.S_ISLNK(mode)):
                os.unlink(e.path)
                left.append(f"{shown(r)} ({special_kind(mode)})")
        except OSError as err:
            left.append(f"{shown(r)}: {err.strerror}")
    return left


def make_keep_dir(path):
    """Makes the --keep-failed directory PATH if it is not there: "" when it
    is one, else why not (an existing file that is no directory is said so)."""
    try:
        os.makedirs(path, exist_ok=True)
    except FileExistsError:
        return "not a directory"
    except OSError as e:
        return e.strerror
    return ""


def kept_name(case, nth=1):
    """The name under --keep-failed of CASE, the NTH case of a run to have
    its file name and line: FILE-LINE, then FILE-LINE.2 and on."""
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", os.path.basename(case.path)) + f"-{case.line}"
    return name if nth == 1 else f"{name}.{nth}"


def take_name(under, name):
    """The directory UNDER/NAME, made here, or when it is there already the
    first of NAME.2, NAME.3 and on that is not: taken by mkdir, which of two
    processes at once gives it to one only."""
    stem, _, nth = name.rpartition(".")
    n = int(nth) if stem and nth.isdigit() else 1
    stem = stem if n > 1 else name
    while True:
        dest = os.path.join(under, stem if n == 1 else f"{stem}.{n}")
        try:
            os.mkdir(dest, 0o700)
            return dest
        except FileExistsError:
            n += 1


def copy_tree(src, dest, made=False):
    """Copies the directory SRC as DEST (MADE: an empty directory already):
    its regular files, directories and symbolic links, the special files left
    out. What was left out, each as the report names it (OSError when DEST
    cannot be made)."""
    if not made:
        os.mkdir(dest, 0o700)
    left = []
    copy_entries(src, dest, "", left)
    shutil.copystat(src, dest)
    return left


def copy_entries(src, dest, rel, left):
    """Copies the entries of the directory SRC into DEST, adding to LEFT what
    it leaves out (REL is SRC's path as a report shows it)."""
    for e in entries(src, rel, left):
        s, d, r = e.path, os.path.join(dest, e.name), os.path.join(rel, e.name)
        try:
            mode = os.lstat(s).st_mode
            if stat.S_ISLNK(mode):
                os.symlink(os.readlink(s), d)
            elif stat.S_ISDIR(mode):
                os.mkdir(d, 0o700)
                copy_entries(s, d, r, left)
                shutil.copystat(s, d)
            elif stat.S_ISREG(mode):
                shutil.copy2(s, d)
            else:
                left.append(f"{shown(r)} ({special_kind(mode)})")
        except OSError as err:
            left.append(f"{shown(r)}: {err.strerror}")


class CaseDirs:
    """Directories for cases under BASE, named TAG and a number, each with
    home/, work/ and sim/, a copy of the blade BLADE (its files FILES).
    One directory is made ahead and those done with are removed behind,
    in tidy, which the runner calls while a case's command runs: the work
    of the directories overlaps the commands' without a thread of its own
    (threads hand the interpreter's lock back and forth at every system
    call, which costs the run more than they save)."""

    def __init__(self, base, blade, files, tag=""):
        self.base, self.blade, self.files, self.tag = base, blade, files, tag
        self.count = 0
        self.contents = None  # the blade's files, read at the first copy
        self.ahead = None  # a directory made ahead, or the OSError of making it
        self.done = []

    def start(self):
        """Makes the first case's directory ahead."""
        self.tidy()

    def take(self):
        """A fresh directory for a case (the OSError of making it raised)."""
        top, self.ahead = self.ahead, None
        if top is None:
            top = self.next_dir()
        if isinstance(top, OSError):
            raise top
        return top

    def give_back(self, top):
        """The directory TOP is done with: it is removed behind."""
        self.done.append(top)

    def tidy(self):
        """Removes the directories done with and makes the next one ahead."""
        while self.done:
            remove_tree(self.done.pop())
        if self.ahead is None:
            self.ahead = self.next_dir()

    def next_dir(self):
        self.count += 1
        top = os.path.join(self.base, f"{self.tag}{self.count}")
        try:
            self.make_dir(top)
        except OSError as e:
            return e  # raised to the case that takes it
        return top

    def make_dir(self, top):
        os.mkdir(top)
        os.mkdir(os.path.join(top, "home"))
        os.mkdir(os.path.join(top, "work"))
        sim = os.path.join(top, "sim")
        # The simulator uses a state directory no one else may write,
        # whatever the umask (0002 would make this one group-writable).
        os.mkdir(sim, 0o700)
        if self.contents is None:
            self.contents = [(name, read_file(os.path.join(self.blade, name)))
                             for name in self.files]
        for name, data in self.contents:
            write_file(os.path.join(sim, name), data)

    def keep(self, case, top, under):
        """Moves a failed case's directory TOP under the directory UNDER,
        or copies what it can of it when it cannot be moved (another file
        system): the report's lines."""
        try:
            dest = take_name(under, case.kept_name or kept_name(case))
        except OSError as e:
            self.give_back(top)
            return [f"  not kept: {shown(e.filename or under)}: {e.strerror or e}"]
        try:
            os.rename(top, dest)  # over the empty directory taken
        except OSError:
            try:
                left = copy_tree(top, dest, made=True)
            except OSError as e:
                self.give_back(top)
                return [f"  not kept: {shown(dest)}: {e.strerror or e}"]
            self.give_back(top)
        else:
            left = strip_special(dest)
        lines = [f"  kept in {shown(dest)}: the blade in sim/ (state, calls, errlog), "
                 "the work directory in work/"]
        if left:
            more = f" and {len(left) - 5} more" if len(left) > 5 else ""
            lines.append("  not kept: " + ", ".join(left[:5]) + more)
        return lines

    def close(self, remove_base=True):
        """Removes what was made ahead and left behind and, with REMOVE_BASE, BASE."""
        if isinstance(self.ahead, str):
            self.done.append(self.ahead)
        self.ahead = None
        while self.done:
            remove_tree(self.done.pop())
        if remove_base:
            remove_tree(self.base)
