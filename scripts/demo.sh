#!/usr/bin/env bash
# The main job: builds and installs the commands with the simulated blade,
# then runs a short burn-in style session against a fresh blade, showing each
# command line, its output and its exit status.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" || exit 1
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$top/build" -j "$(nproc)" >/dev/null || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$top/build" --prefix "$work/prefix" >/dev/null || exit 1
export PATH="$work/prefix/bin:$PATH" KORVA_SIM_DIR="$work/blade"
unset KORVA_SLOTNO

# Shows a command line, runs it, and shows its exit status.
run() {
    printf '$ %s\n' "$*"
    "$@"
    printf '[exit %d]\n\n' $?
}
section() { printf '### %s\n\n' "$*"; }

section "A fresh simulated blade"
run bladesim reset

section "The control processor's slot"
run getcpslot

section "Trigger the hardware line of slot 3, then clear it"
run hwtrigger -slot 3 -state 1
run bladesim get trigger.3
run hwtrigger -slot 3 -state 0
run bladesim get trigger.3

section "The executable itself only runs through its links"
run hwx_cmd

# (parameter store and MMI registers)


# (voltage margins, burn-in log mode, reference clock, PLL status)


# (oscillator test)


# (spinfab and logdata)
section "A spinfab test through the simulator's stand-in, its results appended to a log"
# The platform's spinfab comes first on PATH, so the wrapper, which shares
# its name, is started by its path.
PATH="$work/prefix/lib/korva-sim/bin:$PATH"
cd "$work" || exit 1
for code in 0 2; do
    run bladesim set spinfab.exit $code
    printf '$ %s\n' "prefix/bin/spinfab -nmegs 100 -ports 4"
    prefix/bin/spinfab -nmegs 100 -ports 4
    rc=$?
    printf '[exit %d]\n\n' $rc
    run logdata burnin.log "spinfab -nmegs 100 -ports 4: exit $rc"
done
run cat burnin.log


section "What the commands asked of the platform"
run bladesim calls
