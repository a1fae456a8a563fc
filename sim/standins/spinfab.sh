#!/bin/sh
# Stand-in for the platform's spinfab test: prints its arguments, records the
# run in the call log and exits with the simulator's spinfab.exit. The state
# is read by standin-state beside it, with the library's own reader: a state
# the library refuses is refused here with the library's line and exit 5,
# nothing recorded.
# This script is bin/spinfab of the stand-in directory: a directory of its
# own, to be put on PATH before the spinfab command's link, so that the
# command's shell finds this one. standin-state is in the stand-in directory
# the simulator uses ($KORVA_SIM_LIBEXEC), else in the directory above the
# one this script really is in (a link to it followed).
reader=${KORVA_SIM_LIBEXEC:-/nonexistent}/standin-state
[ -x "$reader" ] || reader=$(dirname "$(dirname "$(readlink -f "$0")")")/standin-state
# Its answer (bladesim load --trace, a scenario's answer lines) and the exit
# status as that answer left it, taken in one step of the state, so that
# runs at the same time each get their own; the run is recorded then too.
args=$*
answer=$("$reader" spinfab "$args") || exit
code=${answer#* }
answer=${answer%% *}
# Any other answer than 0 is how the platform's spinfab ends, without its
# output: a status as a wait gives it, a signal (killing the stand-in) or an
# exit status.
case $answer in
    0) ;;
    *)
        [ $((answer & 127)) -eq 0 ] || kill -s "$(kill -l $((answer & 127)))" $$
        exit $(((answer >> 8) & 255)) ;;
esac
echo "spinfab: $args"
exit "$code"
