#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the transcript cases.

  fuzz_seeds.py LINKS OUTDIR CASE.t...

LINKS is the build's list of link names, one a line (fuzz/links.txt in the
fuzz build), in the order argv_fuzz selects them by.

OUTDIR/argv gets one input of fuzz/argv_fuzz.cpp's form for each command of
a case that starts one of the commands (by a link name or as_cmd), with
its KORVA_SLOTNO when the command line sets one, the faults that the case
set before it with `bladesim fail` (the last three), the keys it set with
`bladesim set` (the last seven) and the test-method runs the stand-in would
make on that blade; OUTDIR/tmethod gets the test-method outputs that cases
set with `bladesim set tmethod.output`, and the test method's own default
output.
"""
import glob
import hashlib
import os
import re
import shlex
import sys

LINKS = []  # The build's link names, in its order (fuzz/links.txt).
SEPARATORS = {";", "|", "||", "&&", "&", "(", ")", "\n"}


def simple_commands(line):
    """The words of each simple command of a shell line (no expansion)."""
    lexer = shlex.shlex(line, posix=True, punctuation_chars=";|&()")
    lexer.whitespace_split = True
    command = []
    try:
        for token in lexer:
            if token in SEPARATORS or set(token) <= set(";|&()"):
                if command:
                    yield command
                command = []
            else:
                command.append(token)
    except ValueError:  # On an unbalanced quote, what was read is taken.
        pass
    if command:
        yield command


def platform_ops(top):
    """The operations a fault can be set on, in the order of sim::kOps: the
    platform functions and device steps of the list of platform operations."""
    path = os.path.join(top, "src", "platform", "platform_ops.def")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    entry = r'^(?:PLATFORM_FUNCTION\(\s*([A-Za-z0-9_]+)|DEVICE_STEP\(\s*"([^"]+)")'
    return [function or step for function, step in re.findall(entry, text, re.M)]


def sim_tables(top):
    """The simulator's operations, keys (name, index kind) and MMI registers, in
    the order of sim::kOps (platform_ops), sim::kKeys and
    sim::kMmiRegisters."""
    for path in glob.glob(os.path.join(top, "sim", "**", "*.h"), recursive=True):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if "kKeys" in text and "kMmiRegisters" in text:
            break
    else:
        sys.exit("fuzz_seeds.py: no header under sim/ defines kKeys")

    def body(name):  # The braces are laid out as clang-format lays them.
        rest = text[re.search(re.escape(name) + r"\{\s*\{", text).end():]
        return rest[:re.search(r"\}\s*\};", rest).start()]
    ops = platform_ops(top)
    keys = re.findall(r'\{"([^"]+)", Index::(None|Slot|MmiRegister)', body("kKeys"))
    mmi = [int(n) for n in re.findall(r"\d+", body("kMmiRegisters"))]
    return ops, keys, mmi


def fault_bytes(ops, words):
    """argv_fuzz's form of `bladesim fail OP RESULT [COUNT]`, or None."""
    if len(words) not in (4, 5) or words[2] not in ops:
        return None
    try:
        result = int(words[3])
        count = int(words[4]) if len(words) == 5 else 0
    except ValueError:
        return None
    if not -2**31 <= result < 2**31 or not 0 <= count <= 63:
        return None

    def holds(n):
        bound = 2**(8 * n - 1) if n else 0
        return n == 4 or (n == 0 and result == 0) or (n and -bound <= result < bound)
    # The shortest form that holds the result: 0, 1, 2 or 4 bytes.
    form, n = next((f, n) for f, n in ((0, 0), (1, 1), (2, 2), (3, 4)) if holds(n))
    value = (result & (2**(8 * n) - 1)).to_bytes(n, "big")
    return bytes([ops.index(words[2]), form | count << 2]) + value


# Keys that shape the test method's runs, which argv_fuzz plays itself.
TMETHOD_KEYS = {"tmethod.FCdevide", "tmethod.Smp", "tmethod.asicWrap", "tmethod.status",
                "tmethod.output", "osc.counts", "osc.khz"}


def setting_bytes(keys, mmi, key, value):
    """argv_fuzz's form of `bladesim set KEY VALUE`, or None."""
    kinds = dict(keys)
    name, _, index = key.partition(".")
    if kinds.get(name, "None") == "None":  # A plain key, whose name may hold a dot.
        name, index = key, ""
    if name not in kinds or len(value.encode()) > 255:
        return None
    at = 0
    if index:
        if not index.isdigit():
            return None
        at = int(index)
        if kinds[name] == "MmiRegister":  # A register goes by its place in the list.
            at = mmi.index(at) if at in mmi else 256
        if at > 255:
            return None
    data = value.encode()
    return bytes([[k for k, _ in keys].index(name), at, len(data)]) + data


def c_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def number(state, key, default):
    try:
        return int(state.get(key, default))
    except ValueError:
        return default


