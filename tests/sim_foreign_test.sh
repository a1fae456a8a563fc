#!/bin/sh
# A second local user and the simulator's state directory: a directory that
# user owns is refused, and the user can neither read the owner's blade nor
# hold its lock. Needs root to act as the second user (nobody, uid 65534);
# skipped with a message otherwise.
# Usage: sim_foreign_test.sh BINDIR LIBEXEC [WRAPPER...]
set -u
bin=$1 libexec=$2
shift 2
if [ "$(id -u)" != 0 ]; then
    echo "sim_foreign_test: skipped: acting as a second user needs root"
    exit 77
fi
other=65534
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
export KORVA_SIM_LIBEXEC="$libexec"
fails=0
check() { # WHAT WANTED GOT
    if [ "$2" != "$3" ]; then
        printf 'sim_foreign_test: %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
        fails=$((fails + 1))
    fi
}
# A directory that belongs to the other user.
mkdir "$work/theirs"
chown "$other:$other" "$work/theirs"
chmod 0700 "$work/theirs"
got=$(KORVA_SIM_DIR=$work/theirs "$@" "$bin/getcpslot" 2>&1; echo "status $?")
check "another user's directory is refused" \
    "korvasim: the state directory $work/theirs belongs to another user; use one of your own
getCPSlot: sysModInit() failed.
status 1" "$got"
got=$(KORVA_SIM_DIR=$work/theirs "$@" "$bin/bladesim" reset 2>&1; echo "status $?")
check "bladesim reset refuses it too" \
    "bladesim: the state directory $work/theirs belongs to another user; use one of your own
status 2" "$got"
got=$(ls -A "$work/theirs")
check "nothing is made in it" "" "$got"

# The owner's blade: the other user cannot open its lock to hold it.
KORVA_SIM_DIR=$work/mine "$@" "$bin/getcpslot" > /dev/null
if setpriv --reuid "$other" --regid "$other" --clear-groups \
    flock -n "$work/mine/lock" true 2>/dev/null; then got=taken; else got=refused; fi
check "the other user cannot take the lock" refused "$got"
got=$(KORVA_SIM_DIR=$work/mine "$@" "$bin/hwtrigger" -slot 1 -state 1 2>&1; echo "status $?")
check "the owner's commands go on" "status 0" "$got"

[ "$fails" = 0 ] && echo "sim_foreign_test: passed"
exit "$((fails > 0))"
