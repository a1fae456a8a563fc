#!/usr/bin/env python3
"""Writers of the simulated blade's state killed at random moments.

Each round starts one writer a slot, all at once: hwtrigger, bladesim set,
savebladeparameters and getcpslot using up a counted fault, each changing a
key no other writer of the round touches, to a value no earlier round gave
it. Half of them, chosen at random, get SIGKILL at a random moment within
about their own run time. After the round the state must be one the
simulator takes (bladesim show succeeds, nothing said on standard error), a
change whose writer ended on its own must be there, and one whose writer was
killed must be there or not at all. The rounds are bounded, so the test takes
a few seconds even under an emulator.
"""
import argparse
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAULTS = 1000000  # the counted fault the getcpslot writers use up


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="directory of hwx_cmd and bladesim")
    ap.add_argument("--libexec", required=True, help="directory of the simulator's stand-ins")
    ap.add_argument("--wrapper", default="", help="emulator command for cross-built programs")
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--writers", type=int, default=8)
    ap.add_argument("--seed", type=int, default=None)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    wrapper = shlex.split(args.wrapper)
    hwx = os.path.join(os.path.abspath(args.bin), "hwx_cmd")
    bladesim = os.path.join(os.path.abspath(args.bin), "bladesim")
    work = tempfile.mkdtemp(prefix="korva-crash-")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVA_")}
    env.update({"KORVA_SIM_DIR": os.path.join(work, "sim"),
                "KORVA_SIM_LIBEXEC": os.path.abspath(args.libexec), "LC_ALL": "C"})

    # PROGRAM started under NAME (the commands know themselves by it).
    def argv(program, name, *words):
        return (wrapper + ["-0", name, program] if wrapper else [name]) + list(words)

    # With KILL_AFTER, timeout(1) kills it that many seconds after its own
    # start (and is killed itself, as the group it leads).
    def start(program, name, *words, err=subprocess.DEVNULL, kill_after=None):
        words = argv(program, name, *words)
        if kill_after is None:
            return subprocess.Popen(words, executable=(wrapper or [program])[0], env=env, cwd=work,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        if not wrapper:  # timeout starts it by its name: the link of that name
            words = [os.path.join(os.path.dirname(program), name)] + words[1:]
        return subprocess.Popen(["timeout", "-s", "KILL", f"{kill_after:.4f}"] + words, env=env,
                                cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)

    def run(program, name, *words):
        p = subprocess.run(argv(program, name, *words), executable=(wrapper or [program])[0],
                           env=env, cwd=work, stdin=subprocess.DEVNULL, capture_output=True)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def state():
        rc, out, err = run(bladesim, "bladesim", "show")
        if rc != 0 or err:
            return None, f"bladesim show: exit {rc}: {err.strip()}"
        return dict((line.split(" ", 1) + [""])[:2] for line in out.splitlines()), None

    # One writer a slot: (argv words, the key it changes, its value in round r).
    def writer(slot, r):
        kind = slot % 4
        if kind == 0:
            level = str(r % 2)
            return (hwx, "hwtrigger", "-slot", str(slot), "-state", level), f"trigger.{slot}", level
        if kind == 1:
            pll = str(r % 250)
            return (bladesim, "bladesim", "set", f"pll.{slot}", pll), f"pll.{slot}", pll
        if kind == 2:
            data = f"r{r:04d}"
            words = (hwx, "savebladeparameters", "--slot", str(slot), "-data", data)
            return words, f"nvram.{slot}", data
        return (hwx, "getcpslot"), "fail.sysCtrlGetCpSlot", None

    failures = []
    try:
        rc, _, err = run(bladesim, "bladesim", "reset")
        rc2, _, err2 = run(bladesim, "bladesim", "fail", "sysCtrlGetCpSlot", "42", str(FAULTS))
        if rc or rc2:
            sys.exit(f"crash: cannot set up the blade: {err}{err2}")
        # How long one writer runs: the kills fall within about that.
        runs = []
        for _ in range(5):
            t0 = time.monotonic()
            start(hwx, "hwtrigger", "-slot", "0", "-state", "0", kill_after=60).wait()
            runs.append(time.monotonic() - t0)
        span = sorted(runs)[2] * 1.2
        used_min = used_max = 0  # faults used up: surely, and at most
        killed_total = 0
        for r in range(1, args.rounds + 1):
            before, problem = state()
            if problem:
                failures.append(f"round {r}: {problem}")
                break
            jobs = []
            doomed = set(rng.sample(range(args.writers), args.writers // 2))
            for slot in range(args.writers):
                words, key, value = writer(slot, r)
                errfile = open(os.path.join(work, f"err.{slot}"), "w+b")
                kill_after = rng.uniform(0.0001, span) if slot in doomed else None
                p = start(*words, err=errfile, kill_after=kill_after)
                jobs.append((p, key, value, errfile, words))
            for p, key, value, errfile, words in jobs:
                p.wait()
            after, problem = state()
            if problem:
                failures.append(f"round {r} (seed {seed}): the state is refused: {problem}")
                break
            for p, key, value, errfile, words in jobs:
                errfile.seek(0)
                said = errfile.read().decode(errors="replace").strip()
                errfile.close()
                killed = p.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL)
                killed_total += killed
                if said and not killed:
                    failures.append(f"round {r}: {' '.join(words[1:])}: said: {said}")
                if value is None:  # getcpslot: 42 is one fault used up
                    used_min += p.returncode == 42
                    used_max += p.returncode == 42 or killed
                    continue
                got = after.get(key)
                if not killed and p.returncode != 0:
                    failures.append(
                        f"round {r}: {' '.join(words[1:])}: exit {p.returncode}: {said}")
                elif not killed and got != value:
                    failures.append(f"round {r} (seed {seed}): {' '.join(words[1:])} ended with 0 "
                                    f"but {key} is {got!r}, not {value!r}")
                elif killed and got not in (value, before.get(key)):
                    failures.append(f"round {r} (seed {seed}): {key} is {got!r}, neither {value!r} "
                                    f"nor its earlier {before.get(key)!r}")
            if failures:
                break
            left = int(after["fail.sysCtrlGetCpSlot"].split()[1])
            if not FAULTS - used_max <= left <= FAULTS - used_min:
                failures.append(f"round {r} (seed {seed}): {left} faults left, used up between "
                                f"{used_min} and {used_max}")
                break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print(f"crash: {args.rounds} rounds of {args.writers} writers, {killed_total} killed, "
          f"seed {seed}: {'FAILED' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
