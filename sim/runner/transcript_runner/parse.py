"""Case files: the cases they hold (bladesim-test(1), CASE FILES)."""
import errno
import os
import re
import stat
import sys

from transcript_runner.model import MAX_TIMEOUT, Case, Step
from transcript_runner.patterns import escaped_line, expect_line
from transcript_runner.text import FileError, shown, suggest

# The lines a case may hold before its first command, and a file before its first case.
CASE_WORDS = ("scenario", "timeout", "retries", "markers")
FILE_WORDS = ("source", "timeout", "retries", "markers")

# The longest retries line: a case is tried at most this many times more.
MAX_RETRIES = 99


# The longest case file read, in bytes.
CASE_FILE_BOUND = 64 << 20


def read_data(path):
    """The bytes of the file PATH, "-" for standard input, CASE_FILE_BOUND
    of them at most (a pipe too, read to its end)."""
    what = "standard input" if path == "-" else shown(path)
    try:
        if path == "-":
            data = sys.stdin.buffer.read(CASE_FILE_BOUND + 1)
        else:
            data = read_named(path)
    except OSError as e:
        raise FileError(f"{what}: cannot read: {e.strerror}") from None
    if len(data) > CASE_FILE_BOUND:
        raise FileError(f"{what}: cannot read: longer than {CASE_FILE_BOUND >> 20} MiB")
    return data


def read_named(path):
    """The bytes of the file PATH, opened without waiting on a FIFO: one
    with a writer is read to its end, one that nobody writes refused."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    with open(fd, "rb") as f:
        os.set_blocking(fd, True)
        data = f.read(CASE_FILE_BOUND + 1)
        if not data and stat.S_ISFIFO(os.fstat(fd).st_mode):
            raise OSError(errno.EPIPE, "a FIFO that nobody writes")
    return data


def split_lines(data):
    """The lines of a file, without their newline, and without the CR of a
    CRLF end (a CR elsewhere is a byte of the line)."""
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [ln[:-1] if ln.endswith("\r") else ln for ln in lines]


def timeout_value(text, where):
    if not re.fullmatch(r"[0-9]{1,6}", text, re.A) or not 1 <= int(text) <= MAX_TIMEOUT:
        raise FileError(f"{where}: a timeout is a number of seconds from 1 to {MAX_TIMEOUT}: "
                        f"{shown(text)}")
    return int(text)


def retries_value(text, where):
    if not re.fullmatch(r"[0-9]{1,2}", text):
        raise FileError(f"{where}: retries is a number of tries from 0 to {MAX_RETRIES}: "
                        f"{shown(text)}")
    return int(text)


def marks_value(text, where):
    """The names of a markers line, each a name as pytest's marks are."""
    from transcript_runner.marks import check_names
    names = text.split()
    if not names:
        raise FileError(f"{where}: a markers line is \"markers NAME...\"")
    bad = check_names(names)
    if bad:
        raise FileError(f"{where}: a mark is a name of letters, digits and _, not beginning "
                        f"with a digit: {shown(bad)}")
    return tuple(names)


def setting(target, word, value, where):
    """A timeout, retries or markers line of a file or a case: whether WORD is one."""
    if word == "timeout":
        target["timeout"] = timeout_value(value, where)
    elif word == "retries":
        target["retries"] = retries_value(value, where)
    elif word == "markers":
        target["marks"] = target.get("marks", ()) + marks_value(value, where)
    else:
        return False
    return True


def word_and_value(raw):
    """The first word of a line and the rest of it, stripped."""
    words = raw.split(None, 1)
    return (words[0] if words else ""), (words[1].strip() if len(words) > 1 else "")


def readable(directory, value, where, line_form, what):
    """The file VALUE of a source or scenario line, relative to DIRECTORY."""
    if not value:
        raise FileError(f"{where}: {line_form}")
    full = os.path.join(directory, value)
    why = unreadable(full)
    if why:
        raise FileError(f"{where}: cannot read {what} {shown(value)}: {why}{nearest(full)}")
    return full


