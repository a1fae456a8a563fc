#!/usr/bin/env bash
# shellcheck disable=SC2317 # the commands of a pair are called through pair
# The transcript runner's cost, two ratios of wall times measured side by side:
#  - a file of 200 one-command cases through bladesim test -j 1, beside a
#    plain shell loop that does the same 200 resets and commands (without
#    looking at their output): to stay within 1.5;
#  - 400 such cases with -j 8 beside the same with -j 1: to stay within 0.35
#    on a machine with 8 processors or more for this process (without a
#    limit on one with fewer).
# With --before OLD_BUILD, first the start of a one-case run of BUILD_DIR
# beside the same run of OLD_BUILD (ONE_ROUNDS, 41, times each): to stay
# within 1.05, no slower than the older build but for the machine's noise;
# and OLD_BUILD's runner against the floor too, the three taking turns, its
# ratio without a limit.
# Then, on /tmp and on a tmpfs, the runner against the floor runner
# (tests/bench/floor_runner.c, built here with cc: per case the least a runner
# does, the directory, the copy of the reset blade, the command started
# with posix_spawn and pipes, its output compared, the directory removed):
#  - 400 one-command cases with -j 1 beside one floor runner: within 1.4;
#  - the same with -j 8 beside eight floor runners of 50 cases each, side by
#    side: within 2.5.
# The tmpfs is BENCH_TMPFS when set (a directory on a tmpfs, /dev/shm for
# instance); else one mounted for the bench when it runs as root and may
# mount; else /dev/shm when that is a tmpfs; else that half is skipped.
# These pairs start the runner with the interpreter that python3 names
# itself, which bladesim test starts where its configure found it; an older
# build, which starts the first python3 on PATH, is given that one first,
# since a version manager's wrapper script there would cost each of its
# runs the wrapper's start (timed apart, without a limit).
# The two of a pair take turns, ROUNDS (11) times each, so that the machine's
# load falls on both alike; prints the median of each and their ratio (exit
# status 1 when a ratio is over its limit).
# Usage: scripts/bench_runner.sh [--before OLD_BUILD] [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
before=''
if [ "${1:-}" = --before ]; then
    before=$(cd "$2" && pwd)
    shift 2
fi
build=$(cd "${1:-$top/build}" && pwd)
rounds=${ROUNDS:-11}

work=$(mktemp -d)
mounted=''
places=()
cleanup() {
    local p
    for p in "${places[@]}"; do rm -rf "$p"; done
    if [ -n "$mounted" ]; then umount "$mounted"; fi
    rm -rf "$work"
}
trap cleanup EXIT
bin=$build/bin
cases() { # N: a file of N one-command cases
    for i in $(seq "$1"); do
        printf '== case %d\n$ getcpslot\ngetCPSlot: slot 5\n\n' "$i"
    done
}
cases 1 > "$work/one.t"
cases 200 > "$work/cases.t"
cases 400 > "$work/cases400.t"
cat > "$work/loop.sh" <<LOOP
export KORVA_SIM_DIR=$work/blade PATH=$bin:\$PATH
for i in \$(seq 200); do
    bladesim reset
    getcpslot
done
LOOP
unset KORVA_SLOTNO

ms() { # COMMAND...: its wall time in milliseconds
    local start=$EPOCHREALTIME
    "$@" >/dev/null || { echo "bench_runner: $* failed" >&2; exit 2; }
    echo $(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
status=0
# Runs the COMMANDs once each to warm up, then ROUNDS times in turns, so that
# the machine's load falls on all alike; prints each one's times and leaves
# their medians in medians, in order.
turns() { # LABEL COMMAND...
    local label=$1 k t=()
    shift
    local cmds=("$@") times=()
    for k in "${cmds[@]}"; do "$k" >/dev/null || break; done
    for _ in $(seq "$rounds"); do
        for k in "${!cmds[@]}"; do times[k]+="$(ms "${cmds[k]}") "; done
    done
    medians=()
    for k in "${!cmds[@]}"; do
        echo "$label: ${cmds[k]} (ms): ${times[k]% }"
        read -ra t <<<"${times[k]}"
        medians+=("$(median "${t[@]}")")
    done
}
pair() { # LABEL LIMIT A B: the ratio of the median time of command A to B's
    local label=$1 limit=$2
    turns "$label" "$3" "$4"
    awk -v a="${medians[0]}" -v b="${medians[1]}" -v l="$limit" -v label="$label" 'BEGIN {
        printf "%s: %d ms against %d ms (medians of '"$rounds"'), ratio %.2f (limit %s)\n",
            label, a, b, a / b, l
        exit l != "none" && !(a / b <= l) }' || status=1
}
trio() { # LABEL LIMIT A B F: A and B each against F, the three in turns; A's ratio checked
    local label=$1 limit=$2
    turns "$label" "$3" "$4" "$5"
    awk -v a="${medians[0]}" -v b="${medians[1]}" -v f="${medians[2]}" -v l="$limit" -v label="$label" 'BEGIN {
        printf "%s: runner %d, older runner %d, floor %d ms (medians of '"$rounds"'), ratios %.2f and %.2f (limit %s)\n",
            label, a, b, f, a / f, b / f, l
        exit !(a / f <= l) }' || status=1
}
runner_one() { "$bin/bladesim" test "$work/one.t"; }
runner_one_before() { "$before/bin/bladesim" test "$work/one.t"; }
runner_200() { "$bin/bladesim" test -j 1 "$work/cases.t"; }
shell_loop() { sh "$work/loop.sh"; }
runner_400_j8() { "$bin/bladesim" test -j 8 "$work/cases400.t"; }
runner_400_j1() { "$bin/bladesim" test -j 1 "$work/cases400.t"; }
if [ -n "$before" ]; then
    rounds=${ONE_ROUNDS:-41} pair "1 case, this build / the older one" 1.05 runner_one runner_one_before
