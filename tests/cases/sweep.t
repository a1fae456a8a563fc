# bladesim sweep: each platform call of a command's run failed in turn, the
# failures the command lets pass reported. Each case's sweep runs inside
# this case, on throwaway blades of its own.
# The scripts swept are in tests/runner/.

== a script that checks two commands and ignores the third: the third's calls are its misses
$ bladesim sweep -j 1 -- sh "$TESTDIR/../runner/sweep_check.sh"
sweep_check.sh: sysModClose #1 failed with 5: exit status 0: hidden by the command: getcpslot ends as with no fault, as specified (last output: all done)
sweep_check.sh: sysModClose #2 failed with 5: exit status 0: hidden by the command: getpllstatus --slot 3 ends as with no fault, as specified (last output: all done)
sweep_check.sh: sysModInit_v1 #3 failed with 5: exit status 0: missed (last output: all done)
sweep_check.sh: hilSetMMIData(8,17) #1 failed with 5: exit status 0: missed (last output: all done)
sweep_check.sh: sysModClose #3 failed with 5: exit status 0: hidden by the command: setMMI -reg DIAG_STATUS -data INIT_COMPLETE ends as with no fault, as specified (last output: all done)
bladesim sweep: 9 faults, 4 noticed, 2 missed, 3 hidden by the command
? 1

== the points are the calls of the run without a fault, in its order
$ sh "$TESTDIR/../runner/sweep_check.sh"
all done
$ bladesim calls
sysModInit_v1
sysCtrlGetCpSlot 2
sysModClose
sysModInit_v1
hilGetPLLSync 1 3 0
sysModClose
sysModInit_v1
hilSetMMIData 8 17 1 255
sysModClose
$ bladesim clearlogs; bladesim sweep --list -- sh "$TESTDIR/../runner/sweep_check.sh"
sysModInit_v1 #1
sysCtrlGetCpSlot #1
sysModClose #1
sysModInit_v1 #2
hilGetPLLSync(1,3) #1
sysModClose #2
sysModInit_v1 #3
hilSetMMIData(8,17) #1
sysModClose #3
$ bladesim calls
$ bladesim sweep --shard 2/3 --list -- sh "$TESTDIR/../runner/sweep_check.sh"
sysCtrlGetCpSlot #1
hilGetPLLSync(1,3) #1
hilSetMMIData(8,17) #1
$ TEST_TOTAL_SHARDS=3 TEST_SHARD_INDEX=1 bladesim sweep --list -- sh "$TESTDIR/../runner/sweep_check.sh"
sysCtrlGetCpSlot #1
hilGetPLLSync(1,3) #1
hilSetMMIData(8,17) #1

== the stand-ins' runs are points too: the fabric test, each run of the test method
$ bladesim sweep --list -- diagosc -slot 3 | sed -n '1,8p'
dev.open #1
dev.stats #1
dev.table #1
diagOpenTmethod #1
diagSendparamToTmethod("-ports 3/0\n") #1
oscillatortest("-ports 3/0\n") #1
tmethod.status #1
diagOpenTmethod #2
$ bladesim sweep --list -- diagosc -slot 3 | grep -c '^oscillatortest'
10
$ bladesim sweep -- diagosc -slot 3 | tail -1
bladesim sweep: 43 faults, 43 noticed, 0 missed, 0 hidden by the command
$ bladesim sweep -- sh -c 'PATH=$KORVA_SIM_LIBEXEC/bin:$PATH "$(command -v spinfab)" -nmegs 1 -ports 2 >/dev/null; echo ok'
sh: spinfab("-nmegs 1 -ports 2") #1 failed with 256: exit status 0: missed (last output: ok)
bladesim sweep: 1 faults, 0 noticed, 1 missed, 0 hidden by the command
? 1
$ bladesim sweep --result spinfab=9 -- sh -c 'PATH=$KORVA_SIM_LIBEXEC/bin:$PATH "$(command -v spinfab)" -nmegs 1 -ports 2 >/dev/null; echo ok'
sh: spinfab("-nmegs 1 -ports 2") #1 failed with 9: exit status 0: missed (last output: ok)
bladesim sweep: 1 faults, 0 noticed, 1 missed, 0 hidden by the command
? 1

