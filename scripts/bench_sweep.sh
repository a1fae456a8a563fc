#!/usr/bin/env bash
# The cost of bladesim sweep: a sweep of N points at -j 1 beside N + 1 plain
# runs of the same script (bladesim run, each with a fresh blade of its own),
# to stay within 1.5. The script is a check of three commands (9 points)
# and examples/burnin.sh with the spinfab stand-in as its fabric test (157
# points). The two take turns, ROUNDS (5) times each, so that the machine's
# load falls on both alike; prints the median of each, and their ratio (exit
# status 1 when a ratio is over 1.5).
# Usage: scripts/bench_sweep.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${ROUNDS:-5}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%s\n' 'getcpslot >/dev/null || exit 1' 'getpllstatus --slot 3 >/dev/null || exit 1' \
    'setMMI -reg DIAG_STATUS -data INIT_COMPLETE >/dev/null 2>&1' 'echo done' > check.sh
export SPINFAB_DIR=$build/libexec/korva-sim/bin

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The seconds of one sweep at -j 1, and of N + 1 plain runs.
sweep_once() { # SCRIPT ARG...
    local t0
    t0=$(now)
    "$bin/bladesim" sweep -j 1 -- sh "$@" >/dev/null || [ $? -eq 1 ]
    echo "$(now) - $t0" | bc
}
runs_once() { # COUNT SCRIPT ARG...
    local n=$1 t0 i
    shift
    t0=$(now)
    for ((i = 0; i < n; i++)); do
        "$bin/bladesim" run -- sh "$@" >/dev/null
    done
    echo "$(now) - $t0" | bc
}

failed=0
bench() { # NAME SCRIPT ARG...
    local name=$1 points r s=() p=()
    shift
    points=$("$bin/bladesim" sweep --list -- sh "$@" | wc -l)
    for ((r = 0; r < rounds; r++)); do
        s+=("$(sweep_once "$@")")
        p+=("$(runs_once $((points + 1)) "$@")")
    done
    local ms mp ratio
    ms=$(printf '%s\n' "${s[@]}" | median)
    mp=$(printf '%s\n' "${p[@]}" | median)
    ratio=$(echo "scale=3; $ms / $mp" | bc)
    printf '%-10s %4d points: sweep -j 1 %7.3f s, %d plain runs %7.3f s, ratio %s\n' \
        "$name" "$points" "$ms" $((points + 1)) "$mp" "$ratio"
    if [ "$(echo "$ratio > 1.5" | bc)" = 1 ]; then failed=1; fi
}
bench check.sh "$work/check.sh"
bench burnin.sh "$top/examples/burnin.sh" 3
exit "$failed"
