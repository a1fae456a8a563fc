#!/usr/bin/env bash
# shellcheck disable=SC2317 # the commands of a pair are called through pair
# The transcript runner's cost, two ratios of wall times measured side by side:
#  - a file of 200 one-command cases through bladesim test -j 1, beside a
#    plain shell loop that does the same 200 resets and commands (without
#    looking at their output): to stay within 1.5;
#  - 400 such cases with -j 8 beside the same with -j 1: to stay within 0.35
#    (on a machine with 8 processors or more for this process).
# With --before OLD_BUILD, first the start of a one-case run of BUILD_DIR
# beside the same run of OLD_BUILD (ONE_ROUNDS, 41, times each): to stay
# within 1.05, no slower than the older build but for the machine's noise.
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
trap 'rm -rf "$work"' EXIT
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
pair() { # LABEL LIMIT A B: the ratio of the median time of command A to B's
    local label=$1 limit=$2 a=() b=() ma mb
    "$3" >/dev/null && "$4" >/dev/null # Both are run once to warm up.
    for _ in $(seq "$rounds"); do
        a+=("$(ms "$3")")
        b+=("$(ms "$4")")
    done
    ma=$(median "${a[@]}") mb=$(median "${b[@]}")
    echo "$label: $3 (ms): ${a[*]}"
    echo "$label: $4 (ms): ${b[*]}"
    awk -v a="$ma" -v b="$mb" -v l="$limit" -v label="$label" 'BEGIN {
        printf "%s: %d ms against %d ms (medians of '"$rounds"'), ratio %.2f (limit %s)\n",
            label, a, b, a / b, l
        exit !(a / b <= l) }' || status=1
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
pair "400 cases, -j 8 / -j 1" 0.35 runner_400_j8 runner_400_j1
echo "processors for this process: $(nproc); python3: $(command -v python3)"
exit $status
