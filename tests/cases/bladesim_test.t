# bladesim test: the transcript runner, run on the case files of
# tests/runner/ and on files written on the spot.

== every directive in cases that pass; the caller's blade and slot are left alone
# good.t writes the id of the sleep it leaves behind to $SLEEP_PIDFILE, so
# that the check asks after that one process, whatever else runs here.
$ bladesim set pll.3 0; cd "$TESTDIR/../runner" && KORVA_SLOTNO=7 SLEEP_PIDFILE=$HOME/sleep.pid bladesim test good.t
bladesim test: 7 passed, 0 failed
$ bladesim get pll.3
0
$ pid=$(cat "$HOME/sleep.pid"); case $pid in [1-9]*) kill -0 "$pid" 2>/dev/null && echo running || echo ended ;; *) echo "no id: $pid" ;; esac
ended

== a process a case leaves behind ends with its shell, in a process group or session of its own too
# Each sleep's id goes to $PIDS (that of the one in a session of its own is
# written by the shell that then becomes it), for the same reason.
$ printf '== left behind\n$ %s\n!*\nstarted\n' 'set -m; sleep 312 & echo $! >>"$PIDS"; setsid sh -c "echo \$\$ >>\"\$PIDS\"; exec sleep 313" & sleep 0.5; echo started' > bg.t; PIDS=$PWD/pids bladesim test --shell bash --timeout 5 bg.t
bladesim test: 1 passed, 0 failed
$ for pid in $(cat pids); do kill -0 "$pid" 2>/dev/null && echo "$pid running"; done; wc -l <pids
2

== one line for each failing command, the difference under it, a summary; status 1
$ cd "$TESTDIR/../runner" && TRAPLOG=$HOME/trap.log bladesim test --timeout 3 bad.t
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
bad.t:25: every mismatch of a case is reported, the case runs to its end: exit status 1, not 0
    $ false
bad.t:28: every mismatch of a case is reported, the case runs to its end: standard output differs
    $ echo 'run 12 at 10:00'
  standard output (- wanted, + got):
@    - run ? at * (glob)
    + run 12 at 10:00
bad.t:34: too slow: the case's processes get SIGTERM, and their traps run: timed out after 3 s
    $ trap 'echo "TERM trapped" >> "$TRAPLOG"; exit 1' TERM; sh -c 'trap "echo sh trapped >> \"\$TRAPLOG\"" TERM; sleep 10 & wait'
bad.t:41: the shell ends early: later commands do not run: not run: the shell ended (status 4) in the command of line 38
    $ echo after
bad.t:45: a command that floods its output is cut, and the case ended: standard output cut at 4194304 bytes
    $ yes
bad.t:49: standard error is cut too: standard error cut at 4194304 bytes
    $ yes no >&2
bad.t:53: the wrong scenario: standard output differs
  scenario pll.scn
    $ bladesim get pll.3
  standard output (- wanted, + got):
    - 3
    + 1
bladesim test: 1 passed, 10 failed
? 1
$ cat "$HOME/trap.log"
sh trapped
TERM trapped

== several files, standard input, and the options
$ (cd "$TESTDIR/../runner" && bladesim test good.t - < good.t)
bladesim test: 14 passed, 0 failed
$ (cd "$TESTDIR/../runner" && bladesim test -v --filter scenario good.t bad.t)
good.t:88: a case's blade starts from its scenarios, in order; TESTDIR is the file's directory: ok
bad.t:53: the wrong scenario: standard output differs
  scenario pll.scn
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
t.t:1: text before the first case (a case begins with "== NAME"; before it: source FILE, timeout S, retries N, markers NAME...)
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
t.t:2: cannot read the scenario nosuch.scn: No such file or directory
[2]
t.t:2: cannot read the scenario nosuch.scn: No such file or directory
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
! bladesim test: no case matches nothing
? 2
$ for o in '--timeout 0' '--shell nosuch' '--prelude nosuch' '--prelude .' --junit= --keep-failed= '--filter a{99999999999}' --frob; do bladesim test $o a.t 2>&1 | tail -n 1; done
bladesim test: error: --timeout takes a number of seconds from 1 to 999999: 0
bladesim test: error: no shell nosuch
bladesim test: error: cannot read the prelude nosuch: No such file or directory
bladesim test: error: cannot read the prelude .: Is a directory
bladesim test: error: --junit takes a name, and it is empty
bladesim test: error: --keep-failed takes a name, and it is empty
bladesim test: error: --filter: a bad regular expression: the repetition number is too large
bladesim test: error: unrecognized arguments: --frob
$ bladesim test --frob a.t; echo "[$?]"; ls
!*
[2]
a.t
bad.scn
t.sh
t.t

