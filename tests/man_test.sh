#!/usr/bin/env bash
# The manual pages render without a single warning, and their examples give
# the output they show against the simulated blade.
#
# Usage: man_test.sh render PAGE...
#        man_test.sh examples WRAPPER STANDINS BLADESIM PRELUDE PAGE...
#        man_test.sh sections REFERENCE PAGE README COMMAND...
#        man_test.sh synopsis REFERENCE COMMANDS_DEF BIN_DIR [WRAPPER]
#        man_test.sh usage REFERENCE COMMANDS_DEF BIN_DIR README [WRAPPER]
#        man_test.sh operations PAGE OP_WORDS [WRAPPER]
#
# sections: every command of the build's list has its section in REFERENCE, the
# command reference (a "## NAME" section under "# COMMANDS") and in PAGE, the
# manual page made of it (named in NAME, a .SS under COMMANDS), and neither
# has a section for a command not on the list; the prose that names every
# command names the list's: the link names in the order they are tried and
# those that do or do not read KORVA_SLOTNO (REFERENCE), and the table of
# what each does when started without arguments (README).
#
# synopsis: every command of COMMANDS_DEF has a form in the SYNOPSIS of
# REFERENCE, and the forms of a command with a usage text show the options
# of that text, and its choices (the words of a "<A, B>" list) as the words of
# an "A|B"; the usage text is what the command of BIN_DIR prints for an
# unknown option word (through WRAPPER when that is not empty).
#
# usage: the usage text each command prints is the one REFERENCE shows in
# the command's section: an indented block whose first line is the usage's
# first line, and the same lines, where a line "..." of the block stands for
# one or more lines left out. Each command of COMMANDS_DEF with a usage text
# prints it after an unknown-keyword line for the option -h, exiting with 3;
# each command README's table says prints its usage when started without
# arguments prints only that. The commands of BIN_DIR run through WRAPPER when
# that is not empty, against a simulated blade of their own.
#
# operations: bladesim(1), PAGE, names the operations of the list of
# platform operations as OP_WORDS prints them (run through WRAPPER when that
# is not empty): FAULTS names each operation a fault can be set on and no
# other; THE CALL LOG has a line for each of them, and no line of its own
# that is not a line of the trace; ANSWERS AND TRACES lists the arguments of
# each operation whose answers are for some calls, and of no other.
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

# When WANT and GOT differ: prints HEADER, then the lines that differ, WANT's
# as "-" and GOT's as "+", and marks the check failed.
differs() { # HEADER WANT GOT
    [ "$2" = "$3" ] && return 0
    echo "$1"
    diff <(echo "$2") <(echo "$3") | sed -n 's/^</-/p; s/^>/+/p' || true
    failed=1
}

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
    reference=$1 page=$2 readme=$3
    shift 3
    want=$(printf '%s\n' "$@" | sort)
    failed=0
    same() { # WHAT NAMES: the names are the list's
        differs "man: sections: $1 differ from the list of commands (- list, + docs):" "$want" "$2"
    }
    # The command reference: the ## headings under its COMMANDS.
    same "the command reference's sections" "$(awk '/^# / { on = ($2 == "COMMANDS") }
        on && /^## / { print $2 }' "$reference" | sort)"
    same "the sections under COMMANDS in $(basename "$page")" "$(awk '/^\.SH / { on = ($2 == "COMMANDS") }
        on && /^\.SS / { print $2 }' "$page" | sort)"
    same "the names in NAME of $(basename "$page")" "$(awk '/^\.SH NAME/ { on = 1; next }
        /^\.SH/ { on = 0 } on && !/^\./' "$page" | tr '\n' ' ' | sed -E 's/ +\\?- .*//' |
        tr ',' '\n' |
        tr -d ' ' | grep -vx -e '' -e hwx_cmd | sort)"
    bold() { grep -o '[*][*][A-Za-z_]*[*][*]' | tr -d '*' | grep -vx -e hwx_cmd -e slot; }
    # The order in which the link names are tried is the list's own.
    differs "man: sections: the link names in the order they are tried differ from the list (- list, + docs):" \
        "$(printf '%s\n' "$@")" "$(sed -n '/The link names, in the order they/,/No link name/p' "$reference" |
            sed 's/.*in the order they are tried, are//' | bold)"
    same "the commands that do or do not read KORVA_SLOTNO" "$(sed -n '/^:   The default slot/,/^[*][*]PATH/p' \
        "$reference" | sed '$d' | bold | sort)"
    same "the commands of README.md's table of a start without arguments" "$(sed -n \
        '/^| Started without arguments/,/^$/p' "$readme" | sed -n 's/^| \([^|]*\)|.*/\1/p' |
        grep -o '`[A-Za-z_]*`' | tr -d '`' | sort)"
    [ $failed -eq 0 ] && echo "man: each of the $# commands has its sections and its place in the lists"
    exit $failed
