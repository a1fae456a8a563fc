#!/usr/bin/env bash
# The list of typical invocations holds to the list of commands: each link
# has at least one line, and every line begins with a link.
# Usage: invocations_test.sh INVOCATIONS LINK...
set -uo pipefail
file=$1
shift
failed=0
used=$(awk '!/^#/ && NF { print $1 }' "$file" | sort -u)
for link in "$@"; do
    grep -qx -- "$link" <<<"$used" ||
        { echo "invocations: $link has no line in $file" >&2; failed=1; }
done
# The links are given to grep from a process substitution, not a pipe: grep
# -q stops at its match, and printf, which writes a line at a time, would
# then fail the pipe with SIGPIPE under pipefail.
while IFS= read -r name; do
    grep -qx -- "$name" < <(printf '%s\n' "$@") ||
        { echo "invocations: $name is not a command of the list" >&2; failed=1; }
done <<<"$used"
[ $failed -eq 0 ] && echo "invocations: each of the $# commands has its invocations"
exit $failed