== -j runs the cases of all the files on workers, with the report of -j 1; a timeout ends a case with SIGTERM first
$ cd "$TESTDIR/../runner"; export TRAPLOG=$HOME/trap.log
$ bladesim test -j 1 --timeout 3 good.t bad.t good.t > "$HOME/one"; echo "[$?]"
[1]
$ bladesim test -j 4 --timeout 3 good.t bad.t good.t > "$HOME/four"; echo "[$?]"; diff "$HOME/one" "$HOME/four" && tail -n 1 "$HOME/four"
[1]
bladesim test: 15 passed, 10 failed
$ cat "$TRAPLOG"
sh trapped
TERM trapped
sh trapped
TERM trapped
$ bladesim test -j 0 good.t 2>&1 | tail -n 1
bladesim test: error: --jobs takes a number above 0
$ cd "$HOME"; printf 'timeout 1\n== the file'"'"'s timeout\n$ sleep 5\n\n== its own\ntimeout 2\n$ sleep 5\n' > t.t; bladesim test -j 2 t.t
t.t:3: the file's timeout: timed out after 1 s
    $ sleep 5
t.t:7: its own: timed out after 2 s
    $ sleep 5
bladesim test: 0 passed, 2 failed
? 1
$ printf '== a\ntimeout 0\n$ true\n' > t.t; bladesim test t.t
! t.t:2: a timeout is a number of seconds from 1 to 999999: 0
? 2
$ echo 'sleep 5' > slow.sh; printf 'source slow.sh\ntimeout 1\n== a\n$ true\n' > s.t; bladesim test s.t
s.t:4: a: timed out after 1 s in the files it sources
    $ true
bladesim test: 0 passed, 1 failed
? 1

== --shard K/N: disjoint parts that together are every case; Bazel's sharding variables
$ cd "$TESTDIR/../runner"; bladesim test --list good.t bad.t > "$HOME/all"; wc -l < "$HOME/all"
18
$ cd "$TESTDIR/../runner"; for k in 1 2 3; do bladesim test --list --shard $k/3 good.t bad.t; done | sort | cmp - <(sort "$HOME/all") && bladesim test --list --shard 2/3 good.t
good.t:34: a fresh blade, an empty directory and HOME of its own, one shell (the system shell) for the case
good.t:84: the next case starts again from the default blade
$ cd "$TESTDIR/../runner"; TEST_TOTAL_SHARDS=3 TEST_SHARD_INDEX=1 TEST_SHARD_STATUS_FILE=$HOME/shard bladesim test good.t; ls "$HOME"
bladesim test: 2 passed, 0 failed
all
shard
$ cd "$TESTDIR/../runner"; bladesim test --shard 3/3 good.t:4
bladesim test: 0 passed, 0 failed
$ for s in 0/3 4/3 x; do bladesim test --shard $s good.t 2>&1 | tail -n 1; done
bladesim test: error: --shard takes K/N, 1 <= K <= N: 0/3
bladesim test: error: --shard takes K/N, 1 <= K <= N: 4/3
bladesim test: error: --shard takes K/N, 1 <= K <= N: x

== --junit and --tap, read back by junitparser and prove
$ cd "$TESTDIR/../runner"; bladesim test --timeout 3 --junit "$HOME/r.xml" good.t bad.t > /dev/null; echo "[$?]"; /usr/bin/python3 junit_read.py "$HOME/r.xml"; xmllint --noout --schema junit.xsd "$HOME/r.xml"
[1]
good.t: 7 tests, 0 failures, 0 errors, 0 skipped
  good.t: exact output, blank lines inside it, escapes, standard error and status: passed
  good.t: a fresh blade, an empty directory and HOME of its own, one shell (the system shell) for the case: passed
  good.t: continuation lines: a here-document, a loop, a function: passed
  good.t: patterns: a regular expression or a glob for the whole line, literal lines that end in either word: passed
  good.t: the next case starts again from the default blade: passed
  good.t: a case's blade starts from its scenarios, in order; TESTDIR is the file's directory: passed
  good.t: a command line's processes end with its shell: passed
