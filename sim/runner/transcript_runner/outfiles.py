"""Files named from outside (a report, a record, a status file, a case file
to rewrite), read and written as a shell does and never waited on without
bound.

A name that is a regular file, or none yet, is written whole: a new file
beside it renamed over it, so that a reader finds the old file or the new
one. Any other file (a device, a FIFO) is written into, as a shell's ">"
does, and never replaced or removed; a FIFO is opened without waiting and
refused when nobody reads it. A file is read only when it is a regular file,
and only up to a bound. Each failure is an OSError whose strerror says why,
for one line that names the file; only the new files made here are removed."""
import errno
import os
import stat

# The longest wait for a lock that another process holds, in seconds.
LOCK_WAIT = 5.0


def stat_or_none(path):
    """The status of what PATH names (links followed), None when nothing is there."""
    try:
        return os.stat(path)
    except FileNotFoundError:
        return None


def open_through(path, flags=os.O_WRONLY):
    """A descriptor that writes into PATH, an existing file that is not a
    regular file, as a shell's redirect writes: a FIFO that nobody reads is
    refused at once, and a FIFO that is read is then written with waits."""
    try:
        fd = os.open(path, flags | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as e:
        if e.errno == errno.ENXIO and stat.S_ISFIFO(os.stat(path).st_mode):
            raise OSError(e.errno, "a FIFO that nobody reads") from None
        raise
    os.set_blocking(fd, True)
    return fd


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def replace(path, data):
    """Writes DATA as the regular file PATH (or a new one), whole: a new
    file beside it, with an existing file's permissions (else those that
    the umask leaves of 0666), renamed over it."""
    target = os.path.realpath(path)  # a link stays a link, to the new file
    st = stat_or_none(target)
    fd, new = make_beside(target)
    try:
        try:
            write_all(fd, data)
            if st is not None:
                os.fchmod(fd, stat.S_IMODE(st.st_mode))
        finally:
            os.close(fd)
        os.rename(new, target)
    except BaseException:
        os.unlink(new)
        raise


def make_beside(target):
    """A new file in TARGET's directory, named after it: (descriptor, path)."""
    directory, name = os.path.split(target)
    while True:
        new = os.path.join(directory, f".{name}.{os.urandom(4).hex()}")
        try:
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
            return os.open(new, flags, 0o666), new
        except FileExistsError:
            continue


def write_file(path, data):
    """Writes DATA to PATH: a regular file whole, anything else through."""
    st = stat_or_none(path)
    if st is not None and not stat.S_ISREG(st.st_mode):
        fd = open_through(path)
        try:
            write_all(fd, data)
        finally:
            os.close(fd)
    else:
        replace(path, data)


def not_an_input(path, inputs, what):
    """OSError when PATH names the same file as one of INPUTS (paths, or
    PATH:LINE), WHAT they are, as sort -o refuses to write its own input."""
    st = stat_or_none(path)
    if st is None:
        return
    for given in inputs:
        other = stat_or_none(given.rsplit(":", 1)[0] if not os.path.exists(given) else given)
        if other is not None and (other.st_dev, other.st_ino) == (st.st_dev, st.st_ino):
            raise OSError(errno.EINVAL, f"it is {what}")


class Report:
    """A report the run writes at its end to PATH, checked at its start:
    a FIFO is opened then (refused when nobody reads it) and kept open to the
    end, so that its reader takes the one report; a regular file can be
    given a report to stand until the end (placeholder)."""

    def __init__(self, path):
        self.path, self.fd = path, None
        st = stat_or_none(path)
        self.through = st is not None and not stat.S_ISREG(st.st_mode)
        if self.through:
            self.fd = open_through(path)

    def placeholder(self, data):
        """Writes DATA where a later write replaces it (a regular file), else nothing."""
        if not self.through:
            replace(self.path, data)

    def write(self, data):
        """Writes the report DATA: a file that is not a regular file is
        written into (opened again after a first write), never replaced."""
        if not self.through:
            replace(self.path, data)
            return
        fd, self.fd = self.fd, None
        if fd is None:
            fd = open_through(self.path)
        try:
            write_all(fd, data)
        finally:
            os.close(fd)


def touch(path):
    """Makes PATH if it is not there (an empty regular file), as ">>" does,
    without waiting on a FIFO: the (device, inode) of the regular file that
    PATH is then, or None for another kind."""
    st = stat_or_none(path)
    if st is not None and not stat.S_ISREG(st.st_mode):
        os.close(open_through(path, os.O_WRONLY | os.O_APPEND))
        return None
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_NOCTTY | os.O_CLOEXEC
                 | os.O_NONBLOCK, 0o666)
    try:
        st = os.fstat(fd)
    finally:
        os.close(fd)
    return (st.st_dev, st.st_ino) if stat.S_ISREG(st.st_mode) else None


def remove_made(path, made):
    """Removes PATH when it is still the regular file MADE ((device, inode))."""
    try:
        st = os.lstat(path)
        if made and stat.S_ISREG(st.st_mode) and (st.st_dev, st.st_ino) == made:
            os.unlink(path)
    except OSError:
        pass


def read_bounded(path, bound):
    """The bytes of the regular file PATH, at most BOUND of them (OSError:
    FileNotFoundError when there is none; a file of another kind, or a
    longer one, refused)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(errno.EINVAL, "not a regular file")
        chunks, size = [], 0
        while size <= bound:
            chunk = os.read(fd, bound + 1 - size)
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
    finally:
        os.close(fd)
    if size > bound:
        raise OSError(errno.EFBIG, f"longer than {bound} bytes")
    return b"".join(chunks)


def lock(fd, wait=LOCK_WAIT):
    """Takes FD's exclusive lock (flock), waiting WAIT seconds at most for
    another process to give it up. A file system without locks is no lock."""
    import fcntl
    import time
    end = time.monotonic() + wait
    while True:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            if time.monotonic() >= end:
                raise OSError(errno.EWOULDBLOCK, f"another process has held its lock "
                              f"for {wait:g} s") from None
            time.sleep(0.02)
        except OSError as e:
            if e.errno in (errno.ENOLCK, errno.EOPNOTSUPP, errno.EINVAL):
                return
            raise
