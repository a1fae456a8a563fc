#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) in build-fuzz and
# runs each for a bounded time, seeded from the transcript cases.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 20 seconds, every target)
# A crash, a sanitizer report, a leak, a left-open descriptor or a hang fails
# the run; the input that caused it is kept in build-fuzz/artifacts/. Each
# target runs in a scratch directory of its own, with its own simulated blade
# and only the simulator's stand-ins and /usr/bin:/bin on PATH. The product
# code is built with the sanitizers, the stand-ins without: they are the
# fixture, and a sanitized start would cost more than the input. For a long
# campaign, without slowing the other builds on the machine:
#   nice -n 19 scripts/fuzz.sh 1800 argv_fuzz
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift $(( $# > 0 ? 1 : 0 ))
build="$top/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVA_FUZZ=ON -DBUILD_TESTING=OFF -DKORVA_WERROR=ON -DKORVA_SANITIZE=fuzzer-no-link,address,undefined \
    -DKORVA_SANITIZE_STANDINS=OFF \
    >/dev/null || exit 1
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

status=0
for target in "${targets[@]}"; do
    case $target in
        argv_fuzz) corpus=argv max_len=1024 ;;
        tmethod_output_fuzz) corpus=tmethod max_len=8192 ;; # past the reader's 1999-character pieces
        *) echo "fuzz: unknown target $target" >&2; status=1; continue ;;
    esac
    scratch=$(mktemp -d "$tmp/korva-fuzz-$target.XXXXXX")
    mkdir -p "$scratch/corpus" && cp "$seeds/$corpus"/* "$scratch/corpus/" 2>/dev/null
    log="$build/$target.log"
    (cd "$scratch" && env -i HOME="$scratch" PATH="$build/libexec/korva-sim/bin:/usr/bin:/bin" \
        KORVA_FUZZ_SCRATCH="$scratch" KORVA_SIM_DIR="$scratch/sim" \
        KORVA_SIM_LIBEXEC="$build/libexec/korva-sim" LC_ALL=C \
        ASAN_OPTIONS="$asan" \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87 \
        "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$scratch/corpus" >"$log" 2>&1)
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ $rc -eq 0 ]; then
        echo "fuzz: $target passed (${runs:-?} inputs in ${seconds}s)"
    else
        status=1
        echo "fuzz: $target FAILED (status $rc); its log: $log"
        grep -E 'ERROR|runtime error|fuzz:|SUMMARY|Test unit written' "$log" | head -20
    fi
    rm -rf "$scratch"
done
exit $status
