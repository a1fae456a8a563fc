#!/bin/sh
# Stand-in for the platform's error-log command: records its arguments, one
# line per run, in the simulator's error log, through standin-state beside
# it, which judges the state as the library does and never creates the state
# directory.
# In the stand-in directory the simulator uses ($KORVA_SIM_LIBEXEC), else
# beside this script (a link to it followed).
reader=${KORVA_SIM_LIBEXEC:-/nonexistent}/standin-state
[ -x "$reader" ] || reader=$(dirname "$(readlink -f "$0")")/standin-state
exec "$reader" errlog "$*"
