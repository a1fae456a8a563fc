# Cases that fail, one way each.

== wrong output
$ printf 'one\ntwo\nthree\nfour\nfive\nsix\n'
one
two
3
four
five
six

== trailing blanks and control bytes are shown escaped
$ printf 'x \n\033[0m\n'
x

== a missing newline
$ printf 'abc'
abc

== unexpected standard error, and a wrong status
$ echo ok; echo warning >&2; exit 1
ok

== every mismatch of a case is reported, the case runs to its end
$ false
$ echo runs on
runs on
$ echo 'run 12 at 10:00'
run ? at * (glob)
$ echo and on
and on

== too slow: the case's processes get SIGTERM, and their traps run
$ trap 'echo "TERM trapped" >> "$TRAPLOG"; exit 1' TERM; sh -c 'trap "echo sh trapped >> \"\$TRAPLOG\"" TERM; sleep 10 & wait'
$ echo never

== the shell ends early: later commands do not run
$ echo before; exit 4
before
? 4
$ echo after
after

== a command that floods its output is cut, and the case ended
$ yes
$ echo never

== standard error is cut too
$ yes no >&2

== the wrong scenario
scenario pll.scn
$ bladesim get pll.3
3

== passes
$ true
