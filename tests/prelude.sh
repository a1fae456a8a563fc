# shellcheck shell=bash
# Read by the shell before each command line of the project's own cases
# (bladesim test --shell bash --prelude tests/prelude.sh):
#   SIMLIBEXEC, SIMBIN  the simulator's stand-ins, and the one for spinfab
#   as_cmd NAME ARGS... starts $HWX (hwx_cmd) with argv[0] set to NAME, through
#                       $HWX_WRAPPER (an emulator) when one is set
#   trace_lines FILE    a platform trace without what varies from run to run
#   every_command       every typical invocation ($INVOCATIONS, the file
#                       tests/invocations.txt), with its output and status
#   replayed_reads      each read of a state key the list of platform
#                       operations has ($OP_WORDS), replayed with a changed
#                       value: a line for each that fails
#   state_figures       standard input with the default blade's figures named
#   $COMPLETION_WORDS   prints the words of the tables (key KEY for each key)
# The helpers need what ctest gives the project's cases (tests/CMakeLists.txt):
# without it a case would run and be updated against nothing.
for v in HWX INVOCATIONS OP_WORDS COMPLETION_WORDS; do
  eval "[ -n \"\${$v:-}\" ]" || {
    echo "prelude.sh: $v is not set: the project's cases run with ctest's environment (ctest -R transcript.NAME, or scripts/run_case.sh [--update] FILE)" >&2
    exit 2; }
done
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
# replayed_reads: for each read of a key (op_words' settles lines), the first
# invocation that makes it is traced on a blade where its key holds another
# value than the default blade's; the trace is loaded into a fresh blade, on
# which the command must print what it printed traced, unlike on the default
# blade, and the blade must hold the value in its key. Says each that fails,
# and how many passed of how many when one failed.
replayed_reads() { local kind op key at names line k d v ok=0 n=0
  bladesim reset; KORVA_TRACE=$PWD/reads.t every_command > /dev/null
  $HWX_WRAPPER "$OP_WORDS" > ops.words
  while read -r kind op key at names; do
    [ "$kind" = settles ] || continue
    n=$((n + 1))
    line=$(grep -m1 -E "^[0-9]+ $op .*-> 0( |\$)" reads.t) || { echo "$op: no invocation makes it"; continue; }
    # shellcheck disable=SC2046 # the words of the command line
    set -- $(grep -m1 "^${line%% *} trace 1 " reads.t | cut -d' ' -f5-)
    k=$key
    [ "$at" = - ] || k=$key.$(echo "$names|$line" | awk -F'|' -v at="$at" \
      '{ n = split($1, a, " "); split($2, w, " "); for (i = 1; i <= n; i++) if (a[i] == at) print w[i + 2] }')
    bladesim reset; d=$(bladesim get "$k")
    PATH=$SIMBIN:$PATH as_cmd "$@" > default.out 2>&1
    # The value below the default, or above it when the key or the command
    # makes nothing else of that one.
    for v in $((d - 1)) $((d + 1)); do
      bladesim reset; bladesim set "$k" "$v" 2> /dev/null || continue
      KORVA_TRACE=$PWD/one.t PATH=$SIMBIN:$PATH as_cmd "$@" > traced.out 2>&1
      if cmp -s default.out traced.out; then rm one.t; else break; fi
    done
    [ -e one.t ] || { echo "$op: $* prints the same with $k $((d - 1)) or $((d + 1))"; continue; }
    bladesim reset; bladesim load --trace one.t; rm one.t
    PATH=$SIMBIN:$PATH as_cmd "$@" > replayed.out 2>&1
    if ! cmp -s traced.out replayed.out; then echo "$op: $* prints other than traced after the replay of $k $v"
    elif [ "$(bladesim get "$k")" != "$v" ]; then echo "$op: the replay left $k $(bladesim get "$k"), not $v"
    else ok=$((ok + 1)); fi
  done < ops.words
  if [ "$ok" -eq "$n" ] && [ "$n" -gt 0 ]; then echo "every read of a key replayed"
  else echo "$ok of $n reads replayed"; return 1; fi; }
# state_figures: standard input with the figures of the default blade's state
# file named, so that the cases hold them without writing them down: a line
# number L after a colon (FILE:L:) as @KEY, the key on line L of that file
# (the header, line 1, stays 1), or @END+K past its end; the two lengths of
# "X bytes of lines where the header gives Y" as LENGTH, LENGTH+D or
# LENGTH-D, LENGTH being that of the default blade's lines.
state_figures() { local d
  d=$(mktemp -d); KORVA_SIM_DIR=$d/blade bladesim show > "$d/lines"
  awk -v b="$(wc -c < "$d/lines")" '
    function rel(x) { return x == b ? "LENGTH" : x > b ? "LENGTH+" (x - b) : "LENGTH-" (b - x) }
    NR == FNR { key[FNR + 1] = $1; n = FNR + 1; next }
    match($0, /:[0-9]+: /) && (l = substr($0, RSTART + 1, RLENGTH - 3) + 0) > 1 {
      $0 = substr($0, 1, RSTART) (l <= n ? "@" key[l] : "@END+" (l - n)) substr($0, RSTART + RLENGTH - 2) }
    match($0, /[0-9]+ bytes of lines where the header gives [0-9]+/) {
      split(substr($0, RSTART, RLENGTH), w, " ")
      $0 = substr($0, 1, RSTART - 1) rel(w[1]) " bytes of lines where the header gives " rel(w[9]) substr($0, RSTART + RLENGTH) }
    { print }' "$d/lines" -
  rm -rf "$d"; }
# A bladesim test inside a case records its failures in the case's own
# home, not in the directory it runs in (the sources, for tests/runner/).
export BLADESIM_TEST_CACHE_DIR=$HOME/.bladesim-test-cache
