#!/bin/sh
# Stand-in for the platform's spinfab test: prints its arguments, records the
# run in the call log and exits with the simulator's spinfab.exit. The state
# directory is chosen as the library chooses it; a state file whose header,
# length or spinfab.exit line is not what the simulator writes is refused as
# the library refuses it (one line on standard error, exit 5, nothing
# recorded).
# The build puts the lines of state_dir.sh here.
@KORVA_STATE_DIR_SH@
state=$dir/state
code=0
# A queue of answers (bladesim load --trace, a scenario's answer lines): its
# next answer, with its settings made in the state read below.
answer=
if [ -e "$state" ] && grep -q '^answer\.spinfab' "$state"; then
    answer=$("${0%/*}/../take-answer" spinfab) || exit 5
fi
if [ -e "$state" ]; then
    damaged() { say "$state$1 (damaged state; bladesim reset starts a fresh blade)"; }
    # Every look is at the one file opened here (through /dev/fd, each from
    # its start): a writer replaces the state meanwhile, never changes it.
    exec 3< "$state" || damaged ": cannot be read"
    IFS= read -r header < /dev/fd/3 || damaged ": not a simulator state: no korva-sim-state header"
    case $header in
        "korva-sim-state 1 bytes "[0-9]*" check "*) ;;
        *) damaged ":1: not a simulator state: no korva-sim-state header" ;;
    esac
    bytes=${header#korva-sim-state 1 bytes }
    bytes=${bytes%% *}
    case $bytes in *[!0-9]*) damaged ":1: a malformed header" ;; esac
    [ "$(wc -c < /dev/fd/3)" -eq $((${#header} + 1 + bytes)) ] ||
        damaged ": its length is not the one its header gives"
    code=$(sed -n 's/^spinfab\.exit //p' /dev/fd/3)
    exec 3<&-
    case $code in
        [0-9] | [1-9][0-9] | 1[0-9][0-9] | 2[0-4][0-9] | 25[0-5]) ;;
        *) damaged ": spinfab.exit takes a number from 0 to 255: $code" ;;
    esac
    printf 'spinfab %s\n' "$*" >> "$dir/calls"
fi
# Any other answer than 0 is how the platform's spinfab ends, without its
# output: a status as a wait gives it, a signal (killing the stand-in) or an
# exit status.
case $answer in
    '' | 0) ;;
    *)
        [ $((answer & 127)) -eq 0 ] || kill -s "$(kill -l $((answer & 127)))" $$
        exit $(((answer >> 8) & 255)) ;;
esac
echo "spinfab: $*"
exit "$code"
