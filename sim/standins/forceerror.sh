#!/bin/sh
# Stand-in for the platform's error-log command: records its arguments, one
# line per run, in the simulator's error log. The state directory is chosen
# as the library chooses it, and never created here.
# The build puts the lines of state_dir.sh here.
@KORVA_STATE_DIR_SH@
[ -d "$dir" ] || say "cannot write the error log in $dir: No such file or directory"
printf '%s\n' "$*" >> "$dir/errlog"