def opened_mode(path):
    """The mode of the file PATH as it is opened for reading, without
    waiting on a FIFO (OSError when it cannot be opened)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        return os.fstat(fd).st_mode
    finally:
        os.close(fd)


def unreadable(path):
    """Why the file PATH cannot be read, or None when it can."""
    try:
        mode = opened_mode(path)
    except OSError as e:
        return e.strerror
    return None if stat.S_ISREG(mode) else "not a regular file"


def nearest(path):
    """" (the nearest file there: NAME)" for the readable file of PATH's
    directory whose name is nearest its own; the directory that is missing
    when there is none."""
    directory, name = os.path.split(path)
    try:
        names = sorted(e.name for e in os.scandir(directory) if e.is_file())
    except OSError as e:
        return f" (its directory: {e.strerror})"
    import difflib  # on an error only
    near = difflib.get_close_matches(name, [n for n in names if n != name], n=1, cutoff=0.6)
    return f" (the nearest file there: {shown(near[0])})" if near else ""


def parse(path):
    """The cases of the case file PATH ("-": standard input), in order."""
    directory = os.getcwd() if path == "-" else os.path.dirname(os.path.abspath(path))
    data = read_data(path)
    lines = split_lines(data)
    # Split into cases first: blank lines at the end of a case separate it
    # from the next one and belong to no output.
    segments, current = [], None
    head = {"sources": [], "timeout": None, "retries": None, "marks": ()}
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
            file_line(head, raw, where, directory)
    if not segments:
        raise FileError(f"{shown(path)}: no cases (a case begins with \"== NAME\")")
    cases = []
    for case, body in segments:
        while body and not body[-1][1].strip():
            body.pop()
        case.end = body[-1][0] if body else case.line
        case.sources, case.timeout = list(head["sources"]), head["timeout"]
        case.retries, case.marks = head["retries"], head["marks"]
        case.original = data
        parse_case(case, body)
        cases.append(case)
    return cases


def file_line(head, raw, where, directory):
    """A line before the first case: a source, timeout, retries or markers line."""
    word, value = word_and_value(raw)
    if word == "source":
        head["sources"].append(readable(directory, value, where,
                                        "a source line is \"source FILE\"", "the file to source"))
    elif setting(head, word, value, where):
        pass
    elif indented(raw):
        raise FileError(f"{where}: an indented command line before the first case: a case "
                        "begins with \"== NAME\", its commands in the first column with \"$ \"")
    else:
        hint = suggest(word, FILE_WORDS + ("==",))
        raise FileError(f"{where}: text before the first case (a case begins with "
                        "\"== NAME\"; before it: source FILE, timeout S, retries N, "
                        f"markers NAME...){hint}")


def indented(raw):
    """Whether RAW is a command line written indented, as other transcript
    formats write them."""
    return raw[:1] in (" ", "\t") and raw.lstrip().startswith("$ ")


def parse_case(case, body):
    """Fills CASE from the lines of its BODY: (line number, text)."""
    path = shown(case.path)
    step = None
    for number, raw in body:
        where = f"{path}:{number}"
        if raw.startswith("$ "):
            if "\0" in raw:  # no program can be given one
                raise FileError(f"{where}: a zero byte in a command line")
            step = Step(raw[2:], number)
            case.steps.append(step)
        elif step is None:
            case_line(case, number, raw, where)
        else:
            step_line(step, number, raw, where)
    if not case.steps:
        raise FileError(f"{path}:{case.line}: the case has no command (a command line "
                        "begins with \"$ \")")


def case_line(case, number, raw, where):
    """A line of a case before its first command: scenario, timeout,
    retries or markers (its marks added to its file's)."""
    word, value = word_and_value(raw)
    if word == "scenario":
        full = readable(case.directory, value, where, "a scenario line is \"scenario FILE\"",
                        "the scenario")
        case.scenarios.append((full, number, value))
    elif setting(vars(case), word, value, where):
        pass
    elif indented(raw):
        raise FileError(f"{where}: an indented command line: a command begins in the first "
                        "column with \"$ \"")
    elif raw.strip() and not raw.startswith("#"):
        hint = suggest(word, CASE_WORDS)
        if raw.startswith("$") and not hint:
            hint = f" (did you mean \"$ {shown(raw[1:].lstrip())}\"?)"
        raise FileError(f"{where}: text before the first command of a case "
                        f"(a command line begins with \"$ \"){hint}")


def step_line(step, number, raw, where):
    """A line after a command: its continuation, output, standard error or status."""
    if (raw.startswith("> ") or raw == ">") and not step.block:
        if "\0" in raw:
            raise FileError(f"{where}: a zero byte in a command line")
        step.command += "\n" + raw[2:]
    elif raw.startswith("? "):
        status_line(step, number, raw, where)
    elif raw == "!*":
        step.ignore_stderr = True
        step.block.append((number, "errall"))
    elif raw.startswith(("!@", "! ")) or raw == "!":
        expect = escaped_line(raw[2:], where) if raw.startswith("!@") else \
            expect_line(raw[2:], where)
        expect.raw = raw
        step.stderr.append(expect)
        step.block.append((number, "err"))
    elif step.status_line is not None:
        raise FileError(f"{where}: output after the exit status of the command of line "
                        f"{step.line}")
    else:
        step.stdout.append(escaped_line(raw[1:], where) if raw.startswith("@") else
                           expect_line(raw, where))
        step.block.append((number, "out"))


def status_line(step, number, raw, where):
    if step.status_line is not None:
        raise FileError(f"{where}: a second exit status for the command of line {step.line}")
    value = raw[2:].strip()
    if not re.fullmatch(r"[0-9]{1,3}", value) or int(value) > 255:
        raise FileError(f"{where}: an exit status is a number from 0 to 255: {shown(value)}")
    step.status, step.status_line = int(value), number
    step.block.append((number, "status"))
