"""The fault points of a sweep: every platform call of a run, read from its
call log, each as the keyed answers select it (its operation, the
arguments that select its answer, its place among the calls of the same
arguments); the scenario that fails exactly one of them; and, from a run's
platform trace, the command that made a call and how it ended."""
import os
import re

# The operations whose answers are selected by two numbers, the first two
# words of their call-log line (kAnswerSelectors, sim/lib/sim_keys.h).
BY_NUMBERS = frozenset((
    "hilSetBladeBurnInData", "hilGetBladeBurnInData", "hilSetMarginVoltage", "hilGetErrLogMode",
    "hilSetErrLogMode", "hilGetPLLSync", "sysCtrlHWTrigger", "hilGetMMIData", "hilSetMMIData"))
# Those whose answers go to any call.
ANY_CALL = frozenset((
    "sysModInit_v1", "sysModClose", "hilGetReferenceClock", "hilSetReferenceClock",
    "sysCtrlGetCpSlot", "diagOpenTmethod", "dev.open", "dev.stats", "dev.table",
    "tmethod.status"))
# Selected by one text: the parameters sent, spinfab's arguments, the line a
# run of the test method read.
BY_TEXT = frozenset(("diagSendparamToTmethod", "spinfab", "oscillatortest"))
OPERATIONS = BY_NUMBERS | ANY_CALL | BY_TEXT

# The result a failing call of each operation gives, as a blade's platform
# fails it: the platform's error for an unusable blade (5) where the call
# returns a result, -1 where the call answers as a failed system call does,
# an exit status of 1 for spinfab's test (256, as a wait gives it) and an
# end status of 1 for a run of the test method.
FAILURES = dict({op: 5 for op in BY_NUMBERS | ANY_CALL},
                **{"diagSendparamToTmethod": -1, "dev.stats": -1, "dev.table": -1,
                   "tmethod.status": -1, "spinfab": 256, "oscillatortest": 1})


def escape(data):
    """DATA (bytes) as the call log and the answers write a text (escape
    with quotes, sim/lib/text.cpp)."""
    out = []
    for b in data:
        if b == 0:
            out.append("\\0")
        elif b == 0x5c:
            out.append("\\\\")
        elif b == 0x0a:
            out.append("\\n")
        elif b == 0x22:
            out.append('\\"')
        elif b < 0x20 or b == 0x7f:
            out.append(f"\\x{b:02x}")
        else:
            out.append(chr(b) if b < 0x80 else bytes([b]).decode("latin-1"))
    return "".join(out)


QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


class Point:
    """One platform call of the run without a fault: OP, its selecting
    arguments ARGS ("(1,3)", "" for an operation whose answers go to any
    call), its place NTH (from 1) among the calls of OP with ARGS, and
    where it is in the call log (AT, from 0)."""

    def __init__(self, op, args, nth, at):
        self.op, self.args, self.nth, self.at = op, args, nth, at

    @property
    def name(self):
        return f"{self.op}{self.args} #{self.nth}"

    def key(self):
        return (self.op, self.args, self.nth)


def call_of(line):
    """The operation and selecting arguments of a call-log LINE (text), or
    None for a line that names no operation a fault can be put on (the
    device's close)."""
    op, _, rest = line.partition(" ")
    if op not in OPERATIONS:
        return None
    if op in BY_NUMBERS:
        words = rest.split()
        return op, f"({int(words[0])},{int(words[1])})"
    if op == "diagSendparamToTmethod":
        m = QUOTED.match(rest)
        return op, f'("{m.group(1)}")' if m else ""
    if op == "spinfab":
        return op, '("' + escape(rest.encode("utf-8", "surrogateescape")) + '")'
    if op == "oscillatortest":
        # The line read, its newline included; the log shows it without.
        param = rest.rsplit(" KORVA_SLOTNO=", 1)[0]
        return op, '("' + escape(param.encode("utf-8", "surrogateescape") + b"\n") + '")'
    return op, ""


def points_of(calls):
    """The points of a call log CALLS (bytes), in its order."""
    points, seen = [], {}
    for at, raw in enumerate(calls.splitlines()):
        call = call_of(raw.decode("utf-8", "surrogateescape"))
        if call is None:
            continue
        seen[call] = seen.get(call, 0) + 1
        points.append(Point(call[0], call[1], seen[call], at))
    return points


def scenario_text(point, result):
    """The scenario lines that fail exactly POINT with RESULT: the calls of
    its operation and arguments before it answered as the blade answers
    (0), it failing, and every other call of the operation given the
    blade's own answer (*), which nothing uses up."""
    answers = " ".join(["0"] * (point.nth - 1) + [str(result)])
    return f"answer {point.op}{point.args} {answers}\nanswer {point.op} *\n"


def queue_left(state, op):
    """The answers left in the queue of OP in a blade's state file (bytes),
    or None when it holds none."""
    key = f"answer.{op} ".encode()
    for line in state.splitlines():
        if line.startswith(key):
            return line[len(key):].decode("utf-8", "surrogateescape")
    return None


# A trace's lines: "PID trace 1 DATE ARGV", "PID OP WORDS -> RESULT ...",
# "PID exit STATUS".
TRACE_LINE = re.compile(r"([0-9]+) (\S+) ?(.*)")


def command_line(first):
    """The command line of a trace's first line (the words after "trace 1
    DATE"), its program by its name alone: an emulator's wrapper starts it
    by its path."""
    words = first.split(" ", 2)
    program, _, args = (words[2] if len(words) > 2 else "").partition(" ")
    return f"{os.path.basename(program)} {args}".rstrip(" ")


def processes(trace):
    """The processes of a platform trace TRACE (bytes), in order of their
    first lines: (the command line, its exit status or None, its calls as
    (op, words) in order)."""
    procs, order = {}, []
    for raw in trace.decode("utf-8", "surrogateescape").splitlines():
        m = TRACE_LINE.fullmatch(raw)
        if not m:
            continue
        pid, op, rest = m.groups()
        if op == "trace":
            procs[pid] = [command_line(rest), None, []]
            order.append(procs[pid])
        elif pid in procs and op == "exit":
            procs[pid][1] = int(rest) if rest.lstrip("-").isdigit() else None
        elif pid in procs:
            procs[pid][2].append((op, rest))
    return order


def traced_key(op, words):
    """The call a traced line of OP with WORDS stands for, as call_of names
    it, or None: spinfab's run is its command's shell command, a run of the
    test method the parameters sent to it."""
    if op == "system":
        return ("spinfab", None) if "spinfab" in words else None
    if op == "diagSendparamToTmethod":
        m = QUOTED.match(words)
        return ("oscillatortest", f'("{m.group(1)}")') if m else None
    if op in BY_NUMBERS:
        w = words.split()
        return (op, f"({int(w[0])},{int(w[1])})") if len(w) >= 2 else None
    return (op, "") if op in ANY_CALL else None


def command_of(trace, point):
    """The command that made POINT's call in a run with the platform trace
    TRACE: (its command line, its exit status), or None when the trace does
    not show it."""
    count = 0
    for argv, status, calls in processes(trace):
        for op, words in calls:
            key = traced_key(op, words)
            if key is None or key[0] != point.op or key[1] not in (None, point.args):
                continue
            count += 1
            if count == point.nth:
                return argv, status
    return None