bad.t: 11 tests, 9 failures, 1 errors, 0 skipped
  bad.t: wrong output: failure: bad.t:4: standard output differs: wanted "3", got "three"
  bad.t: trailing blanks and control bytes are shown escaped: failure: bad.t:13: standard output differs: wanted "x", got "@x\x20"
  bad.t: a missing newline: failure: bad.t:17: standard output differs: wanted "abc", got "@abc\c"
  bad.t: unexpected standard error, and a wrong status: failure: bad.t:21: standard error differs, exit status 1, not 0: wanted no line, got "warning"
  bad.t: every mismatch of a case is reported, the case runs to its end: failure: bad.t:25: exit status 1, not 0
  bad.t: too slow: the case's processes get SIGTERM, and their traps run: error: bad.t:34: timed out after 3 s
  bad.t: the shell ends early: later commands do not run: failure: bad.t:41: not run: the shell ended (status 4) in the command of line 38
  bad.t: a command that floods its output is cut, and the case ended: failure: bad.t:45: standard output cut at 4194304 bytes
  bad.t: standard error is cut too: failure: bad.t:49: standard error cut at 4194304 bytes
  bad.t: the wrong scenario: failure: bad.t:53: standard output differs: wanted "3", got "1"
  bad.t: passes: passed
! */r.xml validates (glob)
$ cd "$TESTDIR/../runner"; XML_OUTPUT_FILE=$HOME/b.xml bladesim test good.t:4; /usr/bin/python3 junit_read.py "$HOME/b.xml"
bladesim test: 1 passed, 0 failed
good.t: 1 tests, 0 failures, 0 errors, 0 skipped
  good.t: exact output, blank lines inside it, escapes, standard error and status: passed
$ cd "$TESTDIR/../runner"; bladesim test --junit /nonexistent/r.xml good.t:4
! bladesim test: cannot write /nonexistent/r.xml: No such file or directory
? 2
$ cd "$TESTDIR/../runner"; prove --exec 'bladesim test --tap --timeout 3' good.t bad.t 2>&1 | grep -E '^(bad|good)\.t|Failed|Result'
good.t .. ok
@bad.t ...\x20
@Failed 10/11 subtests\x20
bad.t (Wstat: 256 (exited 1) Tests: 11 Failed: 10)
  Failed tests:  1-10
Result: FAIL
$ cd "$TESTDIR/../runner"; bladesim test --tap --filter 'missing newline|passes' bad.t
TAP version 13
1..2
not ok 1 - bad.t:16: a missing newline
! # bad.t:17: a missing newline: standard output differs
! #     $ printf 'abc'
! #   standard output (- wanted, + got):
! #     - abc
! #     + @abc\c
ok 2 - bad.t:56: passes
# bladesim test: 1 passed, 1 failed
? 1

== prove shows a failure's diagnostics without -v: they are "# " lines on standard error
$ cd "$TESTDIR/../runner"; prove --exec 'bladesim test --tap' bad.t:3 2>&1 >/dev/null
# bad.t:4: wrong output: standard output differs
#     $ printf 'one\ntwo\nthree\nfour\nfive\nsix\n'
#   standard output (- wanted, + got):
#       one
#       two
#     - 3
#     + three
#       four
#       five
? 1

== --junit: the report as written, each case's output, a timeout as an error, and text XML cannot hold shown escaped
$ printf '== odd \357\277\276 \377 \001 <&> "q" ]]>\n' > x.t; cat >> x.t <<'END'
> $ printf 'line one\nline two\n'; printf 'err \377\001\r\n' >&2
> line one
> line 2
> !*
>
> == slow
> $ echo started; sleep 5
>
> == passes
> $ echo fine
> fine
> END
$ bladesim test --timeout 2 --junit x.xml x.t > /dev/null; echo "[$?]"; xmllint --noout --schema "$TESTDIR/../runner/junit.xsd" x.xml; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" x.xml
[1]
! x.xml validates
x.t: 3 tests, 1 failures, 1 errors, 0 skipped
  x.t: odd \ufffe \xff \x01 <&> "q" ]]>: failure: x.t:2: standard output differs: wanted "line 2", got "line two"
  x.t: slow: error: x.t:8: timed out after 2 s
  x.t: passes: passed
