# Read by the shell before each command line of the project's own cases
# (bladesim test --shell bash --prelude tests/prelude.sh):
#   SIMLIBEXEC, SIMBIN  the simulator's stand-ins, and the one for spinfab
#   PREFIX              the installation the commands on PATH belong to
#   as_cmd NAME ARGS... starts $HWX (hwx_cmd) with argv[0] set to NAME, through
#                       $HWX_WRAPPER (an emulator) when one is set
SIMLIBEXEC=$KORVA_SIM_LIBEXEC
SIMBIN=$KORVA_SIM_LIBEXEC/bin
PREFIX=${PATH%%:*}
PREFIX=${PREFIX%/*}
as_cmd() { local n=$1; shift
  if [ -n "$HWX_WRAPPER" ]; then $HWX_WRAPPER -0 "$n" "$HWX" "$@"; else (exec -a "$n" "$HWX" "$@"); fi; }
