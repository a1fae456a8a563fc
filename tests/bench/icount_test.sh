#!/bin/sh
# icount against a program of known instructions (icount_fixture.S): the
# exact count of the process started, its children added only with -f, the
# program's exit status passed on, the count written to a file with -o, and
# a program that cannot be started.
# Usage: icount_test.sh ICOUNT FIXTURE   (FIXTURE empty: skipped)
icount=$1 fixture=$2
[ -n "$fixture" ] || { echo "icount: no fixture for this machine, skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# check WHAT EXPECTED ACTUAL: marks the test failed, naming WHAT, when the
# actual value is not the expected one.
check() {
    [ "$2" = "$3" ] || { echo "icount: $1: expected '$2', got '$3'"; failed=1; }
}

for case in ":13" "-f:18"; do
    opts=${case%%:*} want=${case#*:}
    # shellcheck disable=SC2086
    got=$("$icount" $opts "$fixture" 2>&1)
    check "status of icount $opts" 3 $?
    check "count of icount $opts" "$want" "$got"
done

"$icount" -o "$work/count" "$fixture" 2>"$work/err"
check "status with -o" 3 $?
check "count with -o" 13 "$(cat "$work/count")"
check "standard error with -o" "" "$(cat "$work/err")"

"$icount" "$work/missing" 2>"$work/err"
check "status of a missing program" 127 $?
check "message of a missing program" "icount: $work/missing: No such file or directory" \
    "$(cat "$work/err")"
[ $failed = 0 ] && echo "icount: all passed"
exit $failed
