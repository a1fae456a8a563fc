#!/usr/bin/env bash
# The transcript runner's cost: a file of 200 one-command cases through
# bladesim test, beside a plain shell loop that does the same 200 resets and
# commands (without looking at their output). The two take turns,
# ROUNDS (11) times each, so that the machine's load falls on both alike;
# prints the median of each and their ratio, which is to stay within 1.5
# (exit status 1 when it does not).
# Usage: scripts/bench_runner.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${ROUNDS:-11}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$build/bin
for i in $(seq 200); do
    printf '== case %d\n$ getcpslot\ngetCPSlot: slot 5\n\n' "$i"
done > "$work/cases.t"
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
ms sh "$work/loop.sh" >/dev/null && ms "$bin/bladesim" test "$work/cases.t" >/dev/null # warm-up
loop=() runner=()
for _ in $(seq "$rounds"); do
    loop+=("$(ms sh "$work/loop.sh")")
    runner+=("$(ms "$bin/bladesim" test "$work/cases.t")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
l=$(median "${loop[@]}") r=$(median "${runner[@]}")
echo "shell loop (ms): ${loop[*]}"
echo "runner (ms):     ${runner[*]}"
awk -v r="$r" -v l="$l" 'BEGIN {
    printf "200 cases: runner %d ms, shell loop %d ms (medians of '"$rounds"'), ratio %.2f (limit 1.5)\n", r, l, r / l
    exit !(r / l <= 1.5) }'
