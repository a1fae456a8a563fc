#!/usr/bin/env bash
# Start-up cost of each command against two floors, C programs that only
# return 0, built on the spot with the same compiler and flags: a plain one,
# and one linked with the platform library (libkorvasim), which is what
# every command pays before its own work. Counts the instructions of the real
# process, single-stepped from exec to exit by the build's icount
# (tests/bench/icount.c), each run against a fresh simulated blade, in two
# environments: the caller's, and a minimal one holding only what the
# commands need (env -i PATH=... KORVA_SIM_DIR=...), where the floors are
# cheapest and a command's own start-up weighs most. The counts barely move
# from run to run, whatever else the machine does (docs/startup.md says by
# how much); they run --jobs (8) at a time. Then times each command against
# the floor side by side with hyperfine, a write command against a read one
# in alternating rounds, and reports the stripped size of the executable
# for each build found. Fails when a command's start-up costs more than 1.30 times the
# linked floor in either environment (diagosc without its test-method runs:
# those are its test).
#
# With --before OLD_BUILD the instruction counts of an earlier build are
# taken in the same run and shown beside the new ones (its own floors, its
# own library); only the new build is held to the limit. --counts stops
# after the instruction counts (no wall times, no sizes).
# Usage: scripts/bench_startup.sh [--counts] [--jobs N] [--before OLD_BUILD] [BUILD_DIR [PPC_BUILD_DIR]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
before='' counts='' jobs=8
while [ $# -gt 0 ]; do
    case $1 in
        --counts) counts=1; shift ;;
        --jobs) jobs=$2; shift 2 ;;
        --before) before=$(cd "$2" && pwd); shift 2 ;;
        *) break ;;
    esac