def stand_in_output(state, count=None):
    """What the oscillatortest stand-in prints on a blade of these keys (not
    tmethod.output), with CpuCnt count, or the count it computes."""
    fcdevide, smp = number(state, "tmethod.FCdevide", 8), number(state, "tmethod.Smp", 16)
    wrap_shown = state.get("tmethod.asicWrap") != "none"
    wrap = number(state, "tmethod.asicWrap", 65536) if wrap_shown else 0
    if count is None:
        cpu_khz = c_div(number(state, "cpu.hz", 1000000000), 1000)
        osc_khz = number(state, "osc.khz", 212500)
        cycles, overflow = fcdevide, False
        for factor in (smp, wrap, cpu_khz):  # The stand-in multiplies in 64 bits.
            cycles *= factor
            overflow = overflow or not -2**63 <= cycles < 2**63
        count = 2**31 - 1
        if osc_khz > 0 and not overflow:
            count = max(-2**31, min(2**31 - 1, c_div(cycles, osc_khz)))
    text = f"FCdevide {fcdevide}\nSmp {smp}\n"
    text += f"asicWrap {wrap}\n" if wrap_shown else ""
    return (text + f"CpuCnt {count}\n").encode()


def tmethod_runs(state):
    """argv_fuzz's test-method runs for the stand-in on this state: its
    output and end, one run for each group of equal counts it takes, then
    the runs it computes."""
    end = min(number(state, "tmethod.status", 0), 127)
    if "tmethod.output" in state:
        return [bytes([0, end, len(state["tmethod.output"])]) + state["tmethod.output"]]

    def run(repeat, count=None):
        text = stand_in_output(state, count)
        return bytes([repeat, end, len(text)]) + text
    groups = []
    for count in state.get("osc.counts", "").split():
        if groups and groups[-1][1] == count and groups[-1][0] < 255:
            groups[-1][0] += 1
        else:
            groups.append([1, count])
    runs = [run(n, count) for n, count in groups[:6]]
    if runs or end or set(state) & (TMETHOD_KEYS | {"cpu.hz"}):
        runs.append(run(0))
    return runs


def argv_seed(words, faults=(), settings=(), runs=()):
    env = {}
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        key, _, value = words.pop(0).partition("=")
        env[key] = value
    if words and words[0] == "as_cmd":
        words = words[1:]
    if not words:
        return None
    base = words[0].rsplit("/", 1)[-1]
    if base in LINKS:
        select, name_words = LINKS.index(base), []
    elif base == "hwx_cmd" or words[0] != base:
        select, name_words = len(LINKS), [base]
    else:
        return None
    flags = 1 if "KORVA_SLOTNO" in env else 0
    faults, settings, runs = list(faults)[-3:], list(settings)[-7:], list(runs)[:7]
    flags |= len(faults) << 3 | len(settings) << 5
    seed = [env["KORVA_SLOTNO"]] if flags & 1 else []
    seed += name_words + words[1:]
    return (bytes([select, flags, len(runs)]) + b"".join(faults) + b"".join(settings)
            + b"".join(runs) + b"\0".join(w.encode() for w in seed))


def unescape(text):
    """The bytes of a value in the simulator's escapes; a bad escape (a value
    bladesim refuses) is kept as written."""
    def byte(m):
        e = m.group(1)
        if e.startswith("x") and len(e) == 3:
            return chr(int(e[1:], 16))
        return {"n": "\n", "t": "\t", "\\": "\\", "0": "\0", '"': '"'}.get(e, m.group(0))
    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)", byte, text)


def write(directory, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        LINKS.extend(line.strip() for line in f if line.strip())
    out = sys.argv[2]
    ops, keys, mmi = sim_tables(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    write(os.path.join(out, "tmethod"), stand_in_output({}))
    for path in sys.argv[3:]:
        with open(path, encoding="utf-8") as f:
            faults, state = [], {}
            for line in f:
                if line.startswith("== "):
                    faults, state = [], {}  # Every case starts from a fresh blade.
                if not line.startswith("$ "):
                    continue
                for words in simple_commands(line[2:].rstrip("\n")):
                    if words[:2] == ["bladesim", "set"] and len(words) > 3:
                        value = " ".join(words[3:])
                        if words[2] == "tmethod.output":
                            value = unescape(value).encode("latin-1", "replace")[:255]
                            write(os.path.join(out, "tmethod"), value)
                        state[words[2]] = value
                        continue
                    if words[:2] == ["bladesim", "unset"] and len(words) == 3:
                        state.pop(words[2], None)
                        continue
                    if words[:2] in (["bladesim", "reset"], ["bladesim", "clear"]):
                        faults, state = [], {}
                        continue
                    if words[:2] == ["bladesim", "fail"]:
                        fault = fault_bytes(ops, words)
                        if fault is not None:
                            faults.append(fault)
                        continue
                    settings = [setting_bytes(keys, mmi, k, v) for k, v in state.items()
                                if k not in TMETHOD_KEYS - {"cpu.hz"}]
                    seed = argv_seed(list(words), faults, [s for s in settings if s],
                                     tmethod_runs(state))
                    if seed is not None:
                        write(os.path.join(out, "argv"), seed)


if __name__ == "__main__":
    main()