== accepted points do not fail the sweep; one no longer made is said once
$ cp "$TESTDIR/../runner/sweep_check.accept" accept; echo 'hilGetPLLSync(1,4) #1 slot 4 is not there any more' >> accept
$ bladesim sweep --accept accept -- sh "$TESTDIR/../runner/sweep_check.sh"
sweep_check.sh: sysModClose #1 failed with 5: exit status 0: hidden by the command: getcpslot ends as with no fault, as specified (last output: all done)
sweep_check.sh: sysModClose #2 failed with 5: exit status 0: hidden by the command: getpllstatus --slot 3 ends as with no fault, as specified (last output: all done)
sweep_check.sh: sysModInit_v1 #3 failed with 5: exit status 0: accepted: the status is written again at the next start (last output: all done)
sweep_check.sh: hilSetMMIData(8,17) #1 failed with 5: exit status 0: accepted: the status is written again at the next start (last output: all done)
sweep_check.sh: sysModClose #3 failed with 5: exit status 0: hidden by the command: setMMI -reg DIAG_STATUS -data INIT_COMPLETE ends as with no fault, as specified (last output: all done)
bladesim sweep: accept:4: hilGetPLLSync(1,4) #1 is accepted, but the command no longer makes that call
bladesim sweep: 9 faults, 4 noticed, 0 missed, 3 hidden by the command, 2 accepted

== -j 1 and -j 8 give the same report, byte for byte
$ bladesim sweep -j 1 -- sh "$TESTDIR/../runner/sweep_check.sh" > one; echo $?
1
$ bladesim sweep -j 8 -- sh "$TESTDIR/../runner/sweep_check.sh" > eight; echo $?
1
$ cmp one eight && wc -l < one
6

== on a terminal: each point let pass as its run ends, a status line kept in place, the summary in its place
$ /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 60 120 bladesim sweep -j 1 -- sh "$TESTDIR/../runner/sweep_check.sh" | sed -n '3,4p;$p'
<CR><EL>[6/9] 0 missed  sysModInit_v1 #3<CR><EL>sweep_check.sh: sysModInit_v1 #3 failed with 5: exit status 0: missed (last output: all done)
<CR><EL>[7/9] 1 missed  hilSetMMIData(8,17) #1<CR><EL>sweep_check.sh: hilSetMMIData(8,17) #1 failed with 5: exit status 0: missed (last output: all done)
[1]
$ /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 60 120 bladesim sweep -j 4 -- sh "$TESTDIR/../runner/sweep_check.sh" | grep -c 'missed (last'
2
$ bladesim sweep -- sh "$TESTDIR/../runner/sweep_check.sh" > plain
? 1
$ /usr/bin/python3 "$TESTDIR/../runner/pty_run.py" 60 120 bladesim sweep -j 4 --no-progress -- sh "$TESTDIR/../runner/sweep_check.sh" | sed 's/<CR>$//' | head -n -1 > tty; diff plain tty && echo same
same
$ bladesim sweep --progress --tap -- true
! bladesim sweep: --progress: not with --tap
? 2

== --result chooses the failure; --tap and --junit report each point
$ bladesim sweep --result hilSetMMIData=22 --tap --junit report.xml -- sh "$TESTDIR/../runner/sweep_check.sh" 2>/dev/null
TAP version 13
1..9
ok 1 - sysModInit_v1 \#1 # noticed
ok 2 - sysCtrlGetCpSlot \#1 # noticed
ok 3 - sysModClose \#1 # hidden
ok 4 - sysModInit_v1 \#2 # noticed
ok 5 - hilGetPLLSync(1,3) \#1 # noticed
ok 6 - sysModClose \#2 # hidden
not ok 7 - sysModInit_v1 \#3 # missed
# sweep_check.sh: sysModInit_v1 \#3 failed with 5: exit status 0: missed (last output: all done)
not ok 8 - hilSetMMIData(8,17) \#1 # missed
# sweep_check.sh: hilSetMMIData(8,17) \#1 failed with 22: exit status 0: missed (last output: all done)
ok 9 - sysModClose \#3 # hidden
? 1
$ grep -c '<testcase ' report.xml; grep -c '<failure ' report.xml; grep -c '<system-out>all done' report.xml; head -2 report.xml | tail -1 | cut -d' ' -f1-3
9
2
5
<testsuites name="bladesim sweep"
$ xmllint --noout --schema "$TESTDIR/../runner/junit.xsd" report.xml 2>&1
report.xml validates
$ printf '[ -e "$1/once" ] || { : > "$1/once"; while [ ! -e "$1/go" ]; do sleep 0.1; done; }\ngetcpslot\n' > held.sh
$ bladesim sweep --junit report.xml -- sh held.sh "$PWD" > /dev/null & while [ ! -e once ]; do sleep 0.1; done; grep -c 'the run did not end' report.xml; : > go; wait $!; grep -c 'did not end' report.xml; grep -c '<testcase ' report.xml
1
0
3
$ bladesim sweep --junit report.xml -- false 2>/dev/null; grep -o '<error message="[^"]*"' report.xml
<error message="bladesim sweep: false fails with no fault injected: exit status 1"
? 0