done
build=$(cd "${1:-$top/build}" && pwd)
ppc=$(cd "${2:-$top/build-ppc}" 2>/dev/null && pwd || echo "${2:-$top/build-ppc}")
"$top/scripts/deps.sh" hyperfine >&2
icount=$build/bin/icount
[ -x "$icount" ] || { echo "bench_startup: no $icount: cmake --build $build --target icount" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset KORVA_SLOTNO
cd "$work"

# Builds the floors of build $1 in directory $2 and sets up there the default
# blade that the timed runs use (each count makes a fresh blade of its own).
prepare() {
    local b=$1 dir=$2
    mkdir -p "$dir"
    cache() { sed -n "s/^$1:[A-Z]*=//p" "$b/CMakeCache.txt"; }
    local cc type flags
    cc=$(cache CMAKE_C_COMPILER)
    type=$(cache CMAKE_BUILD_TYPE)
    flags="$(cache CMAKE_C_FLAGS) $(cache "CMAKE_C_FLAGS_${type^^}")"
    # shellcheck disable=SC2086
    "$cc" $flags -o "$dir/floor" "$top/tests/bench/floor.c"
    # The linked floor as the build links it, the library reached as hwx_cmd
    # reaches it (a link: the way to the library is from the build's bin/);
    # an older build's through a run path.
    if [ -x "$b/bin/floor-lib" ]; then
        ln -s "$b/bin/floor-lib" "$dir/floor-lib"
    else
        # shellcheck disable=SC2086
        "$cc" $flags -o "$dir/floor-lib" "$top/tests/bench/floor.c" -L"$b/lib" -Wl,--no-as-needed -lkorvasim \
            -Wl,-rpath,"$b/lib"
    fi
    blade "$b" "$dir/blade"
}

# Makes a fresh blade of build $1 in directory $2; with $3 "refused", one
# whose test method cannot be opened.
blade() {
    rm -rf "$2"
    KORVA_SIM_DIR="$2" "$1/bin/bladesim" reset
    [ "${3:-}" != refused ] || KORVA_SIM_DIR="$2" "$1/bin/bladesim" fail diagOpenTmethod 1
}

# The typical invocation of each command (the first line of each link in
# tests/invocations.txt), for build $1 set up in $2; "refused:" runs on the
# blade whose test method cannot be opened.
cases_of() {
    local bin=$1/bin dir=$2 line
    printf '%s\n' "floor|$dir/floor" "floor-lib|$dir/floor-lib"
    while IFS= read -r line; do
        printf '%s\n' "${line%% *}|$bin/$line"
        if [ "${line%% *}" = diagosc ]; then
            printf '%s\n' "diagosc-startup|refused:$bin/$line"
        fi
    done < <(awk '!/^#/ && NF && !seen[$1]++' "$top/tests/invocations.txt")
}

# Counts the instructions of one case of build $1 in environment $2 (caller
# or minimal) into file $4, the command's own process only, against a fresh
# blade of its own.
instructions() {
    local b=$1 where=$2 line=$3 out=$4 words
    local blade=$work/blades/${out##*/}
    if [[ $line == refused:* ]]; then
        blade "$b" "$blade" refused
        line=${line#refused:}
    else
        blade "$b" "$blade"
    fi
    read -ra words <<<"$line"
    local path=$b/libexec/korva-sim/bin:$PATH
    local run=(env PATH="$path" KORVA_SIM_DIR="$blade" KORVA_SIM_LIBEXEC="$b/libexec/korva-sim")
    [ "$where" = minimal ] && run=(env -i PATH="$path" KORVA_SIM_DIR="$blade")
    # A command's own failing status is no failure of the count.
    "${run[@]}" "$icount" -o "$out" "${words[@]}" >/dev/null 2>&1 || true
    [ -s "$out" ] || { echo "bench_startup: no count of $line" >&2; exit 1; }
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

declare -A ir
names=()
# Starts the counts of build $2 (tag $1), set up in $3, --jobs at a time.
measure() { # TAG BUILD DIR
    local tag=$1 b=$2 dir=$3 c where
    prepare "$b" "$dir"
    mkdir -p "$work/counts" "$work/blades"
    while IFS= read -r c; do
        [ "$tag" = new ] && names+=("${c%%|*}")
        for where in caller minimal; do
            while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do wait -n || exit 1; done
            instructions "$b" "$where" "${c#*|}" "$work/counts/$tag:$where:${c%%|*}" &
        done
    done < <(cases_of "$b" "$dir")
}
measure new "$build" "$work/new"
[ -n "$before" ] && measure old "$before" "$work/old"
while [ -n "$(jobs -pr)" ]; do wait -n || exit 1; done
for f in "$work"/counts/*:*; do ir[${f##*/}]=$(cat "$f"); done

# Wall time of the new build in the caller's environment, side by side.
declare -A wallratio
if [ -z "$counts" ]; then
export KORVA_SIM_DIR="$work/new/blade" KORVA_SIM_LIBEXEC="$build/libexec/korva-sim"
export PATH="$build/libexec/korva-sim/bin:$PATH"
bin=$build/bin
hyper=()
while IFS= read -r c; do
    [[ ${c#*|} == refused:* ]] || hyper+=(-n "${c%%|*}" "${c#*|}")
done < <(cases_of "$build" "$work/new")
hyperfine -N --warmup 20 --runs 300 --export-json "$work/wall.json" "${hyper[@]}" >/dev/null 2>&1
while read -r k v; do wallratio[$k]=$v; done < <(python3 - "$work/wall.json" <<'PY'
import json
import sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for k, v in r.items():
    print(k, f"{v / r['floor']:.2f}")
PY
)
fi

# One cell: the new figure $1, as "old → new" with --before ($2 the old one).
cell() {
    if [ -n "$before" ]; then echo "$2 → $1"; else echo "$1"; fi
}
echo "| command | instructions, caller's environment | ratio to floor | ratio to linked floor" \
    "| instructions, minimal environment | ratio to linked floor | wall-time ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|"
worst=0
for name in "${names[@]}"; do
    row="| $name"
    for where in caller minimal; do
        n=${ir[new:$where:$name]}
        nl=$(ratio "$n" "${ir[new:$where:floor-lib]}")
        o='' ol=''
        if [ -n "$before" ]; then
            o=${ir[old:$where:$name]}
            ol=$(ratio "$o" "${ir[old:$where:floor-lib]}")
        fi
        row+=" | $(cell "$n" "$o")"
        [ "$where" = caller ] &&
            row+=" | $(cell "$(ratio "$n" "${ir[new:$where:floor]}")" \
                "${o:+$(ratio "$o" "${ir[old:$where:floor]}")}")"
        row+=" | $(cell "$nl" "$ol")"
        [ "$name" = diagosc ] && continue
        awk -v r="$nl" -v w="$worst" 'BEGIN {exit !(r > w)}' && worst=$nl
    done
    echo "$row | ${wallratio[$name]:-} |"
done
echo
echo "Highest instruction ratio to the linked floor, in either environment: $worst" \
    "(limit 1.30; diagosc counted without its runs)"
if [ -n "$counts" ]; then
    awk -v r="$worst" 'BEGIN {exit !(r <= 1.30)}'
    exit
fi
# A write against a read, side by side: 21 rounds of 100 runs of the pair,
# each round's ratio of medians, and the median of those, so that a change
# in the machine's load falls on both alike.
pair=()
for _ in $(seq 21); do
    hyperfine -N --warmup 10 --runs 100 --export-json "$work/pair.json" \
        "$bin/hwtrigger -slot 3 -state 1" "$bin/getcpslot" >/dev/null 2>&1
    pair+=("$(python3 - "$work/pair.json" <<'PY'
import json
import sys
r = [x["median"] for x in json.load(open(sys.argv[1]))["results"]]
print(f"{r[0] / r[1]:.3f}")
PY
)")
done
sorted=$(printf '%s\n' "${pair[@]}" | sort -n)
echo "Write against read, wall time (hwtrigger / getcpslot, median of 21 rounds):" \
    "$(sed -n 11p <<<"$sorted") (limit 1.20; rounds from $(head -1 <<<"$sorted") to" \
    "$(tail -1 <<<"$sorted"))"
echo
echo "| build | stripped hwx_cmd (bytes) |"
echo "|---|---:|"
strip -o "$work/hwx.x86" "$bin/hwx_cmd"
echo "| x86-64 | $(stat -c %s "$work/hwx.x86") |"
if [ -x "$ppc/bin/hwx_cmd" ] && command -v powerpc-linux-gnu-strip >/dev/null; then
    powerpc-linux-gnu-strip -o "$work/hwx.ppc" "$ppc/bin/hwx_cmd"
    echo "| PowerPC | $(stat -c %s "$work/hwx.ppc") |"
fi
awk -v r="$worst" 'BEGIN {exit !(r <= 1.30)}'
