# Every directive of a case file, in cases that pass.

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
$ echo oops >&2; echo; echo out; exit 3
! oops

out
? 3
$ echo "status $?"
status 3
$ sh -c 'echo whatever >&2; exit 255'
!*
? 255

== a fresh blade, an empty directory and HOME of its own, the system shell
$ bladesim get pll.3; ls -A; ls -A "$HOME"; echo "[$KORVA_SLOTNO] ${BASH_VERSION:-sh}"
3
[] sh
$ bladesim set pll.3 1; echo kept > file; x=gone
$ cat file; bladesim get pll.3; echo "[$x]"
kept
1
[]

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
$ sleep 311 & echo started
started
