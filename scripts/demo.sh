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

# Shows a command line, runs it, and shows its exit status, kept in last;
# notes the command as shown.
shown=' ' last=0
run() {
    shown+="$1 "
    printf '$ %s\n' "$*"
    "$@"
    last=$?
    printf '[exit %d]\n\n' $last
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
section "Carry a run number across a power cycle in slot 3's parameter record"
run savebladeparameters --slot 3 -data run 42
run bladesim get nvram.3
# Each command is its own process: the text lives only in the blade's record.
run getbladeparameters --slot 3

section "Write an MMI status byte by name, then read it back"
run setMMI -reg DIAG_STATUS -data POST_INIT
run getMMI -reg DIAG_STATUS


# (voltage margins, burn-in log mode, reference clock, PLL status)
section "Margin the voltages of slot 3 high, then low, then back to nominal"
run voltagemargin --slot 3 -margin HIGH
run voltagemargin --slot 3 -margin LOW
run voltagemargin --slot 3 -margin NOMINAL
run bladesim get margin.3

section "Set the burn-in log mode of slot 3 to FIRST_IN and read it back"
run burninlogmode --slot 3 -get
run burninlogmode --slot 3 -mode FIRST_IN
run burninlogmode --slot 3 -get

section "Read the reference clock, switch it off, and back on"
run referenceclock
run referenceclock OFF
run referenceclock
run referenceclock ON

section "The PLL state of slot 3: in sync, then NOLOCAL as set in the simulator"
run getpllstatus --slot 3
run bladesim set pll.3 1
run getpllstatus --slot 3


# (oscillator test)
section "Measure the oscillator of slot 3: three passes of ten test-method runs"
run diagosc -show 1 -passcnt 3 -slot 3

section "An oscillator 100 kHz fast fails its limits and raises an error-log entry"
run bladesim set osc.khz 212600
run diagosc -slot 3
run bladesim errlog
run bladesim set osc.khz 212500


# (spinfab and logdata)
section "A spinfab test through the simulator's stand-in, its results appended to a log"
# The wrapper reaches the simulated platform's spinfab by itself.
cd "$work" || exit 1
for code in 0 2; do
    run bladesim set spinfab.exit $code
    run spinfab -nmegs 100 -ports 4
    run logdata burnin.log "spinfab -nmegs 100 -ports 4: exit $last"
done
run cat burnin.log


# A command the session has not shown yet (one added since it was written)
# runs in its typical invocation.
others=()
while IFS= read -r line; do
    case $shown in *" ${line%% *} "*) ;; *) others+=("$line") ;; esac
done < <(awk '!/^#/ && NF && !seen[$1]++' "$top/tests/invocations.txt")
if [ ${#others[@]} -gt 0 ]; then
    section "The other commands"
    for line in "${others[@]}"; do
        read -ra words <<<"$line"
        run "${words[@]}"
    done
fi

section "What the commands asked of the platform"
run bladesim calls
