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

== a case stops at its first failing command
$ false
$ echo never
never

== too slow
$ sleep 10

== the wrong scenario
scenario pll.scn
$ bladesim get pll.3
3

== passes
$ true
