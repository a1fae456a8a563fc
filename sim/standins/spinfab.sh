#!/bin/sh
# Stand-in for the platform's spinfab test: prints its arguments, records the
# run in the call log and exits with the simulator's spinfab.exit. The state
# is read by standin-state beside it, with the library's own reader: a state
# the library refuses is refused here with the library's line and exit 5,
# nothing recorded.
# In the stand-in directory the simulator uses ($KORVA_SIM_LIBEXEC), else
# beside the directory this script really is in (a link to it followed).
reader=${KORVA_SIM_LIBEXEC:-/nonexistent}/standin-state
[ -x "$reader" ] || reader=$(dirname "$(dirname "$(readlink -f "$0")")")/standin-state
code=$("$reader" spinfab "$*") || exit
echo "spinfab: $*"
exit "$code"
