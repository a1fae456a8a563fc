# Every directive of a case file, in cases that pass.
source helpers.sh

== exact output, blank lines inside it, escapes, standard error and status
$ printf 'a\n\nb\n'
a

b
$ printf 'tab\there \\ \n'
@tab\there \\\x20
$ printf 'no newline'
@no newline\c
$ printf 'two\nlines, a backslash and no newline \\'
two
@lines, a backslash and no newline \\\c
$ printf '$ not a command\n== nor a case\n# nor a comment\n'
@$ not a command
@== nor a case
# nor a comment
$ echo oops >&2; echo; echo out; (exit 3)
! oops

out
? 3
$ echo "status $?"
status 3
$ sh -c 'echo whatever >&2; exit 255'
!*
? 255
$ printf 'tab\there \n' >&2; printf 'no newline' >&2
!@tab\there\x20
!@no newline\c

== a fresh blade, an empty directory and HOME of its own, one shell (the system shell) for the case
$ bladesim get pll.3; ls -A; ls -A "$HOME"; echo "[$KORVA_SLOTNO] ${BASH_VERSION:-sh}"
3
[] sh
$ bladesim set pll.3 1; echo kept > file; x=kept; mkdir sub; cd sub
$ cat ../file; bladesim get pll.3; echo "[$x] ${PWD##*/}"
kept
1
[kept] sub
$ trap 'echo trapped at the end' EXIT; shout() { echo "$*!"; }
$ shout one shell; greet "$GREETING_FROM"
one shell!
hello, helpers.sh
$ (exit 7)
? 7
$ echo "[$?]"
[7]
trapped at the end

== continuation lines: a here-document, a loop, a function
$ cat <<END
> two lines,
>   the second indented
> END
two lines,
  the second indented
$ for s in 1 3; do
>   bladesim get pll.$s
> done
3
3
$ twice() {
>   "$@"; "$@"
> }
$ twice echo again; echo '> not a continuation line'
again
again
> not a continuation line

== patterns: a regular expression or a glob for the whole line, literal lines that end in either word
timeout 30
$ date -u '+%Y-%m-%d %H:%M:%S started'; echo 'run 7 of 9'; echo 'a*b?'
[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} started (re)
run * of ? (glob)
a\*b\? (glob)
$ echo 'ends in (re)'; echo 'x (glob)'; echo 'error 42' >&2
@ends in (re)
@x (glob)
! error [0-9]+ (re)

== the next case starts again from the default blade
$ bladesim get pll.3; ls -A
3

== a case's blade starts from its scenarios, in order; TESTDIR is the file's directory
scenario pll.scn
scenario faults.scn
$ bladesim get pll.3; bladesim get cpslot
1
7
$ getcpslot
getCPSlot: FAILED to complete
? 42
$ getcpslot
getCPSlot: slot 7
$ head -n 1 "$TESTDIR/pll.scn"
# Slot 3's PLL lost its local clock.

== a command line's processes end with its shell
$ sleep 311 & echo $! >"${SLEEP_PIDFILE:-/dev/null}"; echo started
started
