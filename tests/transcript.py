#!/usr/bin/env python3
"""Runs transcript cases: the built commands against a fresh simulated blade.

A case file holds cases; each begins with a line "== title". In a case:

  $ COMMAND        a shell (bash) command line; the lines after it, up to the
                   next "$", "?", "!" or "==" line, are its exact standard output
  ? N              its exit status (0 when not given)
  ! TEXT           one line of its standard error, in order; "!*" ignores stderr
                   (without any "!" line, standard error must be empty)
  @TEXT            an output line with C escapes (\\t, \\x20, \\\\), for tabs and
                   trailing blanks
  # TEXT           a comment (only before the first "$" of a case)

With --markdown the files are documents instead: every indented code block
whose first line begins with "$ " is a case, its other lines what the
commands print (standard output and standard error together, as a reader
sees them through a pipe); exit statuses are not checked. $PREFIX there is a
stand-in installation prefix, with bin/ and lib/korva-sim/.

Blank lines just before "==" or the end of the file separate cases; other
blank lines are output. Every case gets its own simulator directory. On PATH
are the 13 links and bladesim; $SIMBIN holds the spinfab stand-in,
$SIMLIBEXEC the other stand-ins, $HWX the
executable, and `as_cmd NAME ARGS...` starts it with argv[0] set to NAME.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

LINKS = ["voltagemargin", "referenceclock", "getbladeparameters", "savebladeparameters",
         "getpllstatus", "burninlogmode", "getcpslot", "logdata", "setMMI", "getMMI",
         "hwtrigger", "diagosc", "spinfab"]


def unescape(text):
    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)",
                  lambda m: {"t": "\t", "n": "\n", "\\": "\\"}.get(m.group(1), None)
                  or chr(int(m.group(1)[1:], 16)), text)


class Step:
    def __init__(self, command, line):
        self.command, self.line = command, line
        self.stdout, self.stderr, self.status, self.ignore_stderr = [], [], 0, False
        self.merge_stderr = False


def parse(path):
    cases, case, step = [], None, None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, raw in enumerate(lines, 1):
        if raw.startswith("== "):
            case = {"title": raw[3:].strip(), "line": number, "steps": []}
            cases.append(case)
            step = None
        elif case is None:
            continue
        elif raw.startswith("$ "):
            step = Step(raw[2:], number)
            case["steps"].append(step)
        elif step is None:
            if raw.strip() and not raw.startswith("#"):
                sys.exit(f"{path}:{number}: text before the first command of a case")
        elif raw.startswith("? "):
            step.status = int(raw[2:])
        elif raw == "!*":
            step.ignore_stderr = True
        elif raw.startswith("! ") or raw == "!":
            step.stderr.append(raw[2:])
        elif raw.startswith("@"):
            step.stdout.append(unescape(raw[1:]))
        else:
            step.stdout.append(raw)
    # Blank lines before the next case belong to no output.
    for c in cases:
        if c["steps"]:
            out = c["steps"][-1].stdout
            while out and out[-1] == "":
                out.pop()
    return cases


def parse_markdown(path):
    """The examples of a document: indented blocks that begin with "$ "."""
    cases = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        if not (lines[i].startswith("    $ ") and (i == 0 or not lines[i - 1].strip())):
            i += 1
            continue
        case = {"title": f"example at {os.path.basename(path)}:{i + 1}", "line": i + 1, "steps": []}
        while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
            text = lines[i][4:]
            if text.startswith("$ "):
                step = Step(text[2:], i + 1)
                step.status, step.merge_stderr = None, True
                case["steps"].append(step)
            else:
                step.stdout.append(text)
            i += 1
        out = case["steps"][-1].stdout
        while out and out[-1] == "":
            out.pop()
        cases.append(case)
    return cases


def make_bin_dir(work, args):
    """A PATH directory with the 13 links and bladesim."""
    bindir = os.path.join(work, "bin")
    os.makedirs(bindir)
    hwx = os.path.join(args.bin, "hwx_cmd")
    if not args.wrapper:
        for name in LINKS + ["hwx_cmd"]:
            os.symlink(hwx, os.path.join(bindir, name))
        os.symlink(os.path.join(args.bin, "bladesim"), os.path.join(bindir, "bladesim"))
        return bindir, hwx
    # Cross builds: each name is a script that starts the emulated program
    # with argv[0] as the shell gave it.
    for name in LINKS + ["hwx_cmd", "bladesim"]:
        target = os.path.join(args.bin, "bladesim" if name == "bladesim" else "hwx_cmd")
        script = os.path.join(bindir, name)
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nexec {args.wrapper} -0 "$0" {target} "$@"\n')
        os.chmod(script, 0o755)
    return bindir, hwx


PRELUDE = r'''
as_cmd() { local n=$1; shift
  if [ -n "$HWX_WRAPPER" ]; then $HWX_WRAPPER -0 "$n" "$HWX" "$@"; else (exec -a "$n" "$HWX" "$@"); fi; }
'''


def run_case(case, args, path):
    work = tempfile.mkdtemp(prefix="korva-case-")
    try:
        bindir, hwx = make_bin_dir(work, args)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVA_")}
        env.update({
            "PATH": bindir + ":/usr/local/bin:/usr/bin:/bin",
            "KORVA_SIM_DIR": os.path.join(work, "sim"),
            "KORVA_SIM_LIBEXEC": args.libexec,
            "HOME": os.path.join(work, "home"),
            "SIMBIN": os.path.join(args.libexec, "bin"),
            "SIMLIBEXEC": args.libexec,
            "HWX": hwx,
            "HWX_WRAPPER": args.wrapper,
            "LC_ALL": "C",
        })
        env.pop("XDG_STATE_HOME", None)
        prefix = os.path.join(work, "prefix")
        os.makedirs(os.path.join(prefix, "lib"))
        os.symlink(bindir, os.path.join(prefix, "bin"))
        os.symlink(args.libexec, os.path.join(prefix, "lib", "korva-sim"))
        env["PREFIX"] = prefix
        os.makedirs(env["HOME"])
        scratch = os.path.join(work, "scratch")
        os.makedirs(scratch)
        failures = []
        last = 0
        for step in case["steps"]:
            # $? starts as the previous command's status, as in one shell session.
            script = f"{PRELUDE}(exit {last}); {step.command}"
            try:
                proc = subprocess.run(["bash", "-c", script], cwd=scratch, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT if step.merge_stderr
                                      else subprocess.PIPE, timeout=args.timeout)
            except subprocess.TimeoutExpired:
                failures.append(f"  $ {step.command}\n  timed out after {args.timeout}s")
                break
            last = proc.returncode
            out = proc.stdout.decode("utf-8", "replace")
            err = (proc.stderr or b"").decode("utf-8", "replace")
            want_out = "".join(l + "\n" for l in step.stdout)
            want_err = "".join(l + "\n" for l in step.stderr)
            problems = []
            if out != want_out:
                problems.append(diff("stdout", want_out, out))
            if not step.ignore_stderr and err != want_err:
                problems.append(diff("stderr", want_err, err))
            if step.status is not None and proc.returncode != step.status:
                problems.append(f"  exit status: want {step.status}, got {proc.returncode}")
            if problems:
                failures.append(f"  {path}:{step.line}: $ {step.command}\n" + "\n".join(problems))
                break
        return failures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def diff(what, want, got):
    import difflib
    lines = difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                 f"{what} wanted", f"{what} got", n=2)
    return "".join("    " + l if l.endswith("\n") else "    " + l + "\n" for l in lines).rstrip("\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="directory of hwx_cmd and bladesim")
    ap.add_argument("--libexec", required=True, help="directory of the simulator's stand-ins")
    ap.add_argument("--wrapper", default="", help="emulator command for cross-built programs")
    ap.add_argument("--timeout", type=int, default=120)
    ap.add_argument("--filter", default="", help="run only cases whose title contains this")
    ap.add_argument("--markdown", action="store_true", help="run the examples of documents")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    args.bin, args.libexec = os.path.abspath(args.bin), os.path.abspath(args.libexec)
    passed = failed = 0
    for path in args.files:
        for case in (parse_markdown(path) if args.markdown else parse(path)):
            if args.filter and args.filter not in case["title"]:
                continue
            failures = run_case(case, args, path)
            if failures:
                failed += 1
                print(f"FAIL {case['title']}\n" + "\n".join(failures))
            else:
                passed += 1
                if os.environ.get("VERBOSE"):
                    print(f"ok   {case['title']}")
    print(f"transcript: {passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
