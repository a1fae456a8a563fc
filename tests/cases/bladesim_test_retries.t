# bladesim test: retries of failing cases and the flaky ones, the marks
# that -m chooses by, and the progress shown on a terminal.

== --retries 2: a flaky case (its first try fails) and a failing one, each try on a fresh blade, in the summary, JUnit and TAP
$ cat > r.t <<'END'
> == flaky
> $ n=$(cat "$TESTDIR/count" 2>/dev/null || echo 0); echo $((n + 1)) > "$TESTDIR/count"; getcpslot; bladesim set cpslot 7; echo try $((n + 1))
> getCPSlot: slot 5
> try 2
>
> == fails
> $ echo no
> yes
>
> == passes
> $ true
> END
$ bladesim test --retries 2 --junit r.xml r.t; echo "[$?]"
r.t:1: flaky: flaky: passed on try 2 after 1 failed try
  r.t:2: flaky: standard output differs
      $ n=$(cat "$TESTDIR/count" 2>/dev/null || echo 0); echo $((n + 1)) > "$TESTDIR/count"; getcpslot; bladesim set cpslot 7; echo try $((n + 1))
    standard output (- wanted, + got):
        getCPSlot: slot 5
      - try 2
      + try 1
r.t:7: fails: standard output differs
    $ echo no
  standard output (- wanted, + got):
    - yes
    + no
r.t:6: fails: failed all 3 tries
bladesim test: 1 passed, 1 failed, 1 flaky
[1]
$ /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" r.xml; xmllint --noout --schema "$TESTDIR/../runner/junit.xsd" r.xml
r.t: 3 tests, 1 failures, 0 errors, 0 skipped
  r.t: flaky: passed
  r.t: fails: failure: r.t:7: standard output differs: wanted "yes", got "no"
  r.t: passes: passed
! r.xml validates
$ grep -o -e '<flaky[A-Za-z]*' -e '<rerun[A-Za-z]*' -e '<failure' -e '<system-out>[^<]*' -e '<testcase name="[a-z]*"' r.xml
<testcase name="flaky"
<flakyFailure
<system-out>getCPSlot: slot 5
<system-out>getCPSlot: slot 5
<testcase name="fails"
<failure
<rerunFailure
<system-out>no
<rerunFailure
<system-out>no
<system-out>no
<testcase name="passes"
<system-out>
$ rm count; bladesim test --retries 2 --tap r.t 2>&1; echo "[$?]"
TAP version 13
1..3
ok 1 - r.t:1: flaky # flaky
# r.t:1: flaky: flaky: passed on try 2 after 1 failed try
# r.t:2: flaky: standard output differs
#     $ n=$(cat "$TESTDIR/count" 2>/dev/null || echo 0); echo $((n + 1)) > "$TESTDIR/count"; getcpslot; bladesim set cpslot 7; echo try $((n + 1))
#   standard output (- wanted, + got):
#       getCPSlot: slot 5
#     - try 2
#     + try 1
not ok 2 - r.t:6: fails
# r.t:7: fails: standard output differs
#     $ echo no
#   standard output (- wanted, + got):
#     - yes
#     + no
# r.t:6: fails: failed all 3 tries
ok 3 - r.t:10: passes
# bladesim test: 1 passed, 1 failed, 1 flaky
[1]
$ printf '== slow\ntimeout 1\n$ sleep 30\n\n== skipped after a failed try\n$ test -e "$TESTDIR/tried" || { touch "$TESTDIR/tried"; exit 1; }; exit 80\n' > t.t; bladesim test --retries 1 --junit t.xml t.t | tail -n 1; grep -o -e '<error' -e '<rerun[A-Za-z]*' -e '<flaky[A-Za-z]*' -e '<skipped' t.xml
bladesim test: 0 passed, 1 failed, 1 skipped
<error
<rerunError
<skipped
<flakyFailure

== a flaky case passes the run unless --fail-flaky; --last-failed runs it again; retries lines of a file and of a case
$ export BLADESIM_TEST_CACHE_DIR=$PWD/cache; printf '== flaky\n$ test -e "$TESTDIR/tried" || { touch "$TESTDIR/tried"; exit 1; }\n\n== passes\n$ true\n' > f.t
$ bladesim test --retries 1 f.t > out; echo "[$?]"; tail -n 1 out; bladesim test --last-failed f.t; echo "[$?]"
[0]
bladesim test: 1 passed, 0 failed, 1 flaky
! bladesim test: --last-failed: running the 1 case of 2 that failed last time
bladesim test: 1 passed, 0 failed
[0]
$ rm tried; bladesim test --retries 1 --fail-flaky f.t > out; echo "[$?]"; tail -n 1 out; rm tried; bladesim test f.t | tail -n 1
[1]
bladesim test: 1 passed, 0 failed, 1 flaky
bladesim test: 1 passed, 1 failed
$ rm tried; (echo 'retries 1'; cat f.t) > file.t; bladesim test file.t | tail -n 1; rm tried; bladesim test --retries 0 file.t | tail -n 1
bladesim test: 1 passed, 0 failed, 1 flaky
bladesim test: 1 passed, 0 failed, 1 flaky
$ rm tried; printf '== flaky\nretries 0\n$ test -e "$TESTDIR/tried" || { touch "$TESTDIR/tried"; exit 1; }\n' > case.t; bladesim test --retries 3 case.t | tail -n 1
bladesim test: 0 passed, 1 failed
$ printf 'retries 100\n== a\n$ true\n' > bad.t; bladesim test bad.t; echo "[$?]"; bladesim test --retries -1 f.t 2>&1 | tail -n 1
[2]
bladesim test: error: --retries takes a number of tries from 0 to 99: -1
! bad.t:1: retries is a number of tries from 0 to 99: 100

