# bladesim test: the transcript runner, run on the case files of
# tests/runner/ and on files written on the spot.

== every directive in cases that pass; the caller's blade and slot are left alone
$ bladesim set pll.3 0; cd "$TESTDIR/../runner" && KORVA_SLOTNO=7 bladesim test good.t
bladesim test: 5 passed, 0 failed
$ bladesim get pll.3
0
$ pgrep -xf 'sleep 311'
? 1

== a process the line leaves behind ends with its shell, in a process group or session of its own too
$ printf '== left behind\n$ set -m; sleep 312 & setsid sleep 313 & sleep 0.5; echo started\n!*\nstarted\n' > bg.t; bladesim test --shell bash --timeout 5 bg.t
bladesim test: 1 passed, 0 failed
$ pgrep -xf 'sleep 31[23]'
? 1

== one line for each failing case, the difference under it, a summary; status 1
$ cd "$TESTDIR/../runner" && bladesim test --timeout 1 bad.t
bad.t:4: wrong output: standard output differs
    $ printf 'one\ntwo\nthree\nfour\nfive\nsix\n'
  standard output (- wanted, + got):
      one
      two
    - 3
    + three
      four
      five
bad.t:13: trailing blanks and control bytes are shown escaped: standard output differs
    $ printf 'x \n\033[0m\n'
  standard output (- wanted, + got):
    - x
    + @x\x20
    + @\x1b[0m
bad.t:17: a missing newline: standard output differs
    $ printf 'abc'
  standard output (- wanted, + got):
    - abc
    + @abc\c
bad.t:21: unexpected standard error, and a wrong status: standard error differs, exit status 1, not 0
    $ echo ok; echo warning >&2; exit 1
  standard error (- wanted, + got):
    + warning
bad.t:25: a case stops at its first failing command: exit status 1, not 0
    $ false
bad.t:30: too slow: timed out after 1 s
    $ sleep 10
bad.t:34: the wrong scenario: standard output differs
    $ bladesim get pll.3
  standard output (- wanted, + got):
    - 3
    + 1
bladesim test: 1 passed, 7 failed
? 1

== several files, standard input, and the options
$ cd "$TESTDIR/../runner" && bladesim test good.t - < good.t
bladesim test: 10 passed, 0 failed
$ cd "$TESTDIR/../runner" && bladesim test -v --filter scenario good.t bad.t
good.t:44: a case's blade starts from its scenarios, in order; TESTDIR is the file's directory: ok
bad.t:34: the wrong scenario: standard output differs
    $ bladesim get pll.3
  standard output (- wanted, + got):
    - 3
    + 1
bladesim test: 1 passed, 1 failed
? 1
$ printf '== b\n$ echo ${BASH_VERSION:+bash}\nbash\n' | bladesim test --shell bash
bladesim test: 1 passed, 0 failed
$ echo 'greet() { echo "hi $1"; }' > p.sh; printf '== p\n$ greet there\nhi there\n' | bladesim test --prelude p.sh
bladesim test: 1 passed, 0 failed
$ printf 'Text.\n\n    $ getcpslot\n    getCPSlot: slot 5\n    $ getcpslot -x >&2\n    getCPSlot: slot 5\n\nMore.\n\n    $ bladesim get cpslot\n    4\n' > doc.md; bladesim test --markdown doc.md
doc.md:10: example at line 10: output differs
    $ bladesim get cpslot
  output (- wanted, + got):
    - 4
    + 5
bladesim test: 1 passed, 1 failed
? 1

== a file it cannot read or parse ends the run before any case, with status 2
$ echo 't() { printf "$1" > t.t; bladesim test t.t 2>&1; echo "[$?]"; }' > t.sh
$ . ./t.sh; bladesim test nosuch.t; echo "[$?]"
! nosuch.t: cannot read: No such file or directory
[2]
$ . ./t.sh; t ''; t '# only a comment\n'
t.t: no cases (a case begins with "== NAME")
[2]
t.t: no cases (a case begins with "== NAME")
[2]
$ . ./t.sh; t '$ true\n'; t '==\n$ true\n'; t '==x\n'
t.t:1: text before the first case (a case begins with "== NAME")
[2]
t.t:1: a case begins with "== NAME"
[2]
t.t:1: a case begins with "== NAME"
[2]
$ . ./t.sh; t '== a\ntrue\n'; t '== a\n# a comment\n\n== b\n$ true\n'
t.t:2: text before the first command of a case (a command line begins with "$ ")
[2]
t.t:1: the case has no command (a command line begins with "$ ")
[2]
$ . ./t.sh; t '== a\n$ true\n? x\n'; t '== a\n$ true\n? 256\n'; t '== a\n$ true\n? 0\n? 0\n'
t.t:3: an exit status is a number from 0 to 255: x
[2]
t.t:3: an exit status is a number from 0 to 255: 256
[2]
t.t:4: a second exit status for the command of line 2
[2]
$ . ./t.sh; t '== a\n$ true\n? 0\nout\n'; t '== a\n$ true\n@\\q\n'
t.t:4: output after the exit status of the command of line 2
[2]
t.t:3: unknown escape in an @ line: \q (known: \t \n \\ \xHH, and \c at the end)
[2]
$ . ./t.sh; t '== a\nscenario\n$ true\n'; t '== a\nscenario nosuch.scn\n$ true\n'; t '== a\n  scenario\tnosuch.scn\n$ true\n'
t.t:2: a scenario line is "scenario FILE"
[2]
t.t:2: cannot read the scenario nosuch.scn
[2]
t.t:2: cannot read the scenario nosuch.scn
[2]
$ . ./t.sh; t '== a\n$ echo a\0b\n'
t.t:2: a zero byte in a command line
[2]
$ . ./t.sh; printf 'pll.3 LOST\nfail sysFrob 1\n' > bad.scn; t '== a\nscenario bad.scn\n$ true\n'
t.t:2: the scenario is refused:
  bad.scn:1: pll.3 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, NOBACKPLANE, SYNC or a number from 0 to 255: LOST
  bad.scn:2: unknown operation: sysFrob
[2]
$ . ./t.sh; printf '== a\n$ echo ran > ran\n' > a.t; t '== b\n$ true\n? 1\n? 1\n'; bladesim test a.t t.t; s=$?; ls; (exit $s)
t.t:4: a second exit status for the command of line 2
[2]
! t.t:4: a second exit status for the command of line 2
a.t
bad.scn
t.sh
t.t
? 2
$ bladesim test --filter nothing a.t
! bladesim test: no case's name contains nothing
? 2
$ for o in '--timeout 0' '--shell nosuch' '--prelude nosuch' --frob; do bladesim test $o a.t 2>&1 | tail -n 1; done
bladesim test: error: --timeout takes a number of seconds above 0
bladesim test: error: no shell nosuch
bladesim test: error: cannot read the prelude nosuch
bladesim test: error: unrecognized arguments: --frob
$ PATH=/nonexistent "$(command -v bladesim)" test a.t
! bladesim: cannot start python3 for the test runner: No such file or directory
? 2
$ bladesim test --frob a.t; echo "[$?]"; ls
!*
[2]
a.t
bad.scn
t.sh
t.t