$ /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" x.xml 'odd \ufffe \xff \x01 <&> "q" ]]>' | od -c | grep -c '\\r'; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" x.xml 'odd \ufffe \xff \x01 <&> "q" ]]>' | tr -d '\r'
1
text (6 lines):
x.t:2: odd \ufffe \xff \x01 <&> "q" ]]>: standard output differs
    $ printf 'line one\nline two\n'; printf 'err \377\001\r\n' >&2
  standard output (- wanted, + got):
      line one
    - line 2
    + line two
system-out (2 lines):
line one
line two
system-err (1 lines):
err \xff\x01
$ /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" x.xml slow | tail -n 3; grep -c 'x0a' x.xml
system-out (1 lines):
started
system-err (0 lines):
0
? 1
$ grep -Eo '<testsuite .*>' x.xml | sed 's/ time="[^"]*"//'; uname -n | sed 's/.*/hostname="&"/' | grep -cF -f - x.xml
<testsuite name="x.t" tests="3" failures="1" errors="1" skipped="0" timestamp="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}" hostname=".+"> (re)
1
$ printf '== %s\n$ sleep 1\n\n' a b c d > p.t; bladesim test -j 4 --junit p.xml p.t; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" --times p.xml
bladesim test: 4 passed, 0 failed
the suite's time is within the run's: yes
the suite's time is below the sum of its cases': yes

== a run that cannot be made leaves a report that says so, not an earlier one; --tap bails out
$ printf '== a\n$ true\n' > fine.t; printf '== b\n$ true\n? x\n' > broken.t; bladesim test --junit r.xml fine.t
bladesim test: 1 passed, 0 failed
$ bladesim test --tap --junit r.xml fine.t broken.t; echo "[$?]"; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" r.xml; xmllint --noout --schema "$TESTDIR/../runner/junit.xsd" r.xml
Bail out! broken.t:3: an exit status is a number from 0 to 255: x
[2]
bladesim test: 1 tests, 0 failures, 1 errors, 0 skipped
  bladesim test: the run: error: broken.t:3: an exit status is a number from 0 to 255: x
! broken.t:3: an exit status is a number from 0 to 255: x
! r.xml validates
$ bladesim test --tap --frob fine.t 2>/dev/null; echo "[$?]"; XML_OUTPUT_FILE=$PWD/b.xml bladesim test --filter nothing fine.t 2>/dev/null; echo "[$?]"; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" b.xml
Bail out! bladesim test: error: unrecognized arguments: --frob
[2]
[2]
bladesim test: 1 tests, 0 failures, 1 errors, 0 skipped
  bladesim test: the run: error: bladesim test: no case matches nothing
$ n=318.$$; printf '== one\n$ sleep %s\n' $n > w.t; bladesim test --junit r.xml --tap w.t & p=$!; until [ "$(pgrep -xfc "sleep $n")" = 1 ]; do sleep 0.05; done; kill -TERM $p; wait $p; echo "[$?]"; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" r.xml
TAP version 13
1..1
Bail out! bladesim test: ended by signal 15
[143]
bladesim test: 1 tests, 0 failures, 1 errors, 0 skipped
  bladesim test: the run: error: bladesim test: ended by signal 15

