#!/bin/sh
# Stand-in for the platform's spinfab test: prints its arguments, records the
# run in the call log and exits with the simulator's spinfab.exit. The state
# is read by standin-state beside it, with the library's own reader: a state
# the library refuses is refused here with the library's line and exit 5,
# nothing recorded.
# Found from where this script really is, a link to it followed.
here=$(dirname "$(readlink -f "$0")")
code=$("$here/../standin-state" spinfab "$*") || exit
echo "spinfab: $*"
exit "$code"
