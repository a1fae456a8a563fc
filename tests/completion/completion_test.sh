#!/usr/bin/env bash
# The bash completion, installed, completes what the commands and bladesim
# take. Its word lists are compared with the tables they come from (printed
# by completion_words) and with the words the commands' usage texts show, so
# a word added to one is missed by neither.
# Usage: completion_test.sh INSTALL_SCRIPT COMPLETIONS_DIR WORDS_PROGRAM BIN_DIR INVOCATIONS [WRAPPER]
#   INSTALL_SCRIPT   the completion directory's cmake_install.cmake
#   COMPLETIONS_DIR  where it installs, relative to the prefix or absolute
#   INVOCATIONS      the commands' typical invocations (tests/invocations.txt)
set -uo pipefail
install_script=$1 completions=$2 words_program=$3 bin=$4 invocations=$5 wrapper=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "completion: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$work/dest" cmake -DCMAKE_INSTALL_PREFIX=/usr -P "$install_script" >/dev/null ||
    { echo "completion: the completion does not install" >&2; exit 1; }
case $completions in
    /*) dir="$work/dest$completions" ;;
    *) dir="$work/dest/usr/$completions" ;;
esac

# bash-completion loads the file named for the command: each installed file
# registers a completion for its own name.
names=()
for f in "$dir"/*; do
    name=${f##*/}
    [ "$name" = hwx_cmd ] && continue
    names+=("$name")
    # shellcheck source=completion/hwx_cmd.bash.in # each file is the commands' completion
    (. "$f" && complete -p "$name") >/dev/null 2>&1 || fail "$f completes no $name"
