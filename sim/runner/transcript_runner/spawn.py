"""Starting the cases' programs: os.posix_spawn in a session of their own,
standard input from /dev/null and pipes for standard output and error, the
signals Python ignores set back to their defaults, and no descriptor of the
runner's but those. It costs a case less than subprocess does: no module
of its own to import, one /dev/null for the whole run, the environment
encoded in C (docs/startup.md, the runner against its floor)."""
import fcntl
import os
import signal
import sys

# What a started program's standard output or error is.
PIPE, DEVNULL, STDOUT = "pipe", "devnull", "stdout"

# Python ignores them; a program started by a shell has them at their defaults.
DEFAULTS = (signal.SIGPIPE, signal.SIGXFSZ)

# The run's /dev/null (opened at the first start).
NULL = None
# Whether this process is the runner's own (bladesim test), not a front end's.
OWNED = False


class Process:
    """A started program: its id, the reading ends of its pipes (descriptors,
    or None), and its status once waited for, as subprocess gives it (the
    negative number of the signal that ended it)."""

    def __init__(self, pid, stdout, stderr):
        self.pid, self.stdout, self.stderr = pid, stdout, stderr
        self.returncode = None

    def wait(self):
        if self.returncode is None:
            self.returncode = os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])
        return self.returncode

    def close(self):
        """Closes the reading ends of its pipes."""
        for fd in (self.stdout, self.stderr):
            if fd is not None:
                os.close(fd)
        self.stdout = self.stderr = None


def set_up():
    """/dev/null opened once a run, and every descriptor of this process
    that a program would inherit made one it does not, as subprocess would
    close them. Those Python opens are not inherited already: where the
    runner owns its process (OWNED), the ones it was given are all there
    are, and a look at the first start does; a front end's process may open
    more (dup2 makes inheritable ones), so there each start looks."""
    global NULL
    if NULL is None:
        NULL = os.open(os.devnull, os.O_RDWR | os.O_CLOEXEC)
    elif OWNED:
        return
    for name in os.listdir("/proc/self/fd"):
        fd = int(name)
        try:
            if fd > 2 and os.get_inheritable(fd):
                os.set_inheritable(fd, False)
        except OSError:  # the directory listdir read
            pass


def read_fd(fd):
    """What is left to read on the descriptor FD, to its end."""
    chunks = []
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def pipe():
    """A pipe whose ends are not standard descriptors, which the start's dup2
    would leave as they are (and close on exec)."""
    ends = []
    for fd in os.pipe():
        if fd <= 2:
            high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 3)
            os.close(fd)
            fd = high
        ends.append(fd)
    return ends


def spawn_in(cwd, program, argv, env, actions):
    """posix_spawn in the directory CWD: it has no way to change the
    program's directory, so this process changes its own around it, and
    goes back by a descriptor of its own (which works also where its path
    no longer does). In a process with other threads, which the change
    would disturb, subprocess starts the program: its id."""
    threading = sys.modules.get("threading")
    if threading and threading.active_count() > 1:
        return spawn_threaded(cwd, program, argv, env, actions)
    home = os.open(".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        os.chdir(cwd)
        try:
            return os.posix_spawn(program, argv, env, file_actions=actions, setsid=True,
                                  setsigdef=DEFAULTS)
        finally:
            os.fchdir(home)
    finally:
        os.close(home)


def spawn_threaded(cwd, program, argv, env, actions):
    """What spawn_in does, by subprocess: the program's descriptors as the
    ACTIONS give them."""
    import subprocess
    fds = {target: fd for _, fd, target in actions}
    proc = subprocess.Popen(argv, executable=program, cwd=cwd, env=env, stdin=fds[0],
                            stdout=fds[1], stderr=fds[1] if fds[2] == 1 else fds[2],
                            start_new_session=True)
    proc.returncode = 0  # waited for by its Process, not by subprocess
    return proc.pid


def start(program, argv, cwd, env, stdout=PIPE, stderr=PIPE, stdin=None):
    """Starts PROGRAM with the words ARGV in the directory CWD with the
    environment ENV, in a session of its own: its Process. Its standard
    input is the descriptor STDIN, else /dev/null. OSError when it
    cannot be started. posix_spawn encodes ENV in C, where subprocess
    encodes each name and value by a call of Python's."""
    set_up()
    ours, theirs = [], []
    try:
        actions = [(os.POSIX_SPAWN_DUP2, NULL if stdin is None else stdin, 0)]
        for target, how in ((1, stdout), (2, stderr)):
            if how == PIPE:
                r, w = pipe()
                ours.append(r)
                theirs.append(w)
                actions.append((os.POSIX_SPAWN_DUP2, w, target))
            else:
                ours.append(None)
                actions.append((os.POSIX_SPAWN_DUP2, 1 if how == STDOUT else NULL, target))
        pid = spawn_in(cwd, program, argv, env, actions)
    except BaseException:
        for fd in ours + theirs:
            if fd is not None:
                os.close(fd)
        raise
    for fd in theirs:
        os.close(fd)
    return Process(pid, ours[0], ours[1])
