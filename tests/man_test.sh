#!/usr/bin/env bash
# The manual pages render without a single warning, and their examples give
# the output they show against the simulated blade.
#
# Usage: man_test.sh render PAGE...
#        man_test.sh examples WRAPPER STANDINS BLADESIM PRELUDE PAGE...
#        man_test.sh sections REFERENCE PAGE COMMAND...
#
# sections: every command of the build's list has its section in REFERENCE, the
# command reference (a ## NAME section) and in PAGE (named in NAME, a .SS
# under COMMANDS), and neither has a section for a command not on the list.
#
# An example is an .EX block whose first line begins with "$ "; it runs as a
# transcript case of its own (bladesim test --markdown, BLADESIM run through
# WRAPPER when that is not empty, with the stand-ins of STANDINS). Examples that
# start the installation under /usr/local are not run. Exits 77 (skipped)
# when groff is missing and cannot be installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=$1
shift

if [ "$mode" = render ]; then
    if ! command -v groff >/dev/null; then
        "$top/scripts/deps.sh" groff-base >&2 || true
    fi
    if ! command -v groff >/dev/null; then
        echo "man: SKIPPED: groff is not installed (scripts/deps.sh groff-base, as root)"
        exit 77
    fi
    failed=0
    for page in "$@"; do
        # Every warning, on the terminal device man uses and on the default one.
        for device in utf8 ps; do
            warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1) || warnings+=" (groff failed)"
            if [ -n "$warnings" ]; then
                echo "man: $(basename "$page") (-T$device):"
                echo "$warnings"
                failed=1
            fi
        done
    done
    [ $failed -eq 0 ] && echo "man: $# pages render without warnings"
    exit $failed
fi

if [ "$mode" = sections ]; then
    reference=$1 page=$2
    shift 2
    want=$(printf '%s\n' "$@" | sort)
    failed=0
    same() { # WHAT NAMES: the names are the list's
        [ "$2" = "$want" ] && return
        echo "man: sections: $1 differ from the list of commands (- list, + docs):"
        diff <(echo "$want") <(echo "$2") | sed -n 's/^</-/p; s/^>/+/p' || true
        failed=1
    }
    # The command reference: its ## headings, less the dispatcher's.
    same "the command reference's sections" "$(awk '/^## / { print $2 }' "$reference" |
        grep -vx The | sort)"
    same "the sections under COMMANDS in $(basename "$page")" "$(awk '/^\.SH / { on = ($2 == "COMMANDS") }
        on && /^\.SS / { print $2 }' "$page" | sort)"
    same "the names in NAME of $(basename "$page")" "$(awk '/^\.SH NAME/ { on = 1; next }
        /^\.SH/ { on = 0 } on' "$page" | tr '\n' ' ' | sed 's/ *\\-.*//' | tr ',' '\n' |
        tr -d ' ' | grep -vx -e '' -e hwx_cmd | sort)"
    [ $failed -eq 0 ] && echo "man: each of the $# commands has its sections"
    exit $failed
fi

[ "$mode" = examples ] || { echo "usage: man_test.sh render|examples|sections ..." >&2; exit 2; }
wrapper=$1 standins=$2 bladesim=$3 prelude=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for page in "$@"; do
    doc="$work/$(basename "$page").md"
    # Each example block becomes an indented block of plain text: the page's
    # escapes for dashes, backslashes and quotes undone, fonts dropped.
    awk '
        /^\.EX$/ { inblock = 1; n = 0; next }
        /^\.EE$/ {
            inblock = 0
            if (n && lines[1] ~ /^\$ / && !local) { print "Example:"; print ""; for (i = 1; i <= n; i++) print "    " lines[i]; print "" }
            local = 0; next
        }
        inblock {
            l = $0
            gsub(/\\-/, "-", l); gsub(/\\\(aq/, "\047", l); gsub(/\\f[IBRP]/, "", l); gsub(/\\&/, "", l)
            gsub(/\\e/, "\\", l)
            if (l ~ /^\$ / && l ~ /\/usr\/local\//) local = 1
            lines[++n] = l
        }
    ' "$page" > "$doc"
    $wrapper "$bladesim" test --markdown --prelude "$prelude" --standins "$standins" \
        ${wrapper:+--wrapper "$wrapper"} "$doc" ||
        status=1
done
exit $status