fi
pair "200 cases, runner -j 1 / shell loop" 1.5 runner_200 shell_loop
# Eight workers can take 0.35 of one's time only with eight processors for
# them; with fewer the ratio is shown without a limit.
speedup_limit=0.35
[ "$(nproc)" -ge 8 ] || speedup_limit=none
pair "400 cases, -j 8 / -j 1" "$speedup_limit" runner_400_j8 runner_400_j1

cc -std=c11 -O2 -o "$work/floor_runner" "$top/tests/bench/floor_runner.c"
KORVA_SIM_DIR=$work/blade "$bin/bladesim" reset
interpreter=$(python3 -c 'import sys; print(sys.executable)')
mkdir "$work/python"
ln -s "$interpreter" "$work/python/python3"
if [ "$(realpath "$(command -v python3)")" != "$(realpath "$interpreter")" ]; then
    python_path() { python3 -I -S -c pass; }
    python_itself() { "$interpreter" -I -S -c pass; }
    pair "python3 on PATH / $interpreter" none python_path python_itself
fi
place='' # the directory of the cases of the pairs below
runner_j1() { PATH=$work/python:$PATH TMPDIR=$place "$bin/bladesim" test -j 1 "$work/cases400.t"; }
runner_j8() { PATH=$work/python:$PATH TMPDIR=$place "$bin/bladesim" test -j 8 "$work/cases400.t"; }
runner_j1_before() { PATH=$work/python:$PATH TMPDIR=$place "$before/bin/bladesim" test -j 1 "$work/cases400.t"; }
runner_j8_before() { PATH=$work/python:$PATH TMPDIR=$place "$before/bin/bladesim" test -j 8 "$work/cases400.t"; }
floor() { # CASES TAG: one floor runner, its cases under $place/TAG
    mkdir "$place/$2"
    "$work/floor_runner" "$1" "$work/blade" "$place/$2" 'getCPSlot: slot 5' "$bin/getcpslot"
    rmdir "$place/$2"
}
floor_j1() { floor 400 floor; }
floor_j8() {
    local k pids=() failed=0
    for k in $(seq 8); do
        floor 50 "floor$k" & pids+=($!)
    done
    for k in "${pids[@]}"; do wait "$k" || failed=1; done
    return "$failed"
}
tmpfs=${BENCH_TMPFS:-}
if [ -z "$tmpfs" ] && [ "$(id -u)" = 0 ] && mkdir "$work/tmpfs" &&
    mount -t tmpfs -o size=256m,mode=0700 tmpfs "$work/tmpfs" 2>/dev/null; then
    tmpfs=$work/tmpfs mounted=$work/tmpfs
elif [ -z "$tmpfs" ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    tmpfs=/dev/shm
fi
for fs in /tmp "$tmpfs"; do
    if [ -z "$fs" ]; then
        echo "no tmpfs for the runner against the floor (set BENCH_TMPFS)"
        continue
    fi
    place=$(mktemp -d "$fs/bench-runner.XXXXXX")
    places+=("$place")
    kind=$(stat -f -c %T "$place")
    if [ -n "$before" ]; then
        trio "400 cases on $fs ($kind), -j 1" 1.4 runner_j1 runner_j1_before floor_j1
        trio "400 cases on $fs ($kind), -j 8" 2.5 runner_j8 runner_j8_before floor_j8
    else
        pair "400 cases on $fs ($kind), runner -j 1 / floor runner" 1.4 runner_j1 floor_j1
        pair "400 cases on $fs ($kind), runner -j 8 / 8 floor runners" 2.5 runner_j8 floor_j8
    fi
done
echo "processors for this process: $(nproc); python3: $(command -v python3)," \
    "the runner against the floor with $interpreter"
exit $status
