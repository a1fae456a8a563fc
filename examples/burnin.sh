#!/bin/sh
# Burn-in of the blade in slot SLOT, one power cycle of the rack: checks, the
# oscillator at each voltage margin, the fabric. The blade's parameter record
# keeps one mark (P) a passed run. Exit status 0 passed, 1 failed.
# Usage: burnin.sh SLOT [LOG]   (SPINFAB_DIR: where the platform's spinfab is)
slot=${1:?usage: burnin.sh SLOT [LOG]} log=${2:-burnin.log}
fail() {
    echo "burnin: slot $slot: $1"
    logdata "$log" "slot $slot: FAILED: $1"
    setMMI -reg DIAG_STATUS -data POST_FAILINIT
    exit 1
}
cp=$(getcpslot) || fail "no control processor"
[ "${cp##* }" != "$slot" ] || fail "the control processor's own slot"
marks=$(getbladeparameters --slot "$slot") || fail "parameter record unreadable"
run=$((${#marks} + 1))
logdata "$log" "slot $slot: run $run started $(date -u '+%Y-%m-%d %H:%M:%S')"
burninlogmode --slot "$slot" -mode FIRST_IN || fail "error log mode not set"
getpllstatus --slot "$slot" | grep -q ' SYNC state$' || fail "PLL not in sync"
for margin in HIGH LOW NOMINAL; do
    voltagemargin --slot "$slot" -margin $margin >/dev/null || fail "margin $margin not set"
    diagosc -slot "$slot" -burnin 1 >/dev/null || fail "oscillator out of limits at $margin margin"
done
PATH=${SPINFAB_DIR:+$SPINFAB_DIR:}$PATH "$(command -v spinfab)" -nmegs 10 -ports 2 >/dev/null ||
    fail "fabric test"
savebladeparameters --slot "$slot" -offset $((run - 1)) -data P >/dev/null || fail "parameter record full"
setMMI -reg DIAG_STATUS -data INIT_COMPLETE || fail "diagnostic status not written"
echo "burnin: slot $slot: run $run passed"
