"""--update: the case files rewritten with the output their commands gave,
each differing command's expected lines written anew and the rest of the
file as it was."""
import errno
import os
import stat
import sys
import tempfile

from transcript_runner.compare import align, differing, out_lines, render
from transcript_runner.outfiles import lock
from transcript_runner.spawn import read_fd
from transcript_runner.text import PROG, shown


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


def rewrite_step(case, step, out, err, status):
    """The new lines of STEP's expectation block, for each kind that
    differs (None for the others): (output, standard error, status)."""
    last = step is case.steps[-1]
    out_differs, err_differs, status_differs = differing(step, out, err, status)
    new_out = updated_lines(step.stdout, out, last) if out_differs else None
    new_err = updated_lines(step.stderr, err, False, "!") if err_differs else None
    new_status = None
    if status_differs:
        new_status = [] if status == 0 else [f"? {status}"]
    return new_out, new_err, new_status


def new_block(step, lines, new):
    """The text of STEP's expectation block with NEW (rewrite_step's) in
    place of the kinds that differ, the others as they were in LINES."""
    block = step.block
    kinds = [k for _, k in block]
    texts = {k: [lines[n - 1].decode("utf-8", "surrogateescape") for n, kk in block if kk == k]
             for k in ("out", "err", "errall", "status")}
    new_out, new_err, new_status = new
    out = texts["out"] if new_out is None else new_out
    err = texts["err"] if new_err is None else new_err
    status = texts["status"] if new_status is None else new_status
    # Standard error first only where the block had it so.
    first = [k for k in kinds if k != "status"][:1]
    if first and first[0] != "out" and "out" in kinds:
        return texts["errall"] + err + out + status
    return out + texts["errall"] + err + status


def apply_updates(path, edits, original):
    """Rewrites the case file PATH from ORIGINAL, its bytes as they were
    read: EDITS are (step, (new out, new err, new status)). The new copy
    replaces the file whole, with its mode, only while the file still holds
    ORIGINAL (Changed otherwise)."""
    if not stat.S_ISREG(os.stat(path).st_mode):  # a pipe's /dev/fd/N has no real path
        raise OSError(errno.EINVAL, "not a regular file")
    raw = original.split(b"\n")
    ends = [b"\r\n" if ln.endswith(b"\r") else b"\n" for ln in raw]
    lines = [ln[:-1] if ln.endswith(b"\r") else ln for ln in raw]
    last_missing = raw[-1] == b""
    for step, new in sorted(edits, key=lambda e: -e[0].line):
        block = step.block
        anchor = block[0][0] if block else step.line + step.command.count("\n") + 1
        first_end = block[-1][0] + 1 if block else anchor
        body = new_block(step, lines, new)
        eol = ends[step.line - 1]
        lines[anchor - 1:first_end - 1] = [t.encode("utf-8", "surrogateescape") for t in body]
        ends[anchor - 1:first_end - 1] = [eol] * len(body)
    if last_missing:
        lines.pop()
        ends.pop()
    else:
        ends[-1] = b""
    replace(os.path.realpath(path), original, b"".join(ln + e for ln, e in zip(lines, ends)))


class Changed(Exception):
    """The case file is not the one that was read: written or replaced since."""


def replace(target, original, data):
    """Writes DATA to a new file beside TARGET and renames it over TARGET,
    with its mode, if TARGET still is the file that held ORIGINAL. The check
    and the rename are made under a lock on TARGET, so that of two updates at
    once the second finds the first one's file in place and refuses. Only a
    regular file is rewritten, as sed -i rewrites one."""
    fd = os.open(target, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        held = os.fstat(fd)
        if not stat.S_ISREG(held.st_mode):
            raise OSError(errno.EINVAL, "not a regular file")
        lock(fd)  # released when FD is closed
        held, named = os.fstat(fd), os.stat(target)
        if (held.st_dev, held.st_ino) != (named.st_dev, named.st_ino) or \
                held.st_size != len(original) or read_fd(fd) != original:
            raise Changed()
        if not os.access(target, os.W_OK):
            read_only = os.statvfs(target).f_flag & os.ST_RDONLY
            code = errno.EROFS if read_only else errno.EACCES
            raise OSError(code, os.strerror(code))
        write_beside(target, data, stat.S_IMODE(held.st_mode))
    finally:
        os.close(fd)


def write_beside(target, data, mode):
    """Puts DATA in place of TARGET through a new file in its directory, so
    that TARGET is always either the old file or the new one, whole."""
    fd, new = tempfile.mkstemp(dir=os.path.dirname(target), prefix=".bladesim-test-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(new, mode)
        os.replace(new, target)
    except BaseException:
        os.unlink(new)
        raise


def collect(results):
    """The rewrites of the failed cases, by file: {real path: [(case,
    step, new lines)]}, and whether a failure is left as it is (a command
    that timed out or did not run, a change declined under -i)."""
    edits = {}
    left = False
    for result in results:
        case = result.case
        if not result.report:
            continue
        left = left or result.unfixable or result.declined
        for index, out, err, got_status in result.updates:
            step = case.steps[index]
            entries = edits.setdefault(os.path.realpath(case.path), [])
            if any(e[1].line == step.line for e in entries):  # a file named twice
                continue
            entries.append((case, step, rewrite_step(case, step, out, err, got_status)))
    return edits, left


def update(results, note):
    """Rewrites the failed cases' files, saying each command rewritten with
    NOTE: (commands rewritten, status). A file that cannot be rewritten is
    named on standard error and left as it is, and the others are rewritten."""
    edits, left = collect(results)
    count = 0
    status = 1 if left else 0
    for entries in edits.values():
        case = entries[0][0]
        try:
            apply_updates(case.path, [(step, new) for _, step, new in entries], case.original)
        except Changed:
            print(f"{PROG}: cannot update {shown(case.path)}: it changed since it was read "
                  "(run its cases again)", file=sys.stderr)
            status = 2
            continue
        except OSError as e:
            print(f"{PROG}: cannot update {shown(case.path)}: {e.strerror}", file=sys.stderr)
            status = 2
            continue
        for _, step, _ in entries:
            note(f"{shown(case.path)}:{step.line}: updated")
            count += 1
    return count, status
