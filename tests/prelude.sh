# shellcheck shell=bash
# Read by the shell before each command line of the project's own cases
# (bladesim test --shell bash --prelude tests/prelude.sh):
#   SIMLIBEXEC, SIMBIN  the simulator's stand-ins, and the one for spinfab
#   as_cmd NAME ARGS... starts $HWX (hwx_cmd) with argv[0] set to NAME, through
#                       $HWX_WRAPPER (an emulator) when one is set
#   trace_lines FILE    a platform trace without what varies from run to run
#   every_command       every typical invocation ($INVOCATIONS, the file
#                       tests/invocations.txt), with its output and status
# shellcheck disable=SC2034 # for the cases
SIMLIBEXEC=$KORVA_SIM_LIBEXEC
SIMBIN=$KORVA_SIM_LIBEXEC/bin
as_cmd() { local n=$1; shift
  if [ -n "$HWX_WRAPPER" ]; then $HWX_WRAPPER -0 "$n" "$HWX" "$@"; else (exec -a "$n" "$HWX" "$@"); fi; }
# trace_lines FILE: a platform trace (KORVA_TRACE) without what changes from
# run to run: the process ids, the start time, the directory of the name
# started under and /dev/platform's descriptor.
trace_lines() { sed -E 's/^[0-9]+ //; s/^trace 1 [0-9T:-]+Z ([^ ]*\/)?/trace 1 TIME /
  s/^dev\.open -> [0-9]+$/dev.open -> FD/' "$1"; }
# every_command: every line of $INVOCATIONS (tests/invocations.txt) in turn,
# each shown as "$ COMMAND", its standard output and "? STATUS".
every_command() { local c ifs=$IFS
  IFS='
'
  for c in $(grep -v -e '^#' -e '^$' "$INVOCATIONS"); do
    IFS=$ifs
    echo "\$ $c"
    # shellcheck disable=SC2086 # the words of the command line
    PATH=$SIMBIN:$PATH as_cmd $c
    echo "? $?"
  done
  IFS=$ifs; }
# A bladesim test inside a case records its failures in the case's own
# home, not in the directory it runs in (the sources, for tests/runner/).
export BLADESIM_TEST_CACHE_DIR=$HOME/.bladesim-test-cache
