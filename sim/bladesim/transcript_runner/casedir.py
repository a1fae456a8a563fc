"""The cases' directories: a fresh blade made once and copied for each case,
each case's directory made ahead and removed behind on threads of their
own while the cases run (they mostly wait for their commands), and a failed
case's directory kept under --keep-failed. What the copy and the threads
spare is in docs/startup.md (the transcript runner)."""
import os
import queue
import re
import shutil
import stat
import tempfile
import threading

from transcript_runner.supervise import run_program
from transcript_runner.text import PROG, FileError, shown


def make_base():
    """The run's own temporary directory, under TMPDIR."""
    return tempfile.mkdtemp(prefix="bladesim-test-")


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


class CaseDirs:
    """Directories for cases under BASE, named TAG and a number, each with
    home/, work/ and sim/, a copy of the blade BLADE (its files FILES)."""

    def __init__(self, base, blade, files, tag=""):
        self.base, self.blade, self.files, self.tag = base, blade, files, tag
        self.threads = []
        self.count = 0

    def start(self):
        """Starts the threads that make and remove the directories."""
        self.removals = queue.SimpleQueue()
        self.ready = queue.Queue(maxsize=2)
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self.remove_dirs, daemon=True),
                        threading.Thread(target=self.make_dirs, daemon=True)]
        for t in self.threads:
            t.start()

    def take(self):
        """A fresh directory for a case (the OSError of making it raised)."""
        if not self.threads:
            self.start()
        top = self.ready.get()
        if isinstance(top, OSError):
            raise top
        return top

    def give_back(self, top):
        """The directory TOP is done with: it is removed behind."""
        self.removals.put(top)

    def remove_dirs(self):
        for top in iter(self.removals.get, None):
            remove_tree(top)

    def make_dirs(self):
        while not self.stopping.is_set():
            self.count += 1
            top = os.path.join(self.base, f"{self.tag}{self.count}")
            try:
                self.make_dir(top)
            except OSError as e:
                top = e  # handed to the case that takes it
            self.ready.put(top)

    def make_dir(self, top):
        os.mkdir(top)
        os.mkdir(os.path.join(top, "home"))
        os.mkdir(os.path.join(top, "work"))
        sim = os.path.join(top, "sim")
        # The simulator uses a state directory no one else may write,
        # whatever the umask (0002 would make this one group-writable).
        os.mkdir(sim, 0o700)
        for name in self.files:
            shutil.copyfile(os.path.join(self.blade, name), os.path.join(sim, name))

    def keep(self, case, top, under):
        """Moves a failed case's directory TOP under the directory UNDER: the
        report's line."""
        name = re.sub(r"[^A-Za-z0-9_.-]+", "_", os.path.basename(case.path)) + f"-{case.line}"
        dest = os.path.join(under, name)
        n = 1
        while os.path.lexists(dest):
            n += 1
            dest = os.path.join(under, f"{name}.{n}")
        try:
            shutil.move(top, dest)
        except OSError as e:
            self.give_back(top)
            return f"  not kept: {shown(dest)}: {e.strerror}"
        return (f"  kept in {shown(dest)}: the blade in sim/ (state, calls, errlog), "
                "the work directory in work/")

    def close(self, remove_base=True):
        """Stops the threads, removes what they made and, with REMOVE_BASE, BASE."""
        if self.threads:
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