== a command that exits with 80 skips its case, unless its line expects 80; a run with only skips passes
$ cat > skip.t <<'END'
> == no tool here
> $ command -v no-such-tool > /dev/null || { echo "no-such-tool is not installed" >&2; exit 80; }
> $ touch "$TESTDIR/ran"
>
> == a subshell's 80 ends the case too
> $ echo "the blade has no slot 9"; (exit 80)
> $ touch "$TESTDIR/ran"
>
> == a line that expects 80
> $ (exit 80)
> ? 80
> $ echo still here
> still here
>
> == passes
> $ true
> END
$ bladesim test skip.t; echo "[$?]"; ls
bladesim test: 2 passed, 0 failed, 2 skipped
[0]
skip.t
$ bladesim test -v skip.t
skip.t:1: no tool here: skipped: no-such-tool is not installed
skip.t:5: a subshell's 80 ends the case too: skipped: the blade has no slot 9
skip.t:9: a line that expects 80: ok
skip.t:15: passes: ok
bladesim test: 2 passed, 0 failed, 2 skipped
$ bladesim test --tap skip.t; prove --exec 'bladesim test --tap' skip.t | grep -E '^skip|Result'
TAP version 13
1..4
ok 1 - skip.t:1: no tool here # SKIP no-such-tool is not installed
ok 2 - skip.t:5: a subshell's 80 ends the case too # SKIP the blade has no slot 9
ok 3 - skip.t:9: a line that expects 80
ok 4 - skip.t:15: passes
# bladesim test: 2 passed, 0 failed, 2 skipped
skip.t .. ok
Result: PASS
$ bladesim test --junit s.xml skip.t > /dev/null; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" s.xml; xmllint --noout --schema "$TESTDIR/../runner/junit.xsd" s.xml
skip.t: 4 tests, 0 failures, 0 errors, 2 skipped
  skip.t: no tool here: skipped: no-such-tool is not installed
  skip.t: a subshell's 80 ends the case too: skipped: the blade has no slot 9
  skip.t: a line that expects 80: passed
  skip.t: passes: passed
! s.xml validates
$ printf '== fails\n$ echo new\nold\n' > f.t; bladesim test -u skip.t f.t | tail -n 1; echo 'exit 80' > off.sh; printf 'source off.sh\n== all\n$ true\n' > off.t; bladesim test -v off.t
bladesim test: 2 passed, 1 failed, 2 skipped, 1 updated
off.t:2: all: skipped: the files it sources exit with 80
bladesim test: 0 passed, 0 failed, 1 skipped

== picking cases: FILE:LINE, --filter REGEX on "FILE: NAME" in any case, --list
$ cd "$TESTDIR/../runner"; bladesim test --list good.t:36 bad.t:53 good.t:4
good.t:34: a fresh blade, an empty directory and HOME of its own, one shell (the system shell) for the case
bad.t:51: the wrong scenario
good.t:4: exact output, blank lines inside it, escapes, standard error and status
$ cd "$TESTDIR/../runner"; bladesim test -v good.t:36
good.t:34: a fresh blade, an empty directory and HOME of its own, one shell (the system shell) for the case: ok
bladesim test: 1 passed, 0 failed
$ cd "$TESTDIR/../runner"; bladesim test good.t:2 good.t:33
! bladesim test: good.t:2 is in no case; the nearest is good.t:4: exact output, blank lines inside it, escapes, standard error and status
! bladesim test: good.t:33 is in no case; the nearest is good.t:34: a fresh blade, an empty directory and HOME of its own, one shell (the system shell) for the case
? 2
$ cd "$TESTDIR/../runner"; bladesim test --list --filter 'BAD.T: .*(SLOW|scenario)' good.t bad.t
bad.t:33: too slow: the case's processes get SIGTERM, and their traps run
bad.t:51: the wrong scenario
$ cd "$TESTDIR/../runner"; bladesim test --filter '(' good.t 2>&1 | tail -n 1
bladesim test: error: --filter: a bad regular expression: * (glob)

== --keep-failed DIR keeps a failed case's blade and work directory
$ printf '== kept\n$ echo made > f; bladesim set pll.3 2; getcpslot; false\n\n== passes\n$ true\n' > k.t; bladesim test --keep-failed kept k.t | sed "s|$PWD/||"
k.t:2: kept: standard output differs, exit status 1, not 0
    $ echo made > f; bladesim set pll.3 2; getcpslot; false
  standard output (- wanted, + got):
    + getCPSlot: slot 5
  kept in kept/k.t-1: the blade in sim/ (state, calls, errlog), the work directory in work/