fi

if [ "$mode" = synopsis ]; then
    reference=$1 def=$2 bin=$3 wrapper=${4:-}
    failed=0
    # The forms, one a line, without the Markdown's marks.
    forms=$(awk '/^# / { on = ($2 == "SYNOPSIS"); next } on && NF' "$reference" |
        sed -E 's/\*\*|\*//g; s/\\$//; s/\\(.)/\1/g')
    words() { tr ' ' '\n' | sed '/^$/d' | sort -u; }
    found() { grep -oE "$1" || true; } # Prints the matches of a pattern, or none.
    for link in $(sed -nE 's/^COMMAND(_WITHOUT_USAGE)?\( *([A-Za-z0-9_]+).*/\2/p' "$def"); do
        mine=$(awk -v c="$link" '$1 == c' <<<"$forms")
        if [ -z "$mine" ]; then
            echo "man: synopsis: no form of $link in the SYNOPSIS of $(basename "$reference")"
            failed=1
            continue
        fi
        grep -qE "^COMMAND\( *$link," "$def" || continue
        # shellcheck disable=SC2086 # the wrapper is a command line
        if [ -n "$wrapper" ]; then usage=$($wrapper -0 "$link" "$bin/hwx_cmd" -X || true)
        else usage=$("$bin/$link" -X || true); fi
        for what in options choices; do
            if [ $what = options ]; then
                want=$(found '(^| )--?[a-z]+( |$)' <<<"$usage" | words)
                got=$(found '(^| |\[)--?[a-z]+( |\]|$)' <<<"$mine" | tr -d '[] ' | words)
            else
                want=$(found '<[A-Z_]+(, *[A-Z_]+)+>' <<<"$usage" | tr -d '<>,' | words)
                got=$(found '[A-Z_]+(\|[A-Z_]+)+' <<<"$mine" | tr '|' ' ' | words)
            fi
            differs "man: synopsis: the $what of $link differ from its usage text (- usage, + SYNOPSIS):" \
                "$want" "$got"
        done
    done
    [ $failed -eq 0 ] && echo "man: the SYNOPSIS has a form of each command, as its usage text shows it"
    exit $failed
fi

