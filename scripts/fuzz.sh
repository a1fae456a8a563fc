#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) in build-fuzz and
# runs each for a bounded time, seeded from the transcript cases.
#   scripts/fuzz.sh [--before OLD_BUILD] [SECONDS] [TARGET...]   (default: 20 seconds, every target)
#   scripts/fuzz.sh --configure
# A crash, a sanitizer report, a leak, a left-open descriptor or a hang fails
# the run; the input that caused it is kept in build-fuzz/artifacts/. Each
# target runs in a scratch directory of its own, with its own simulated blade
# and only the simulator's stand-ins and /usr/bin:/bin on PATH. The product
# code is built with the sanitizers, the stand-ins without: they are the
# fixture, and a sanitized start would cost more than the input. For a long
# campaign, without slowing the other builds on the machine:
#   nice -n 19 scripts/fuzz.sh 1800 argv_fuzz
# Each target's line gives its inputs a second, of the wall's time and of its
# own CPU time; below 5000 a CPU second, argv_fuzz's line warns (a loaded
# machine slows the wall's rate, the CPU's much less), and the run passes.
# With --before OLD_BUILD (the build-fuzz directory of an older tree) each
# target of that build runs at the same time as this one's, side by side on
# the same seeds, and both rates are shown.
# With --configure it only configures build-fuzz (the static stage reads
# its compile commands).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
before='' configure=''
case ${1:-} in
    --before)
        before=$(cd "${2:?--before needs a build directory}" && pwd) || exit 1
        shift 2 ;;
    --configure) configure=1; shift ;;
esac
seconds=${1:-20}
shift $(( $# > 0 ? 1 : 0 ))
build="$top/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVA_FUZZ=ON -DBUILD_TESTING=OFF -DKORVA_WERROR=ON -DKORVA_SANITIZE=fuzzer-no-link,address,undefined \
    -DKORVA_SANITIZE_STANDINS=OFF \
    >/dev/null || exit 1
[ -z "$configure" ] || exit 0
cmake --build "$build" -j "$jobs" >/dev/null || { cmake --build "$build" 2>&1 | tail -30; exit 1; }
standin="$build/libexec/korva-sim/oscillatortest"
if nm "$standin" | grep -q ' __asan_init$'; then
    echo "fuzz: $standin is built with the sanitizers (KORVA_SANITIZE_STANDINS)" >&2
    exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets <"$build/fuzz/targets.txt"
    grep -qx tmethod_output_fuzz "$build/fuzz/targets.txt" ||
        echo "fuzz: tmethod_output_fuzz not built: src/osc/osc.h declares no readTmethodOutput"
fi
seeds="$build/seeds"
rm -rf "$seeds"
python3 "$top/scripts/fuzz_seeds.py" "$build/fuzz/links.txt" "$seeds" "$top"/tests/cases/*.t || exit 1
mkdir -p "$build/artifacts"
# The scratch directories live in memory where there is room: every command
# that changes the blade writes a new state file.
tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm

# The seeder writes the runs the stand-in would make on each case's blade:
# on the default blade, what it writes must be what the stand-in prints.
check=$(mktemp -d "$tmp/korva-fuzz-check.XXXXXX")
printf -- '-ports 0/0\n' | env -i KORVA_SIM_DIR="$check/sim" "$standin" >"$check/output"
sum=$(sha1sum <"$check/output")
if ! cmp -s "$check/output" "$seeds/tmethod/${sum%% *}"; then
    echo "fuzz: fuzz_seeds.py's default test-method output is not the stand-in's:" >&2
    cat "$check/output" >&2
    rm -rf "$check"
    exit 1
fi
rm -rf "$check"

# An allocation of more than 64 MiB fails, as it does on the blade, rather
# than ending the run: a blade's settings can ask for a device table that large.
asan=halt_on_error=1:detect_leaks=1:exitcode=86:allocator_may_return_null=1:max_allocation_size_mb=64

# run BUILD TARGET CORPUS MAX_LEN NAME: runs BUILD's TARGET on the seeds of
# CORPUS in a scratch directory of its own, its log in $build/NAME.log; its
# status, and its CPU time as `times` gives it (in a line after the shell's
# own) in $build/NAME.cpu.
run() {
    local dir=$1 target=$2 corpus=$3 max_len=$4 name=$5 scratch rc
    scratch=$(mktemp -d "$tmp/korva-fuzz-$name.XXXXXX")
    mkdir -p "$scratch/corpus" && cp "$seeds/$corpus"/* "$scratch/corpus/" 2>/dev/null
    (cd "$scratch" && env -i HOME="$scratch" PATH="$dir/libexec/korva-sim/bin:/usr/bin:/bin" \
        KORVA_FUZZ_SCRATCH="$scratch" KORVA_SIM_DIR="$scratch/sim" \
        KORVA_SIM_LIBEXEC="$dir/libexec/korva-sim" LC_ALL=C \
        ASAN_OPTIONS="$asan" \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87 \
        "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
        "$scratch/corpus" >"$build/$name.log" 2>&1
     rc=$?
     times >"$build/$name.cpu" # this shell's times, then the fuzzer's
     exit $rc)
    rc=$?
    rm -rf "$scratch"
    return $rc
}

# Milliseconds of a time as `times` writes it (XmY.YYYs).
ms_of() {
    local t=${1%s} m s
    m=${t%%m*} s=${t#*m}
    echo $(( 10#$m * 60000 + 10#${s%.*} * 1000 + 10#${s#*.} ))
}

# measure NAME: sets runs, per_second (libFuzzer's own figure) and
# per_cpu_second for the run of that name.
measure() {
    local user sys ms
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$1.log")
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$1.log")
    read -r user sys < <(tail -n 1 "$build/$1.cpu")
    ms=$(( $(ms_of "$user") + $(ms_of "$sys") ))
    runs=${runs:-0} per_second=${per_second:-0}
    per_cpu_second=$(( runs * 1000 / (ms > 0 ? ms : 1) ))
}

status=0
for target in "${targets[@]}"; do
    case $target in
        argv_fuzz) corpus=argv max_len=1024 ;;
        tmethod_output_fuzz) corpus=tmethod max_len=8192 ;; # past the reader's 1999-character pieces
        *) echo "fuzz: unknown target $target" >&2; status=1; continue ;;
    esac
    if [ -n "$before" ]; then
        run "$before" "$target" "$corpus" "$max_len" "$target-before" &
        old=$!
    fi
    run "$build" "$target" "$corpus" "$max_len" "$target"
    rc=$?
    if [ -n "$before" ]; then
        wait "$old"
        measure "$target-before"
        echo "fuzz: $target of $before, side by side: $runs inputs in ${seconds}s," \
            "$per_second a second, $per_cpu_second a second of its CPU time"
    fi
    log="$build/$target.log"
    if [ $rc -eq 0 ]; then
        measure "$target"
        echo "fuzz: $target passed ($runs inputs in ${seconds}s: $per_second a second," \
            "$per_cpu_second a second of its CPU time)"
        if [ "$target" = argv_fuzz ] && [ "$seconds" -ge 10 ] && [ "$per_cpu_second" -lt 5000 ]; then
            echo "fuzz: warning: argv_fuzz ran under 5000 inputs a second of its CPU time"
        fi
    else
        status=1
        echo "fuzz: $target FAILED (status $rc); its log: $log"
        grep -E 'ERROR|runtime error|fuzz:|SUMMARY|Test unit written' "$log" | head -20
    fi
done
exit $status