bladesim test: 1 passed, 1 failed
$ ls kept; cat kept/k.t-1/work/f; KORVA_SIM_DIR=$PWD/kept/k.t-1/sim bladesim get pll.3; KORVA_SIM_DIR=$PWD/kept/k.t-1/sim bladesim calls
k.t-1
made
2
sysModInit_v1
sysCtrlGetCpSlot 2
sysModClose
$ bladesim test --keep-failed kept k.t | grep kept | sed "s|$PWD/||"
k.t:2: kept: standard output differs, exit status 1, not 0
  kept in kept/k.t-1.2: the blade in sim/ (state, calls, errlog), the work directory in work/
$ mkdir a b; printf '== f\n$ false\n' > a/x.t; cp a/x.t b/x.t; bladesim test -j 3 --keep-failed two a/x.t b/x.t a/x.t | grep kept | sed "s|$PWD/||"; ls two
  kept in two/x.t-1: the blade in sim/ (state, calls, errlog), the work directory in work/
  kept in two/x.t-1.2: the blade in sim/ (state, calls, errlog), the work directory in work/
  kept in two/x.t-1.3: the blade in sim/ (state, calls, errlog), the work directory in work/
x.t-1
x.t-1.2
x.t-1.3

== --update rewrites what differs, in place, and leaves the rest byte for byte
$ cat > u.t <<'END'
> # a case file to update
> == passes, left alone
> $ echo same
> same
>
> == outputs that changed
> $ echo new; echo 'id 42'; echo more
> old
> id [0-9]+ (re)
> $ echo warn >&2; (exit 3)
> ! old warning
> $ printf 'x \n'
> $ echo 'ends in (re)'
> fine
> $ echo fine
> fine
> END
$ chmod 640 u.t; cp u.t before; bladesim test -u u.t; echo "[$?]"
u.t:7: outputs that changed: standard output differs
    $ echo new; echo 'id 42'; echo more
  standard output (- wanted, + got):
    - old
    + new
@      id [0-9]+ (re)
    + more
u.t:10: outputs that changed: standard error differs, exit status 3, not 0
    $ echo warn >&2; (exit 3)
  standard error (- wanted, + got):
    - old warning
    + warn
u.t:12: outputs that changed: standard output differs
    $ printf 'x \n'
  standard output (- wanted, + got):
    + @x\x20
u.t:13: outputs that changed: standard output differs
    $ echo 'ends in (re)'
  standard output (- wanted, + got):
    - fine
@    + @ends in (re)
u.t:7: updated
u.t:10: updated
u.t:12: updated
u.t:13: updated
bladesim test: 1 passed, 1 failed, 4 updated
[0]
$ diff before u.t; stat -c %a u.t; bladesim test u.t
8c8
< old
---
@> new
9a10
@> more
11c12,13
< ! old warning
---
@> ! warn
@> ? 3
12a15
@> @x\\x20
14c17
< fine
---
@> @ends in (re)
640
bladesim test: 2 passed, 0 failed
$ printf '== crlf\r\n$ referenceclock\r\nReference clock is OFF\r\n\r\n== b\r\n$ true\r\n' > c.t; bladesim test -u c.t; od -An -c c.t
c.t:2: crlf: standard output differs
    $ referenceclock
  standard output (- wanted, + got):
    - Reference clock is OFF
    + Reference clock is ON
c.t:2: updated
bladesim test: 1 passed, 1 failed, 1 updated
   =   =       c   r   l   f  \r  \n   $       r   e   f   e   r
   e   n   c   e   c   l   o   c   k  \r  \n   R   e   f   e   r
   e   n   c   e       c   l   o   c   k       i   s       O   N
  \r  \n  \r  \n   =   =       b  \r  \n   $       t   r   u   e
  \r  \n
$ mkdir d; printf '== moves its own directory\n$ mv "$TESTDIR" "$TESTDIR.moved"; echo new\nold\n' > d/m.t; cp d/m.t m.before; bladesim test -u d/m.t; echo "[$?]"; cmp m.before d.moved/m.t
d/m.t:2: moves its own directory: standard output differs
    $ mv "$TESTDIR" "$TESTDIR.moved"; echo new
  standard output (- wanted, + got):
    - old
    + new
[2]
! bladesim test: cannot update d/m.t: No such file or directory
$ bladesim test -u - < u.t 2>&1 | tail -n 1
bladesim test: error: --update rewrites case files: not standard input nor --markdown documents
$ printf '== a\n$ echo new\nold\n' > dup.t; bladesim test -u dup.t ./dup.t | tail -n 1; cat dup.t
bladesim test: 0 passed, 2 failed, 1 updated
@== a
@$ echo new
new

