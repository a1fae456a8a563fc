#!/bin/sh
# Stand-in for the platform's error-log command: records its arguments, one
# line per run, in the simulator's error log, through standin-state beside
# it, which judges the state as the library does and never creates the state
# directory.
# Found from where this script really is, a link to it followed.
here=$(dirname "$(readlink -f "$0")")
exec "$here/standin-state" errlog "$*"
