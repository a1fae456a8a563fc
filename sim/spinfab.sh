#!/bin/sh
# Stand-in for the platform's spinfab test: prints its arguments, records the
# run in the call log and exits with the simulator's spinfab.exit.
dir=${KORVA_SIM_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/korva-sim}
echo "spinfab: $*"
code=
if [ -r "$dir/state" ]; then
    printf 'spinfab %s\n' "$*" >> "$dir/calls"
    code=$(sed -n 's/^spinfab\.exit //p' "$dir/state")
fi
exit "${code:-0}"
