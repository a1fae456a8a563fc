#!/bin/sh
# Stand-in for the platform's error-log command: records its arguments, one
# line per run, in the simulator's error log.
dir=${KORVA_SIM_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/korva-sim}
mkdir -p "$dir" && printf '%s\n' "$*" >> "$dir/errlog"