if [ "$mode" = usage ]; then
    reference=$1 def=$2 bin=$3 readme=$4 wrapper=${5:-}
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export KORVA_SIM_DIR=$work/blade
    failed=0
    # The output of COMMAND started with ARG... in OUT, its exit status in STATUS.
    run() { # OUT COMMAND ARG...
        local out=$1 link=$2
        shift 2
        status=0
        # shellcheck disable=SC2086 # the wrapper is a command line
        if [ -n "$wrapper" ]; then $wrapper -0 "$link" "$bin/hwx_cmd" "$@" >"$out" || status=$?
        else "$bin/$link" "$@" >"$out" || status=$?; fi
    }
    # The usage text in GOT is the block of COMMAND's section of the reference
    # that begins with its first line, lines left out at its "..." lines.
    shown() { # COMMAND HOW GOT
        first=$(head -n 1 "$3") awk -v c="$1" -v how="$2" '
            FNR == NR { # the indented blocks of the section, without their indent
                if (/^# /) { sec = ($2 == "COMMANDS"); on = 0 }
                else if (sec && /^## /) on = ($2 == c)
                if (!on) next
                if (/^    /) {
                    if (!inblock) { nb++; inblock = 1 }
                    for (; blanks > 0; blanks--) b[nb, ++len[nb]] = ""
                    b[nb, ++len[nb]] = substr($0, 5)
                } else if (/^ *$/) { if (inblock) blanks++ }
                else { inblock = 0; blanks = 0 }
                next
            }
            { got[++m] = $0 }
            function fail(why) { printf "man: usage: %s %s: %s\n", c, how, why; exit 1 }
            END {
                first = ENVIRON["first"]
                for (k = 1; k <= nb && b[k, 1] != first; k++) ;
                if (k > nb) fail("no block in its section of the reference begins with \"" first "\"")
                n = len[k]
                for (i = 1; i <= n; i++) lines[i] = b[k, i]
                j = 1
                for (i = 1; i <= n; i++) {
                    if (lines[i] == "...") {
                        j++ # at least one line left out
                        if (i == n) { j = m + 1; break }
                        while (j <= m && got[j] != lines[i + 1]) j++
                        if (j > m) fail("no printed line after its line " i - 1 " is \"" lines[i + 1] "\"")
                        continue
                    }
                    if (j > m) fail("its usage text ends before the shown line \"" lines[i] "\"")
                    if (got[j] != lines[i]) fail("line " j " is \"" got[j] "\", shown as \"" lines[i] "\"")
                    j++
                }
                if (j <= m) fail("line " j " is \"" got[j] "\", after the last line shown")
            }' "$reference" "$3" || failed=1
    }
    counted=0
    for link in $(sed -nE 's/^COMMAND\( *([A-Za-z0-9_]+),.*/\1/p' "$def"); do
        run "$work/out" "$link" -h
        if [ $status -ne 3 ]; then
            echo "man: usage: $link -h exits with $status, not 3"
            failed=1
        fi
        tail -n +2 "$work/out" >"$work/usage"
        shown "$link" "-h" "$work/usage"
        counted=$((counted + 1))
    done
    # The commands of the table's row of those that print their usage.
    for link in $(sed -n '/^| Started without arguments/,/^$/p' "$readme" | grep '| print their usage' |
        sed 's/^| \([^|]*\)|.*/\1/' | grep -o '`[A-Za-z_]*`' | tr -d '`'); do
        run "$work/usage" "$link"
        shown "$link" "started without arguments" "$work/usage"
        counted=$((counted + 1))
    done
    [ $failed -eq 0 ] && echo "man: the $counted usage texts printed are those the command reference shows"
    exit $failed
fi

if [ "$mode" = operations ]; then
    page=$1 program=$2 wrapper=${3:-}
    # shellcheck disable=SC2086 # the wrapper is a command line
    table=$($wrapper "$program") || { echo "man: operations: $program failed"; exit 1; }
    kind() { awk -v k="$1" '$1 == k { print $2 }' <<<"$table" | sort -u; }
    failed=0
    same() { # WHAT WANT GOT
        differs "man: operations: $1 differ from the list of platform operations (- list, + page):" "$2" "$3"
    }
    # The words of the .B and .BR lines of section SECTION (from the line
    # matching FROM to the one matching TO, when given) that name an
    # operation of the list or look like the name of one.
    named() { # SECTION [FROM TO]
        awk -v s="$1" -v from="${2:-}" -v to="${3:-}" '
            /^\.SH / { sec = substr($0, 5); on = (sec == s && from == ""); next }
            sec == s && from != "" && index($0, from) { on = 1 }
            sec == s && to != "" && index($0, to) { on = 0 }
            on && /^\.BR? / { l = $0; gsub(/[",]/, " ", l); n = split(l, w, " "); for (i = 2; i <= n; i++) print w[i] }
        ' "$page" | grep -xE -e '(sys|hil|diag)[A-Za-z0-9_]+|(dev|tmethod)\.[a-z]+' \
            -e "$(awk '{ print $2 }' <<<"$table" | sort -u | sed 's/\./\\./g' | paste -sd '|')" | sort -u || true
    }
    same "the operations of FAULTS" "$(kind fault)" "$(named FAULTS)"
    same "the arguments' operations of ANSWERS AND TRACES" "$(kind select)" \
        "$(named 'ANSWERS AND TRACES' 'exactly as the call log writes them' "The other operations' answers")"
    # The call log: the first word of each line of its first example.
    logged=$(awk '/^\.SH / { on = ($0 == ".SH THE CALL LOG"); next }
        on && /^\.EX/ { ex = 1; next } on && /^\.EE/ { exit } on && ex { print $1 }' "$page" | sort -u)
    same "the call log's operations (those a fault can be set on)" "$(kind fault)" \
        "$(comm -12 <(echo "$logged") <(kind fault))"
    same "the call log's lines (each a line of the trace)" "$(comm -12 <(echo "$logged") <(kind line))" "$logged"
    [ $failed -eq 0 ] && echo "man: bladesim(1) names the $(kind fault | wc -l) operations of the list"
    exit $failed
fi

[ "$mode" = examples ] || { echo "usage: man_test.sh render|examples|sections|synopsis|usage|operations ..." >&2; exit 2; }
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
