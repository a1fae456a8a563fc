#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the transcript cases.

  fuzz_seeds.py LINKS OUTDIR CASE.t...

LINKS is the build's list of link names, one a line (fuzz/links.txt in the
fuzz build), in the order argv_fuzz selects them by.

OUTDIR/argv gets one input of fuzz/argv_fuzz.cpp's form for each command of
a case that starts one of the commands (by a link name or as_cmd), with
its KORVA_SLOTNO when the command line sets one and the faults that the case
set before it with `bladesim fail` (the last three); OUTDIR/tmethod gets the
test-method outputs that cases set with `bladesim set tmethod.output`, and
the test method's own default output.
"""
import hashlib
import os
import re
import shlex
import sys

LINKS = []  # the build's link names, in its order (fuzz/links.txt)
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
    except ValueError:  # an unbalanced quote: take what was read
        pass
    if command:
        yield command


# The simulator's operations, in the order of sim::kOps (sim/lib/sim_keys.h).
def sim_ops(top):
    with open(os.path.join(top, "sim", "lib", "sim_keys.h"), encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("kOps"):]
    body = body[:body.index("}}")]
    return re.findall(r'"([^"]+)"', body)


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
    # The shortest form that holds the result: 0, 1, 2 or 4 bytes.
    form, n = next((f, n) for f, n in ((0, 0), (1, 1), (2, 2), (3, 4))
                   if n == 4 or (n == 0 and result == 0) or (n and -2**(8 * n - 1) <= result < 2**(8 * n - 1)))
    value = (result & (2**(8 * n) - 1)).to_bytes(n, "big")
    return bytes([ops.index(words[2]), form | count << 2]) + value


def argv_seed(words, faults=()):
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
    faults = list(faults)[-3:]
    flags |= len(faults) << 3
    seed = [env["KORVA_SLOTNO"]] if flags & 1 else []
    seed += name_words + words[1:]
    return bytes([select, flags]) + b"".join(faults) + b"\0".join(w.encode() for w in seed)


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
    ops = sim_ops(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    write(os.path.join(out, "tmethod"), b"FCdevide 8\nSmp 16\nasicWrap 65536\nCpuCnt 39475802\n")
    for path in sys.argv[3:]:
        with open(path, encoding="utf-8") as f:
            faults = []
            for line in f:
                if line.startswith("== "):
                    faults = []  # every case starts from a fresh blade
                if not line.startswith("$ "):
                    continue
                for words in simple_commands(line[2:].rstrip("\n")):
                    if words[:3] == ["bladesim", "set", "tmethod.output"] and len(words) > 3:
                        write(os.path.join(out, "tmethod"), unescape(" ".join(words[3:])).encode())
                        continue
                    if words[:2] in (["bladesim", "reset"], ["bladesim", "clear"]):
                        faults = []
                        continue
                    if words[:2] == ["bladesim", "fail"]:
                        fault = fault_bytes(ops, words)
                        if fault is not None:
                            faults.append(fault)
                        continue
                    seed = argv_seed(list(words), faults)
                    if seed is not None:
                        write(os.path.join(out, "argv"), seed)


if __name__ == "__main__":
    main()
