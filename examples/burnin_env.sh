# shellcheck shell=bash
# Read by every case of burnin.t: the burn-in script as a case runs it, with
# the simulator's spinfab (the platform's fabric test) first on its PATH.
burnin() { SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" "$@"; }