== --update writes each line that would read as something else with @, and the next run passes
$ cat > d.t <<'END'
> == lines like directives
> $ printf '%s\n' '>' '> more' '$ cmd' '? 1' '?1' '! err' '== case' 'x (re)' 'x (glob)' '$TESTTMP'
> $ printf 'last\n\n'
> END
$ bladesim test -u d.t > /dev/null; echo "[$?]"; sed 's/^/| /' d.t; bladesim test d.t
[0]
| == lines like directives
| $ printf '%s\n' '>' '> more' '$ cmd' '? 1' '?1' '! err' '== case' 'x (re)' 'x (glob)' '$TESTTMP'
| @>
| @> more
| @$ cmd
| @? 1
| @?1
| @! err
| @== case
@| @x (re)
@| @x (glob)
| $TESTTMP
| $ printf 'last\n\n'
| last
| @
bladesim test: 1 passed, 0 failed

== the case's directory is $TESTTMP in output and reports, and a shell's messages begin with its own name
$ printf '== paths\n$ pwd; cd "$HOME" && pwd -P; echo "$TESTTMP" "$0"\n$ nosuchcommand\n' > p.t
$ bladesim test p.t
p.t:2: paths: standard output differs
    $ pwd; cd "$HOME" && pwd -P; echo "$TESTTMP" "$0"
  standard output (- wanted, + got):
    + $TESTTMP/work
    + $TESTTMP/home
    + $TESTTMP sh
p.t:3: paths: standard error differs, exit status 127, not 0
    $ nosuchcommand
  standard error (- wanted, + got):
    + sh: 1: eval: nosuchcommand: not found
bladesim test: 0 passed, 1 failed
? 1
$ bladesim test -u p.t > /dev/null; cp p.t p.sh.t; bladesim test -u --shell bash p.t | tail -n 1; sed 's/^/| /' p.t
bladesim test: 0 passed, 1 failed, 2 updated
| == paths
| $ pwd; cd "$HOME" && pwd -P; echo "$TESTTMP" "$0"
| $TESTTMP/work
| $TESTTMP/home
| $TESTTMP bash
| $ nosuchcommand
| ! bash: line 6: nosuchcommand: command not found
| ? 127
$ bladesim test p.sh.t; bladesim test --shell bash p.t
bladesim test: 1 passed, 0 failed
bladesim test: 1 passed, 0 failed

== --update refuses a file that changed since it was read and leaves it as it is; updates at once lose nothing
$ printf '== edits its own file\n$ echo "# added" >> "$TESTDIR/s.t"; echo new\nold\n' > s.t; cp s.t s.before; echo '# added' >> s.before
$ bladesim test -u s.t > /dev/null; echo "[$?]"; cmp s.before s.t
! bladesim test: cannot update s.t: it changed since it was read (run its cases again)
[2]
$ printf '== one\n$ echo 1; echo 1b\nold\n\n== two\n$ echo 2; echo 2b\nold\n' > c.t
$ for i in 1 2 3 4 5 6; do bladesim test -u c.t > /dev/null 2>&1 & done; wait; bladesim test c.t; grep -c '^== ' c.t
bladesim test: 2 passed, 0 failed
2
$ bladesim test -i c.t 2>&1 | tail -n 1; echo "[${PIPESTATUS[0]}]"
bladesim test: error: --interactive asks on a terminal, and standard input is not one (--update rewrites without asking)
[2]