== --keep-failed keeps the blades of the points let pass; each shows its own call failed
$ bladesim sweep --keep-failed kept -- sh "$TESTDIR/../runner/sweep_check.sh" > /dev/null
? 1
$ ls kept
sweep_check.sh-3
sweep_check.sh-6
sweep_check.sh-7
sweep_check.sh-8
sweep_check.sh-9
$ grep '^answer' kept/sweep_check.sh-8/sim/state
answer.taken 1
answer.hilSetMMIData *
$ grep -c . kept/sweep_check.sh-8/sim/calls
9
$ grep -- '-> 5' kept/sweep_check.sh-8/trace | cut -d' ' -f2-
hilSetMMIData 8 17 1 255 -> 5

== the caller's blade is left as it was
$ bladesim set pll.3 0; bladesim clearlogs
$ bladesim sweep -- sh -c 'getpllstatus --slot 3 >/dev/null' | tail -1
bladesim sweep: 3 faults, 2 noticed, 0 missed, 1 hidden by the command
$ bladesim get pll.3; bladesim calls | wc -l
0
0

== a run that differs before its point is not taken for that point's
$ MARK=$PWD/ran bladesim sweep -- sh -c '[ -e "$MARK" ] && getcpslot; : > "$MARK"; getpllstatus --slot 3 >/dev/null'
sh: sysModInit_v1 #1 failed with 5: exit status 0: missed (last output: getCPSlot: sysModInit() failed.)
sh: hilGetPLLSync(1,3) #1 failed with 5: not checked: its calls before the point are not those of the run without a fault
sh: sysModClose #1 failed with 5: not checked: its calls before the point are not those of the run without a fault
bladesim sweep: 3 faults, 0 noticed, 1 missed, 0 hidden by the command, 2 not checked
? 2

