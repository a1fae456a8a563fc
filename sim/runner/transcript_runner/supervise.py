"""The processes of the cases: started in a group of their own, read to
their end or their timeout, and nothing of them left behind; and the
signals that end the run."""
import os
import select
import signal
import time

from transcript_runner import spawn
from transcript_runner.text import PROG, Interrupted

# Between SIGTERM and SIGKILL for what a case leaves running or a timeout ends.
GRACE = 2.0
# Whether this process is the subreaper of its commands' orphans (None: not asked yet).
SUBREAPER = None
# The children this process keeps for itself (the pool's workers): never the
# orphans of a command, so never ended or reaped as one.
KEPT = set()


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


def children():
    """The ids of this process's children but those it keeps: those of its
    main thread, which starts the commands and is the one orphans are handed
    to."""
    return all_children() - KEPT


def all_children():
    me = os.getpid()
    try:
        fd = os.open(f"/proc/self/task/{me}/children", os.O_RDONLY | os.O_CLOEXEC)
    except FileNotFoundError:  # a kernel without these lists: every process's parent
        fd = None
    if fd is not None:
        try:
            return {int(w) for w in spawn.read_fd(fd).split()}
        finally:
            os.close(fd)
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
        exited = terminate(shell, exited)
        left = None
    signal_quietly(os.killpg, shell, signal.SIGKILL)
    if SUBREAPER and left != set():
        if not exited:
            os.waitid(os.P_PID, shell, os.WEXITED | os.WNOWAIT)
        end_orphans(shell)


def terminate(shell, exited):
    """Waits up to GRACE seconds for the shell SHELL, sent SIGTERM, to end
    and, as the subreaper, for the orphans it leaves, each sent SIGTERM in
    its turn. Whether the shell has ended."""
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
    return exited


def run_program(args, cwd, env, timeout):
    """Runs a program of the simulator to its end, nothing of it left behind:
    (standard error, status, timed out)."""
    try:
        proc = spawn.start(args[0], args, cwd, env, stdout=spawn.DEVNULL)
    except OSError as e:
        return f"{PROG}: cannot start {args[0]}: {e.strerror}\n".encode(), 127, False
    err = Errors()
    reader = Reader(proc, err)
    try:
        deadline = time.monotonic() + timeout
        while reader.pipes_open() or not reader.exited:
            left = deadline - time.monotonic()
            if left <= 0:
                end_all_of(proc.pid, False, False)
                while reader.pipes_open():
                    reader.read(None)
                return bytes(err.data), proc.wait(), True
            reader.read(left if reader.pidfd is not None else min(left, 0.005))
            if reader.pidfd is None and not reader.pipes_open():
                break
        return bytes(err.data), proc.wait(), False
    except BaseException:
        end_all_of(proc.pid, False, False)
        proc.wait()
        raise
    finally:
        reader.close()
        proc.close()


class Errors:
    """What run_program keeps of a program: its standard error, all of it."""

    def __init__(self):
        self.data = bytearray()

    def feed(self, _, chunk):
        self.data += chunk
        return True


class Reader:
    """The pipes of a started process, and its end, watched together; what
    the pipes give goes to STREAMS (feed), until it says it is full."""

    def __init__(self, proc, streams):
        self.streams, self.pid = streams, proc.pid
        self.which = {fd: n for n, fd in ((1, proc.stdout), (2, proc.stderr)) if fd is not None}
        try:
            self.pidfd = os.pidfd_open(proc.pid)
        except (AttributeError, OSError):
            self.pidfd = None  # then its end is polled for
        self.exited = self.full = False
        self.poll = select.poll()
        self.open = set(self.which)
        for fd in self.which:
            self.poll.register(fd, select.POLLIN)
        if self.pidfd is not None:
            self.poll.register(self.pidfd, select.POLLIN)

    def read(self, wait):
        """Takes what is there within WAIT seconds (None: until something is)."""
        for fd, _ in self.poll.poll(None if wait is None else max(wait, 0) * 1000):
            if fd == self.pidfd:
                self.exited = True
                self.poll.unregister(fd)
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                self.poll.unregister(fd)
                self.open.discard(fd)
            elif not self.full and not self.streams.feed(self.which[fd], chunk):
                self.full = True

    def until_exit(self, deadline):
        """Reads until the process has ended (the shell of a case need not
        wait for what it started) or the streams are full: True when the
        DEADLINE (time.monotonic()) came first."""
        while not self.exited and not self.full:
            left = deadline - time.monotonic()
            if left <= 0:
                return True
            self.read(left if self.pidfd is not None else min(left, 0.005))
            if self.pidfd is None:
                self.exited = shell_ended(self.pid)
        return False

    def pipes_open(self):
        return bool(self.open)

    def close(self):
        if self.pidfd is not None:
            os.close(self.pidfd)
            self.pidfd = None


def collect(proc, streams, timeout, meanwhile=None):
    """Reads the process PROC into STREAMS until it ends, its output is past
    the cap or TIMEOUT seconds have passed; then ends all it left running.
    MEANWHILE, when given, is called first, while PROC starts: the runner's
    own work that overlaps the command's. (STREAMS, its status, timed out)."""
    reader = Reader(proc, streams)
    if meanwhile:
        meanwhile()
    timed_out = False
    try:
        timed_out = reader.until_exit(time.monotonic() + timeout)
        # The shell is not reaped yet, so its id still names the group: end
        # whatever the case left running, in the group and out of it, then
        # take the rest of the output.
        end_all_of(proc.pid, reader.exited, True)
        stop = time.monotonic() + 1
        while reader.pipes_open() and time.monotonic() < stop:
            reader.read(max(stop - time.monotonic(), 0))
    finally:
        reader.close()
    status = proc.wait()
    proc.close()
    if status < 0:  # the shell itself was ended by a signal
        status = 128 - status
    streams.finish()
    return streams, status, timed_out


def watch(proc, streams, timeout, meanwhile=None):
    """Collects the process PROC, started in a session of its own (collect);
    an interruption ends all of it before it goes on."""
    try:
        return collect(proc, streams, timeout, meanwhile)
    except BaseException:  # interrupted: nothing of the case outlives the run
        end_all_of(proc.pid, False, True)
        proc.wait()
        proc.close()
        raise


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