done
[ ${#names[@]} -gt 0 ] || fail "nothing installed in $completions"
# shellcheck source=completion/bladesim.bash
. "$dir/bladesim"

# The programs, as the suite runs them (through the emulator in a cross build).
export KORVA_SIM_DIR="$work/blade"
command_run() { # NAME ARG...
    local name=$1
    shift
    # shellcheck disable=SC2086 # the wrapper is a command line
    if [ -n "$wrapper" ]; then $wrapper -0 "$name" "$bin/hwx_cmd" "$@"; else "$bin/$name" "$@"; fi
}
bladesim_run() {
    # shellcheck disable=SC2086
    $wrapper "$bin/bladesim" "$@"
}

# offers LINE: what completing the last word of LINE offers, one a line,
# sorted. Words are split at blanks that no backslash escapes; a LINE that
# ends in a blank completes an empty word.
offers() {
    local line=$1 w='' c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [ "$c" = '\' ]; then
            w+=${line:i:2}
            i=$((i + 1))
        elif [ "$c" = ' ' ]; then
            [ -n "$w" ] && COMP_WORDS+=("$w")
            w=''
        else
            w+=$c
        fi
    done
    COMP_WORDS+=("$w")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    local registered fn
    registered=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || { echo "(no completion)"; return; }
    fn=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registered")
    COMPREPLY=()
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# same WHAT EXPECTED GOT: two lists, one word a line, hold the same words.
same() {
    diff <(sort <<<"$2") <(sort <<<"$3") >"$work/diff" ||
        fail "$1 (- expected, + offered):"$'\n'"$(sed -n 's/^</-/p; s/^>/+/p' "$work/diff")"
}

# What completing offers, case by case: LINE|WORDS.
cd "$work" && touch log.txt scenario.txt && mkdir keepdir || exit 1
export PATH="$bin:$PATH"
while IFS='|' read -r line expected; do
    [ -n "$line" ] || continue
    same "'$line'" "$(tr ' ' '\n' <<<"$expected" | sed '/^$/d')" "$(offers "$line")"
done <<'EOF_CASES'
getcpslot |
voltagemargin |-margin --slot
voltagemargin -margin |HIGH LOW NOMINAL
voltagemargin -margin N|NOMINAL
voltagemargin --slot |
voltagemargin --slot 3 -|-margin --slot
voltagemargin -marginal |HIGH LOW NOMINAL
referenceclock |ON OFF
referenceclock O|ON OFF
referenceclock ON |
getbladeparameters |--slot
savebladeparameters --slot 2 |--slot -offset -data
savebladeparameters -data |
getpllstatus -|--slot
burninlogmode --slot 3 -mode |WRAP FIRST_IN
burninlogmode -get x |-mode --slot -get
getMMI |-reg
getMMI -reg DIAG|DIAG_STATUS_ID
getMMI -reg STATUS_ID -reg SL|SLOT_ID
setMMI -reg STATUS_ID -data POST2_FAIL|POST2_FAILINIT POST2_FAIL1 POST2_FAIL2 POST2_FAIL3 POST2_FAIL4 POST2_FAIL5 POST2_FAIL6 POST2_FAIL7
setMMI -reg STATUS_ID -|-reg -data
setMMI -data INIT_COMPLETE -reg I|INUSE_IP INUSE_ACQ_METHOD IOX_DEV1_ID IOX_DEV2_ID
hwtrigger -slot 1 -state |1 0
hwtrigger -|-slot -state
diagosc -p|-passcnt -ppm
diagosc -show 1 -slot |
diagosc stray -|-show -passcnt -slot -ppm -burnin
spinfab -nmegs 4 -|-nmegs -framesize -ports
spinfab -ports |
logdata lo|log.txt
logdata log.txt |
bladesim s|set show save sweep
bladesim set p|pll.
bladesim set pll.1|pll.1 pll.10 pll.11 pll.12 pll.13 pll.14 pll.15
bladesim set m|margin. mmi. modinit.handle
bladesim set mmi.DIAG|mmi.DIAG_STATUS_ID
bladesim set mmi.POST_|mmi.POST_STATUS mmi.POST_CONFIG
bladesim set mmi.2|mmi.20 mmi.21 mmi.22 mmi.23 mmi.24 mmi.27 mmi.28 mmi.29
bladesim set tmethod.|tmethod.FCdevide tmethod.Smp tmethod.asicWrap tmethod.status tmethod.output
bladesim set refclock |ON OFF
bladesim set pll.3 NOL|NOLOCAL_OR_BACKPLANE NOLOCAL
bladesim set margin.0 L|LOW
bladesim set logmode.15 |WRAP FIRST_IN
bladesim set trigger.2 |0 1
bladesim set mmi.DIAG_STATUS_ID POST_I|POST_INIT
bladesim set mmi.17 KVALD_D|KVALD_DRIVERS KVALD_DAEMONS
bladesim set tmethod.asicWrap |none
bladesim set cpslot |
bladesim set pll.3 SYNC |
bladesim get ref|refclock
bladesim get mmi.1|mmi.1 mmi.14 mmi.15 mmi.16 mmi.17 mmi.18 mmi.19
bladesim get pll.3 |
bladesim unset |tmethod.output
bladesim fail hilGetP|hilGetPLLSync
bladesim fail dev.|dev.open dev.stats dev.table
bladesim fail dev.open |
bladesim clear |
bladesim run |--scenario --keep --
bladesim run --keep k|keepdir
bladesim run --scenario sc|scenario.txt
bladesim run --scenario scenario.txt -- getcp|getcpslot
bladesim run -- sh lo|log.txt
bladesim sweep --ac|--accept
bladesim sweep --accept sc|scenario.txt
bladesim sweep --result sysModC|sysModClose=
bladesim sweep -- getcp|getcpslot
bladesim load sc|scenario.txt
bladesim load --t|--trace
bladesim load --trace sc|scenario.txt
bladesim save --t|--trace
bladesim save --trace sc|scenario.txt
bladesim save --trace scenario.txt sc|scenario.txt
bladesim test log.txt sc|scenario.txt
bladesim test --ju|--junit
bladesim test --keep-failed k|keepdir
bladesim test --junit r.xml sc|scenario.txt
EOF_CASES

# A register name with blanks is offered escaped, and completes once escaped.
same "getMMI -reg POST" $'POST\\ CONFIG\nPOST\\ STATUS' "$(offers 'getMMI -reg POST')"
same "getMMI -reg POST\\ S" 'POST\ STATUS' "$(offers 'getMMI -reg POST\ S')"

# The word lists are the tables'.
# shellcheck disable=SC2086
table=$($wrapper "$words_program") || fail "completion_words failed"
tablewords() { awk -v k="$1" '$1 == k {sub(/^[^ ]* /, ""); print}' <<<"$table"; }
keys() { # VERB: every key completing VERB's key offers, its prefixes expanded
    local k
    for k in $(offers "bladesim $1 "); do
        case $k in *.) offers "bladesim $1 $k" ;; *) echo "$k" ;; esac
    done
}
same "the keys of bladesim get" "$(tablewords key)" "$(keys get)"
same "the keys of bladesim set" "$(tablewords key; tablewords namedkey)" "$(keys set)"
same "the operations of bladesim fail" "$(tablewords op)" "$(offers 'bladesim fail ')"
regs=$(tablewords reg | sed 's/ /\\ /g')
same "the registers of getMMI" "$regs" "$(offers 'getMMI -reg ')"
same "the registers of setMMI" "$regs" "$(offers 'setMMI -reg ')"
same "the data of setMMI" "$(tablewords data)" "$(offers 'setMMI -reg STATUS_ID -data ')"
same "the data of bladesim set mmi" "$(tablewords data)" "$(offers 'bladesim set mmi.DIAG_STATUS_ID ')"

# The options and words are the usage texts', for every command that has one
# (from the list of commands). A usage text is printed for an unknown keyword.
usage_options() { grep -oE '(^| )--?[a-z]+( |$)' <<<"$1" | tr -d ' ' | sort -u; }
[ -n "$(tablewords usage)" ] || fail "the list of commands names none with a usage text"
for name in $(tablewords usage); do
    usage=$(command_run "$name" -X)
    same "the options of $name" "$(usage_options "$usage")" "$(offers "$name -")"
done
# Each option of a typical invocation, of every command with a usage text or
# without, is offered where it stands in that invocation.
while read -ra words; do
    [ ${#words[@]} -gt 0 ] && [[ ${words[0]} != '#'* ]] || continue
    for ((i = 1; i < ${#words[@]}; i++)); do
        [[ ${words[i]} == -* ]] || continue
        grep -qxF -- "${words[i]}" <<<"$(offers "${words[*]:0:i} -")" ||
            fail "'${words[*]:0:i} -' does not offer ${words[i]} (${invocations##*/})"
    done
done <"$invocations"
angle() { # USAGE PATTERN: the words in <...> on the usage line that matches
    grep -e "$2" <<<"$1" | sed -n 's/.*<\([^>]*\)>.*/\1/p' | head -1 | sed 's/, */\n/g; s/\//\n/g'
}
usage=$(command_run voltagemargin -X)
same "the margins of voltagemargin" "$(angle "$usage" -margin)" "$(offers 'voltagemargin -margin ')"
same "the margins of bladesim set margin" "$(angle "$usage" -margin)" "$(offers 'bladesim set margin.0 ')"
usage=$(command_run burninlogmode -X)
same "the modes of burninlogmode" "$(angle "$usage" -mode)" "$(offers 'burninlogmode -mode ')"
same "the modes of bladesim set logmode" "$(angle "$usage" -mode)" "$(offers 'bladesim set logmode.0 ')"
usage=$(command_run referenceclock -X)
same "the words of referenceclock" "$(angle "$usage" USAGE)" "$(offers 'referenceclock ')"
same "the words of bladesim set refclock" "$(angle "$usage" USAGE)" "$(offers 'bladesim set refclock ')"
usage=$(command_run getpllstatus -X)
same "the states of bladesim set pll" "$(angle "$usage" NOLOCAL)" "$(offers 'bladesim set pll.0 ')"

# bladesim's verbs: every verb its usage shows is offered; its --help shows
# them all, so then the two are the same. The usage has a line for each verb,
# two blanks in, the verb first ("  --help, --version": both); the lines that
# go on a description are indented further.
verbs() {
    grep -E '^  [-a-z]' | awk '{print $1; if ($1 ~ /,$/) print $2}' | tr -d , | sort -u
}
if help=$(bladesim_run --help 2>/dev/null); then
    same "the verbs of bladesim --help" "$(verbs <<<"$help")" "$(offers 'bladesim ')"
else
    shown=$(bladesim_run 2>&1 | verbs)
    missing=$(comm -23 <(echo "$shown") <(offers 'bladesim '))
    [ -z "$missing" ] || fail "bladesim's usage shows verbs not offered: $missing"
fi

# The options of bladesim test are those its --help lists.
if help=$(bladesim_run test --help 2>/dev/null); then
    same "the options of bladesim test --help" \
        "$(grep -E '^  -' <<<"$help" | grep -oE '(^  |, )--?[a-z-]+' | sed 's/^[ ,]*//' | sort -u)" \
        "$(offers 'bladesim test -' | sort -u)"
else
    fail "bladesim test --help failed"
fi

[ $failures -eq 0 ] && echo "completion: passed"
[ $failures -eq 0 ]