== markers lines mark a file's cases and a case; -m chooses by them as pytest -m does
$ printf 'markers slow\n\n== a\nmarkers hardware net\n$ true\n\n== b\n$ true\n\n== c\nmarkers hardware\nmarkers fast\n$ true\n' > m.t; printf '== d\nmarkers net\n$ true\n' > n.t
$ for e in slow hardware 'hardware and not net' 'not slow' 'net or fast' '(net or fast) and not slow' 'not (hardware or net)' 'fast or hardware and net' ''; do echo "-m '$e':" $(bladesim test -m "$e" --list m.t n.t); done
-m 'slow': m.t:3: a m.t:7: b m.t:10: c
-m 'hardware': m.t:3: a m.t:10: c
-m 'hardware and not net': m.t:10: c
-m 'not slow': n.t:1: d
-m 'net or fast': m.t:3: a m.t:10: c n.t:1: d
-m '(net or fast) and not slow': n.t:1: d
-m 'not (hardware or net)': m.t:7: b
-m 'fast or hardware and net': m.t:3: a m.t:10: c
-m '': m.t:3: a m.t:7: b m.t:10: c n.t:1: d
$ bladesim test -m fast m.t; bladesim test -m 'fast and slow and not net' --filter c m.t
bladesim test: 1 passed, 0 failed
bladesim test: 1 passed, 0 failed
$ for e in 'slow or' '(slow' 'slow)' 'slow & net' 'not'; do bladesim test -m "$e" m.t 2>&1 | tail -n 1; done
bladesim test: error: -m: a bad expression "slow or": at column 8: expected a name, not or (; got end of input
bladesim test: error: -m: a bad expression "(slow": at column 6: expected ); got end of input
bladesim test: error: -m: a bad expression "slow)": at column 5: expected end; got ')'
bladesim test: error: -m: a bad expression "slow & net": at column 6: unexpected character '&'
bladesim test: error: -m: a bad expression "not": at column 4: expected a name, not or (; got end of input
$ bladesim test -m nothing m.t; echo "[$?]"; printf '== a\nmarkers 9lives\n$ true\n' > bad.t; bladesim test bad.t; printf 'markers\n== a\n$ true\n' > bad.t; bladesim test bad.t
[2]
! bladesim test: no case has the marks that -m "nothing" takes
! bad.t:2: a mark is a name of letters, digits and _, not beginning with a digit: 9lives
! bad.t:1: a markers line is "markers NAME..."
? 2

== on a terminal: each failure's report as its case ends, a status line kept in place and cut to the terminal's width, the summary in its place
$ printf '== first passes\n$ true\n\n== second fails, and its name is longer than the forty columns of the terminal\n$ echo no\nyes\n\n== third passes\n$ true\n' > p.t
$ /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 40 120 bladesim test -j 1 p.t
<CR><EL>[0/3] 0 failed  p.t:1: first passes<CR><EL>[1/3] 0 failed  p.t:4: second fails, an<CR><EL>p.t:5: second fails, and its name is longer than the forty columns of the terminal: standard output differs
    $ echo no
  standard output (- wanted, + got):
    - yes
    + no
<CR><EL>[2/3] 1 failed  p.t:8: third passes<CR><EL>[3/3] 1 failed<CR><EL>bladesim test: 2 passed, 1 failed
[1]
$ /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 40 120 bladesim test -j 2 p.t | tail -n 2
<CR><EL>*[3/3] 1 failed<CR><EL>bladesim test: 2 passed, 1 failed (glob)
[1]
$ /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 40 120 bladesim test --no-progress p.t | tail -n 2; TERM=dumb /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 40 120 bladesim test -j 1 p.t | tail -n 2
bladesim test: 2 passed, 1 failed
[1]
bladesim test: 2 passed, 1 failed
[1]
$ /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 40 120 bladesim test --tap p.t 2>/dev/null | head -n 3; bladesim test -j 1 --progress p.t | od -c | grep -c '\\r'
TAP version 13
1..3
ok 1 - p.t:1: first passes
6
$ bladesim test --progress --tap p.t 2>&1 | tail -n 1
Bail out! bladesim test: error: --progress: not with --tap nor --interactive
