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