== refusals name the nearest option or line kind
$ for o in --fitler --tiemout --keep-faild; do bladesim test $o x.t 2>&1 | tail -n 1; done
bladesim test: error: unrecognized arguments: --fitler (did you mean --filter?)
bladesim test: error: unrecognized arguments: --tiemout (did you mean --timeout?)
bladesim test: error: unrecognized arguments: --keep-faild (did you mean --keep-failed?)
$ printf '== a\nscenaro x.scn\n$ true\n' > t.t; bladesim test t.t
! t.t:2: text before the first command of a case (a command line begins with "$ ") (did you mean scenario?)
? 2
$ printf '== a\n$true\n' > t.t; bladesim test t.t
! t.t:2: text before the first command of a case (a command line begins with "$ ") (did you mean "$ true"?)
? 2
$ printf 'sourc x\n== a\n$ true\n' > t.t; bladesim test t.t
! t.t:1: text before the first case (a case begins with "== NAME"; before it: source FILE, timeout S, retries N, markers NAME...) (did you mean source?)
? 2
$ printf 'source nosuch.sh\n== a\n$ true\n' > t.t; bladesim test t.t
! t.t:1: cannot read the file to source nosuch.sh: No such file or directory
? 2
$ printf '== a\n$ echo "(x"\n(x (re)\n' > t.t; bladesim test t.t
! t.t:3: a bad regular expression: * (glob)
? 2
$ echo 'echo noisy; echo loud >&2' > noisy.sh; printf 'source noisy.sh\n== a\n$ true\n' > t.t; bladesim test t.t
t.t:2: a: the files it sources print before the first command
    noisy
    loud
bladesim test: 0 passed, 1 failed
? 1

== standard output full or closed, standard input closed, the directory gone: status 2 and one line
$ cd "$TESTDIR/../runner"; bladesim test good.t > /dev/full; echo "[$?]"
[2]
! bladesim test: write error: No space left on device
$ bladesim test --help > /dev/full; echo "[$?]"
[2]
! bladesim test: write error: No space left on device
$ cd "$TESTDIR/../runner"; bladesim test --timeout 3 --junit "$HOME/r.xml" bad.t good.t | head -n 1; echo "[${PIPESTATUS[0]}]"; grep -c '<testcase ' "$HOME/r.xml"
bad.t:4: wrong output: standard output differs
[1]
18
$ cd "$TESTDIR/../runner"; bladesim test good.t >&-; echo "[$?]"
[2]
! bladesim test: write error: standard output is closed
$ bladesim test <&-; echo "[$?]"
[2]
! bladesim test: standard input: cannot read: it is closed
$ mkdir gone && cd gone && rmdir ../gone && PATH=${PATH%%:*}:/usr/bin:/bin bladesim test "$TESTDIR/../runner/good.t" 2> "$HOME/err"; echo "[$?]"; cd "$HOME"; grep -c Traceback err; tail -n 1 err
[2]
0
bladesim test: cannot find the current directory: No such file or directory

== SIGHUP, SIGQUIT, SIGTERM and SIGINT end the running cases' processes and remove their directories
# The sleeps' length holds this shell's id, so that pgrep counts this case's
# sleeps only, not those of a suite run beside it.
$ n=317.$$; printf '== one\n$ sleep %s\n\n== two\n$ sleep %s\n' $n $n > w.t; mkdir tmp
$ for s in HUP QUIT TERM INT; do j=2; [ $s = HUP ] && j=1; TMPDIR=$PWD/tmp bladesim test -j $j w.t & p=$!; until [ "$(pgrep -xfc "sleep $n")" = $j ]; do sleep 0.05; done; kill -$s $p; wait $p; echo "$s -j $j [$?] $(pgrep -xfc "sleep $n") $(ls tmp | wc -l)"; done
HUP -j 1 [129] 0 0
QUIT -j 2 [131] 0 0
TERM -j 2 [143] 0 0
INT -j 2 [130] 0 0

== control bytes and DEL in names, commands and output are shown escaped
$ printf '== name \033]0;x\007 \177\n$ printf "\\033[2J"; echo "\033[1m"\n' > e.t; bladesim test e.t
e.t:2: name \x1b]0;x\x07 \x7f: standard output differs
    $ printf "\033[2J"; echo "\x1b[1m"
  standard output (- wanted, + got):
    + @\x1b[2J\x1b[1m
bladesim test: 0 passed, 1 failed
? 1

== lines started directly and lines started by the shell get the same verdict
$ cd "$TESTDIR/../runner"; bladesim test plain.t > "$HOME/direct"; echo "[$?]"; bladesim test --prelude /dev/null plain.t > "$HOME/shell"; echo "[$?]"; cmp "$HOME/direct" "$HOME/shell" && grep -c differs "$HOME/direct"
[1]
[1]
3