== bad input: one line and status 2
$ bladesim sweep
! bladesim sweep: no COMMAND: bladesim sweep [OPTION...] -- COMMAND [ARG...]
? 2
$ bladesim sweep --list
! bladesim sweep: no COMMAND: bladesim sweep [OPTION...] -- COMMAND [ARG...]
? 2
$ bladesim sweep -- no-such-program
! bladesim sweep: cannot start no-such-program: not found
? 2
$ mkdir d; bladesim sweep -- ./d
! bladesim sweep: cannot start ./d: not an executable file
? 2
$ bladesim sweep --result hilGetPLL=5 -- true
! bladesim sweep: --result: unknown operation: hilGetPLL
? 2
$ bladesim sweep --result hilGetPLLSync=five -- true
! bladesim sweep: --result hilGetPLLSync takes a number from -2147483648 to 2147483647: five
? 2
$ bladesim sweep --result hilGetPLLSync=0 -- true
! bladesim sweep: --result hilGetPLLSync: 0 is a call that succeeds
? 2
$ bladesim sweep --result oscillatortest=300 -- true
! bladesim sweep: --result oscillatortest takes an end status from 1 to 255: 300
? 2
$ touch afile; bladesim sweep --keep-failed afile -- true; bladesim test --keep-failed afile "$TESTDIR/../runner/bad.t"
! bladesim sweep: --keep-failed: cannot make $TESTTMP/work/afile: not a directory
! bladesim test: cannot make $TESTTMP/work/afile: not a directory
? 2
$ for o in --junit= --keep-failed= --accept= --scenario=; do bladesim sweep $o -- true; echo "[$?]"; done
[2]
[2]
[2]
[2]
! bladesim sweep: --junit takes a name, and it is empty
! bladesim sweep: --keep-failed takes a name, and it is empty
! bladesim sweep: --accept takes a name, and it is empty
! bladesim sweep: --scenario takes a name, and it is empty
$ bladesim sweep --accept nothere -- true
! bladesim sweep: cannot read the accepted points nothere: No such file or directory
? 2
$ mkfifo fifo.accept; bladesim sweep --accept fifo.accept -- true
! bladesim sweep: cannot read the accepted points fifo.accept: not a regular file
? 2
$ head -c 1048577 /dev/zero | tr '\0' '#' > long.accept; bladesim sweep --accept long.accept -- true
! bladesim sweep: cannot read the accepted points long.accept: longer than 1048576 bytes
? 2
$ printf 'sysModClose #1 closed again at the next start\nhilGetPLLSync(1,3) the place is missing\n' > bad.accept; bladesim sweep --accept bad.accept -- true
! bladesim sweep: bad.accept:2: not a point and its reason (OP(ARGS) #N REASON): hilGetPLLSync(1,3) the place is missing
? 2
$ printf 'sysModClose #1\n' > bare.accept; bladesim sweep --accept bare.accept -- true
! bladesim sweep: bare.accept:1: an accepted point needs its reason: sysModClose #1
? 2
$ printf 'pll.3 NOLOCK\n' > bad.scn; bladesim sweep --scenario bad.scn -- true
! bladesim sweep: the scenario is refused: bad.scn
!   bad.scn:1: pll.3 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, NOBACKPLANE, SYNC or a number from 0 to 255: NOLOCK
? 2
$ bladesim sweep --junit no/such/dir/report.xml -- true
! bladesim sweep: cannot write the JUnit report no/such/dir/report.xml: No such file or directory
? 2
$ cp "$TESTDIR/../runner/sweep_check.sh" check.sh; cp "$TESTDIR/../runner/sweep_check.accept" check.accept; cp check.sh check.sh.was; cp check.accept check.accept.was
$ bladesim sweep --junit check.accept --accept check.accept -- sh check.sh
! bladesim sweep: cannot write the JUnit report check.accept: it is an input of the sweep
? 2
$ bladesim sweep --junit ./check.sh -- sh check.sh
! bladesim sweep: cannot write the JUnit report ./check.sh: it is an input of the sweep
? 2
$ cmp check.sh check.sh.was && cmp check.accept check.accept.was
$ printf 'answer hilGetPLLSync(1,3) 0\nfail sysModClose 0 1\n' > q.scn; bladesim sweep --scenario q.scn -- sh "$TESTDIR/../runner/sweep_check.sh"
! bladesim sweep: the scenario q.scn sets faults or answers on hilGetPLLSync, sysModClose, whose calls the sweep fails itself: a sweep starts from a scenario of the blade's state alone
? 2
$ printf 'answer hilGetPLLSync(1,4) 0\n' > q4.scn; bladesim sweep --scenario q4.scn -- getcpslot | tail -1
bladesim sweep: 3 faults, 2 noticed, 0 missed, 1 hidden by the command
$ bladesim sweep --shard 3/2 -- true
! bladesim sweep: --shard takes K/N, 1 <= K <= N: 3/2
? 2
$ bladesim sweep -- sh -c 'echo trying; exit 3'
! bladesim sweep: sh -c 'echo trying; exit 3' fails with no fault injected: exit status 3 (last output: trying)
? 2
$ bladesim sweep --tap -- sh -c 'echo trying; exit 3' 2>/dev/null
Bail out! bladesim sweep: sh -c 'echo trying; exit 3' fails with no fault injected: exit status 3 (last output: trying)
? 2
$ bladesim sweep --timeout 2 -- sleep 30
! bladesim sweep: sleep 30 times out with no fault injected: after 2 s
? 2
$ bladesim sweep -- sh -c 'yes | head -c 5000000'
! bladesim sweep: sh -c 'yes | head -c 5000000' prints more than 4194304 bytes on its standard output with no fault injected: a run is ended there
? 2

== a scenario is every blade's start; a command that fails on it stops the sweep
$ printf 'pll.3 NOLOCAL\n' > nolocal.scn; bladesim sweep --scenario nolocal.scn -- sh -c 'getpllstatus --slot 3 | grep -q " SYNC state$" || { echo "PLL not in sync"; exit 1; }'
! bladesim sweep: sh -c 'getpllstatus --slot 3 | grep -q " SYNC state$" || { echo "PLL not in sync"; exit 1; }' fails with no fault injected: exit status 1 (last output: PLL not in sync)
? 2

== runs that hang, flood, leave processes behind or remove their directory are ended as cases are
$ bladesim sweep --timeout 3 -- sh -c 'getcpslot >/dev/null || sleep 60; echo ok'
sh: sysModInit_v1 #1 failed with 5: timed out after 3 s
sh: sysCtrlGetCpSlot #1 failed with 5: timed out after 3 s
sh: sysModClose #1 failed with 5: exit status 0: hidden by the command: getcpslot ends as with no fault, as specified (last output: ok)
bladesim sweep: 3 faults, 2 noticed (2 timed out), 0 missed, 1 hidden by the command
$ bladesim sweep -- sh -c 'getcpslot >/dev/null || yes; echo ok' | tail -1
bladesim sweep: 3 faults, 2 noticed, 0 missed, 1 hidden by the command
$ bladesim sweep -- sh -c 'sleep 300 & getcpslot >/dev/null; echo ok' | tail -1
bladesim sweep: 3 faults, 0 noticed, 2 missed, 1 hidden by the command
$ bladesim sweep -- sh -c 'getcpslot >/dev/null; d=$PWD; cd /; rm -rf "$d"; echo ok' | tail -1
bladesim sweep: 3 faults, 0 noticed, 2 missed, 1 hidden by the command
