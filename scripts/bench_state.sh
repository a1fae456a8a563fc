#!/usr/bin/env bash
# The state layer's cost with the default blade and with the largest state
# the simulator accepts (a tmethod.output as long as there is room for, a
# fault on each operation the command does not call, a queue of 1000
# counts): callgrind's instruction counts of getcpslot and hwtrigger on
# both, and of every command on the default blade, for each build given
# (side by side: give the build before a change and the one after).
# Usage: scripts/bench_state.sh BUILD_DIR [BUILD_DIR...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" valgrind bc >&2
[ $# -gt 0 ] || set -- "$top/build"

# The operations a fault can be set on, from the list of platform operations.
mapfile -t ops < <(sed -nE 's/^PLATFORM_FUNCTION\( *([A-Za-z0-9_]+).*/\1/p; s/^DEVICE_STEP\( *"([^"]+)".*/\1/p' \
    "$top/src/platform/platform_ops.def")

ir() { # COMMAND ARGS...: its own instructions (a failing status is no failure here)
    { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || true; } |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

largest() { # BLADESIM DIR OPS-THE-COMMAND-CALLS...
    local bs=$1 dir=$2 op lo=0 hi=70000 mid
    shift 2
    KORVA_SIM_DIR=$dir "$bs" reset
    for op in "${ops[@]}"; do
        case " $* " in *" $op "*) continue ;; esac
        KORVA_SIM_DIR=$dir "$bs" fail "$op" 1
    done
    KORVA_SIM_DIR=$dir "$bs" set osc.counts "$(seq 39475000 39475999 | tr '\n' ' ')"
    while [ $((hi - lo)) -gt 1 ]; do
        mid=$(((lo + hi) / 2))
        if KORVA_SIM_DIR=$dir "$bs" set tmethod.output "$(head -c "$mid" /dev/zero | tr '\0' x)" 2>/dev/null
        then lo=$mid; else hi=$mid; fi
    done
    KORVA_SIM_DIR=$dir "$bs" set tmethod.output "$(head -c "$lo" /dev/zero | tr '\0' x)"
}

# The typical invocation of each command: the first line of each link in
# tests/invocations.txt.
mapfile -t commands < <(awk '!/^#/ && NF && !seen[$1]++' "$top/tests/invocations.txt")

for build in "$@"; do
    build=$(cd "$build" && pwd)
    work=$(mktemp -d)
    bs=$build/bin/bladesim
    export KORVA_SIM_LIBEXEC=$build/libexec/korva-sim
    largest "$bs" "$work/cp" sysModInit_v1 sysCtrlGetCpSlot sysModClose
    largest "$bs" "$work/hw" sysModInit_v1 sysCtrlHWTrigger sysModClose
    echo "== $build (largest state: $(wc -c < "$work/hw/state") bytes)"
    for c in "${commands[@]}"; do
        read -ra words <<<"$c"
        KORVA_SIM_DIR=$work/default "$bs" reset
        d=$(cd "$work" && PATH="$KORVA_SIM_LIBEXEC/bin:$PATH" KORVA_SIM_DIR=$work/default ir "$build/bin/${words[0]}" "${words[@]:1}")
        line=$(printf '%-42s default %8s' "$c" "$d")
        case ${words[0]} in
            getcpslot | hwtrigger)
                big=$work/cp
                [ "${words[0]}" = hwtrigger ] && big=$work/hw
                l=$(cd "$work" && KORVA_SIM_DIR=$big ir "$build/bin/${words[0]}" "${words[@]:1}")
                line+=$(printf '  largest %8s  ratio %s' "$l" "$(echo "scale=3; $l / $d" | bc)") ;;
        esac
        echo "$line"
    done
    rm -rf "$work"
done
