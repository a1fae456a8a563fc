#!/usr/bin/env bash
# Builds and runs the test suite. With no arguments every stage runs; name
# stages to run only those (for the inner loop: scripts/test.sh native).
#   native   the x86-64 build and its whole suite
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(native)

"$top/scripts/deps.sh" || exit 1

stage_native() {
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build "$top/build" -j "$jobs" &&
        (cd "$top/build" && ctest -j "$jobs" --output-on-failure)
}

results=()
status=0
for stage in "${stages[@]}"; do
    if ! declare -F "stage_$stage" >/dev/null; then
        echo "test.sh: unknown stage $stage" >&2
        exit 2
    fi
    echo "=== stage $stage"
    start=$SECONDS
    if "stage_$stage"; then r=passed; else r=FAILED; status=1; fi
    results+=("$(printf '%-10s %s (%ds)' "$stage" "$r" $((SECONDS - start)))")
    echo "=== stage $stage: $r"
done
echo "=== summary"
printf '%s\n' "${results[@]}"
exit $status
