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

FAULTS = 1000000  # The counted fault the getcpslot writers use up.


class Blade:
    """The simulated blade in a scratch directory, and how its programs are
    started: under an emulator when cross-built, always by the name they
    know themselves by."""

    def __init__(self, args):
        self.wrapper = shlex.split(args.wrapper)
        self.hwx = os.path.join(os.path.abspath(args.bin), "hwx_cmd")
        self.bladesim = os.path.join(os.path.abspath(args.bin), "bladesim")
        self.work = tempfile.mkdtemp(prefix="korva-crash-")
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVA_")}
        env.update({"KORVA_SIM_DIR": os.path.join(self.work, "sim"),
                    "KORVA_SIM_LIBEXEC": os.path.abspath(args.libexec), "LC_ALL": "C"})
        self.env = env

    def argv(self, program, name, *words):
        """The words that start PROGRAM under NAME (the commands know
        themselves by it)."""
        wrapper = self.wrapper
        return (wrapper + ["-0", name, program] if wrapper else [name]) + list(words)

    def start(self, program, name, *words, err=subprocess.DEVNULL, kill_after=None):
        """Starts PROGRAM under NAME. With KILL_AFTER, timeout(1) kills it that
        many seconds after its own start (and is killed itself, as the group
        it leads)."""
        words = self.argv(program, name, *words)
        if kill_after is None:
            return subprocess.Popen(words, executable=(self.wrapper or [program])[0],
                                    env=self.env, cwd=self.work, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
        if not self.wrapper:
            # timeout starts the program by its name, so it is given the link
            # of that name.
            words = [os.path.join(os.path.dirname(program), name)] + words[1:]
        return subprocess.Popen(["timeout", "-s", "KILL", f"{kill_after:.4f}"] + words,
                                env=self.env, cwd=self.work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)

    def run(self, program, name, *words):
        """Runs PROGRAM under NAME to its end: its status, output and errors."""
        p = subprocess.run(self.argv(program, name, *words),
                           executable=(self.wrapper or [program])[0], env=self.env,
                           cwd=self.work, stdin=subprocess.DEVNULL, capture_output=True)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def state(self):
        """The blade's state as bladesim shows it, and None; or None and what
        is wrong when bladesim refuses it."""
        rc, out, err = self.run(self.bladesim, "bladesim", "show")
        if rc != 0 or err:
            return None, f"bladesim show: exit {rc}: {err.strip()}"
        return dict((line.split(" ", 1) + [""])[:2] for line in out.splitlines()), None


def writer(blade, slot, r):
    """The writer of SLOT in round R: its argv words, the key it changes and
    the value it gives it (None for getcpslot, which uses up a fault)."""
    kind = slot % 4
    if kind == 0:
        level = str(r % 2)
        words = (blade.hwx, "hwtrigger", "-slot", str(slot), "-state", level)
        return words, f"trigger.{slot}", level
    if kind == 1:
        pll = str(r % 250)
        return (blade.bladesim, "bladesim", "set", f"pll.{slot}", pll), f"pll.{slot}", pll
    if kind == 2:
        data = f"r{r:04d}"
        words = (blade.hwx, "savebladeparameters", "--slot", str(slot), "-data", data)
        return words, f"nvram.{slot}", data
    return (blade.hwx, "getcpslot"), "fail.sysCtrlGetCpSlot", None


def set_up(blade):
    """Resets the blade and sets the counted fault the getcpslot writers use
    up; stops the test when either fails."""
    rc, _, err = blade.run(blade.bladesim, "bladesim", "reset")
    rc2, _, err2 = blade.run(blade.bladesim, "bladesim", "fail", "sysCtrlGetCpSlot", "42",
                             str(FAULTS))
    if rc or rc2:
        sys.exit(f"crash: cannot set up the blade: {err}{err2}")


def writer_span(blade):
    """How long one writer runs (the median of five runs, and a fifth more):
    the kills fall within about that."""
    runs = []
    for _ in range(5):
        t0 = time.monotonic()
        blade.start(blade.hwx, "hwtrigger", "-slot", "0", "-state", "0", kill_after=60).wait()
        runs.append(time.monotonic() - t0)
    return sorted(runs)[2] * 1.2


class Round:
    """One round: a writer a slot started at once, half of them, chosen at
    random, killed at a random moment within SPAN, all waited for."""

    def __init__(self, blade, r, writers, span, rng):
        self.r = r
        self.jobs = []
        doomed = set(rng.sample(range(writers), writers // 2))
        for slot in range(writers):
            words, key, value = writer(blade, slot, r)
            errfile = open(os.path.join(blade.work, f"err.{slot}"), "w+b")
            kill_after = rng.uniform(0.0001, span) if slot in doomed else None
            p = blade.start(*words, err=errfile, kill_after=kill_after)
            self.jobs.append((p, key, value, errfile, words))
        for job in self.jobs:
            job[0].wait()


class Tally:
    """What the rounds found: the failures, the writers killed, and the
    faults used up (surely, and at most)."""

    def __init__(self, seed):
        self.seed = seed
        self.failures = []
        self.killed = 0
        self.used_min = 0
        self.used_max = 0


def judge_writer(tally, r, job, before, after):
    """Checks what one writer of round R left: a change of a writer that ended
    on its own is there, one of a killed writer is there or not at all, and
    only a killed writer said anything."""
    p, key, value, errfile, words = job
    seed = tally.seed
    errfile.seek(0)
    said = errfile.read().decode(errors="replace").strip()
    errfile.close()
    killed = p.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL)
    tally.killed += killed
    if said and not killed:
        tally.failures.append(f"round {r}: {' '.join(words[1:])}: said: {said}")
    if value is None:
        # For getcpslot, the status 42 is one fault used up.
        tally.used_min += p.returncode == 42
        tally.used_max += p.returncode == 42 or killed
        return
    got = after.get(key)
    if not killed and p.returncode != 0:
        tally.failures.append(f"round {r}: {' '.join(words[1:])}: exit {p.returncode}: {said}")
    elif not killed and got != value:
        tally.failures.append(f"round {r} (seed {seed}): {' '.join(words[1:])} ended with 0 "
                              f"but {key} is {got!r}, not {value!r}")
    elif killed and got not in (value, before.get(key)):
        tally.failures.append(f"round {r} (seed {seed}): {key} is {got!r}, neither {value!r} "
                              f"nor its earlier {before.get(key)!r}")


def check_faults(tally, r, after):
    """The counted fault's count left must lie between what the getcpslot
    writers surely used up and what they may have."""
    left = int(after["fail.sysCtrlGetCpSlot"].split()[1])
    if not FAULTS - tally.used_max <= left <= FAULTS - tally.used_min:
        tally.failures.append(f"round {r} (seed {tally.seed}): {left} faults left, used up "
                              f"between {tally.used_min} and {tally.used_max}")


def play_round(blade, tally, r, args, span, rng):
    """Plays round R and judges it; False when the rounds are to stop."""
    before, problem = blade.state()
    if problem:
        tally.failures.append(f"round {r}: {problem}")
        return False
    rnd = Round(blade, r, args.writers, span, rng)
    after, problem = blade.state()
    if problem:
        tally.failures.append(f"round {r} (seed {tally.seed}): the state is refused: {problem}")
        return False
    for job in rnd.jobs:
        judge_writer(tally, r, job, before, after)
    if tally.failures:
        return False
    check_faults(tally, r, after)
    return not tally.failures


def parse_args():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="directory of hwx_cmd and bladesim")
    ap.add_argument("--libexec", required=True, help="directory of the simulator's stand-ins")
    ap.add_argument("--wrapper", default="", help="emulator command for cross-built programs")
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--writers", type=int, default=8)
    ap.add_argument("--seed", type=int, default=None)
    return ap.parse_args()


def main():
    args = parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    blade = Blade(args)
    tally = Tally(seed)
    try:
        set_up(blade)
        span = writer_span(blade)
        for r in range(1, args.rounds + 1):
            if not play_round(blade, tally, r, args, span, rng):
                break
    finally:
        shutil.rmtree(blade.work, ignore_errors=True)
    for f in tally.failures:
        print("FAIL", f)
    print(f"crash: {args.rounds} rounds of {args.writers} writers, {tally.killed} killed, "
          f"seed {seed}: {'FAILED' if tally.failures else 'passed'}")
    return 1 if tally.failures else 0


if __name__ == "__main__":
    sys.exit(main())
