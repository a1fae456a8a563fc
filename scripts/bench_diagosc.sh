#!/usr/bin/env bash
# Measures what diagosc costs beyond its test-method runs: `diagosc -passcnt 10`
# (100 runs of the test method) side by side with 100 bare runs of the
# simulator's test method through the same library (tmethod_starts), and
# prints the ratio of their mean times. It should stay under 1.15.
# Usage: scripts/bench_diagosc.sh [BUILD_DIR] [ROUNDS]
# Uses hyperfine when it is installed (BENCH_LOOP=1: not), else a plain
# alternating loop.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rounds=${2:-20}
if [ ! -x "$build/bin/diagosc" ] || [ ! -x "$build/bin/tmethod_starts" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build "$build" -j "$(nproc)" >/dev/null || exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KORVA_SIM_DIR="$work/blade" PATH="$build/bin:$PATH"
unset KORVA_SLOTNO KORVA_SIM_LIBEXEC
bladesim reset || exit 1

osc="$build/bin/diagosc -passcnt 10"
bare="$build/bin/tmethod_starts 100"
# Both must do their work; a failing side would measure nothing.
$osc >/dev/null || { echo "bench: diagosc failed" >&2; exit 1; }
[ "$(bladesim calls | grep -c ^oscillatortest)" -eq 100 ] || { echo "bench: diagosc did not run 100 times" >&2; exit 1; }
$bare || exit 1

if [ -z "${BENCH_LOOP:-}" ] && command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 3 --runs "$rounds" --prepare "bladesim clearlogs" \
        --export-json "$work/times.json" "$osc" "$bare" || exit 1
    read -r mosc mbare < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["mean"], r[1]["mean"])' "$work/times.json")
else
    # Alternate the two so that drift of the machine hits both alike.
    now() { date +%s%N; }
    tosc=0 tbare=0
    for ((i = 0; i < rounds; i++)); do
        bladesim clearlogs
        t0=$(now); $osc >/dev/null; t1=$(now)
        bladesim clearlogs
        $bare; t2=$(now)
        tosc=$((tosc + t1 - t0)) tbare=$((tbare + t2 - t1))
    done
    mosc=$(awk -v t="$tosc" -v n="$rounds" 'BEGIN { print t / n / 1e9 }')
    mbare=$(awk -v t="$tbare" -v n="$rounds" 'BEGIN { print t / n / 1e9 }')
fi
awk -v a="$mosc" -v b="$mbare" 'BEGIN {
    printf "diagosc -passcnt 10: %.1f ms   100 bare test-method runs: %.1f ms   ratio %.3f\n",
        a * 1000, b * 1000, a / b }'
