# bladesim load --trace: a platform trace (KORVA_TRACE) applied to a blade,
# so that the same commands in the same order get the same answers; the
# queues of answers it leaves, in scenario files as answer lines. Round
# trips run every_command (prelude.sh) traced on a blade, then on a fresh
# blade the trace was loaded into, and on one loaded from the trace saved as
# a scenario.

== round trip: the default blade
$ KORVA_TRACE=$PWD/t every_command > traced
$ bladesim reset; bladesim load --trace t && every_command > replayed && diff traced replayed && ! grep '^? [1-9]' replayed
$ bladesim reset; bladesim load --trace t && bladesim save s.scn && bladesim reset && bladesim load s.scn && every_command | diff traced -

== round trip: a blade with changed values in every key family
# The second command names the families of the default blade's keys that keep
# their value: a new key of the simulator's table shows there until the list
# of the first changes it.
$ for kv in 'cpslot 7' 'refclock OFF' 'modinit.handle 9' 'cpu.hz 833333000' 'dev.entries 5' 'osc.khz 212510' 'osc.counts 39475802 39475802' 'tmethod.FCdevide 4' 'tmethod.Smp 32' 'tmethod.asicWrap 65536' 'spinfab.exit 4' 'pll.3 NOBACKPLANE' 'margin.3 LOW' 'logmode.3 FIRST_IN' 'trigger.3 1' 'nvram.3 R\x07 1' 'mmi.17 48'; do bladesim set ${kv%% *} "${kv#* }"; echo "${kv%% *}" >> changed; done
$ bladesim show | cut -d' ' -f1 | sed -E 's/\.[0-9]+$//' | sort -u | comm -23 - <(sed -E 's/\.[0-9]+$//' changed | sort -u)
dev.cpuentry
tmethod.status
$ KORVA_TRACE=$PWD/t every_command > traced; grep -c '^? [1-9]' traced
1
$ bladesim reset; bladesim load --trace t && every_command > replayed && diff traced replayed
$ bladesim reset; bladesim load --trace t && bladesim save s.scn && bladesim reset && bladesim load s.scn && every_command | diff traced -
$ bladesim reset; bladesim load --trace t && for k in cpslot refclock modinit.handle cpu.hz dev.entries pll.3 logmode.3 nvram.3 mmi.17 tmethod.status spinfab.exit; do echo "$k $(bladesim get $k)"; done
cpslot 7
refclock 0
modinit.handle 9
cpu.hz 833333000
dev.entries 5
pll.3 2
logmode.3 2
nvram.3 R\x07 1
mmi.17 48
tmethod.status 0
spinfab.exit 4

== each read of a key, from the list of platform operations: a changed value traced, replayed, printed and held
$ replayed_reads
every read of a key replayed

== round trip: a blade with counted faults, each one answered in its turn
$ for f in 'sysModInit_v1 256 1' 'hilGetBladeBurnInData 6 1' 'hilSetErrLogMode 22 1' 'hilGetPLLSync -1 1' 'hilGetReferenceClock 5 1' 'hilGetMMIData 9 1' 'sysModClose 9 2' 'tmethod.status 5 1'; do bladesim fail $f; done
$ KORVA_TRACE=$PWD/t every_command > traced; grep -c '^? [1-9]' traced
6
$ bladesim reset; bladesim load --trace t && every_command > replayed && diff traced replayed
$ bladesim reset; bladesim load --trace t && bladesim save s.scn && bladesim reset && bladesim load s.scn && every_command | diff traced -

== round trip: a blade that changes between commands, a fault set after a success among them
$ export KORVA_TRACE=$PWD/t; every_command > traced; bladesim fail hilGetPLLSync 255 1; bladesim set pll.3 NOLOCAL; bladesim set cpslot 9; bladesim set spinfab.exit 2; bladesim set tmethod.output 'CpuCnt 39475802\nSmp 16\nFCdevide 8\nasicWrap 65536\n'; every_command >> traced; bladesim fail dev.open 13 1; bladesim set mmi.17 1; bladesim set tmethod.status 3; every_command >> traced 2> /dev/null
$ grep -A1 -e '^\$ getpllstatus' -e '^\$ getcpslot' traced
@$ getcpslot
getCPSlot: slot 5
--
@$ getpllstatus --slot 3
getPLLStatus: slot 3 SYNC state
--
@$ getcpslot
getCPSlot: slot 9
--
@$ getpllstatus --slot 3
getPLLStatus: slot 3 FAILED to complete
--
@$ getcpslot
getCPSlot: slot 9
--
@$ getpllstatus --slot 3
getPLLStatus: slot 3 NOLOCAL state
$ bladesim reset; bladesim load --trace t && { every_command; every_command; every_command 2> /dev/null; } > replayed && diff traced replayed && grep -c '^? [1-9]' replayed
4
$ bladesim reset; bladesim load --trace t && bladesim save s.scn && bladesim reset && bladesim load s.scn && { every_command; every_command; every_command 2> /dev/null; } | diff traced -

== a call the trace holds no answer for is named, and the simulated blade answers it
$ KORVA_TRACE=$PWD/t getpllstatus --slot 3
getPLLStatus: slot 3 SYNC state
$ bladesim reset; bladesim set pll.3 NOLOCAL; bladesim load --trace t; getpllstatus --slot 3
getPLLStatus: slot 3 SYNC state
$ getpllstatus --slot 3
! korvasim: no answer left for sysModInit_v1 in its queue: the simulated blade answers
getPLLStatus: slot 3 SYNC state
$ getcpslot
! korvasim: no answer left for sysModInit_v1 in its queue: the simulated blade answers
getCPSlot: slot 5
$ bladesim save - | grep -c '^answer [^ ]*$' > empty; $HWX_WRAPPER "$OP_WORDS" | grep -c -e '^fault ' -e '^run ' | diff - empty
! bladesim: 3 answers taken since the load are not in the saved scenario

== the processes of a trace replay in the trace's order
$ printf '%s\n' '40 trace 1 2026-12-31T10:00:00Z getpllstatus --slot 3' '41 trace 1 2026-12-31T10:00:00Z getpllstatus --slot 3' '40 sysModInit_v1 -> 0 handle 7' '41 sysModInit_v1 -> 0 handle 7' '41 hilGetPLLSync 1 3 0 -> 0 state 1' '40 hilGetPLLSync 1 3 0 -> 22 state 0' '41 sysModClose -> 0' '41 exit 0' '40 sysModClose -> 0' '40 exit 22' > t
$ bladesim load --trace t; bladesim save - | grep -e '^answer [^ ]* ' -e '^pll.3 '
pll.3 NOLOCAL
answer sysModInit_v1 0 0
answer sysModClose 0 0
answer hilGetPLLSync(1,3) 0 22
$ getpllstatus --slot 3; getpllstatus --slot 3
getPLLStatus: slot 3 NOLOCAL state
getPLLStatus: slot 3 FAILED to complete
? 22

== a trace that cannot be understood or replayed is refused whole, each line named
$ echo '7 trace 1 2026-12-31T10:00:00Z getpllstatus --slot 3' > good; bladesim show > before
$ printf '%s\n' "$(cat good)" '7 sysModInit_v1 -> 0 handle 7' '7 hilGetPLLSync 1 3 0 -> 0 state 1' > cut; bladesim load --trace cut
! cut:1: process 7 has no exit line: the trace is cut short
? 2
$ printf '%s\n7 exit 0' "$(cat good)" > cut; bladesim load --trace cut
! cut:2: the last line has no newline: the trace is cut short
! cut:1: process 7 has no exit line: the trace is cut short
? 2
$ printf '%s\n' "$(cat good)" 'garbage' '7 hilGetPLLSync 1 3 0 -> 0 state 300' '7 hilGetPLLSync 1 3 0 -> 4294967296 state 0' '7 hilFrobnicate 1 -> 0' '7 hilGetPLLSync 1 20 0 -> 0 state 3' '7 hilGetPLLSync 1 3 0 0 -> 0 state 3' '7 hilGetPLLSync 1 3 0' '8 sysModClose -> 0' '7 diagSendparamToTmethod "-ports 3/0\n oscillatortest -> 0' '7 system "rm -rf /" -> 0' '7 tmethod.status -> 0 status 300 output ""' '7 exit 0' '9 trace 2 2026-12-31T10:00:00Z getcpslot' '' '10 trace 1' '10 exit' > bad; bladesim load --trace bad
! bad:2: not a trace line: no process id: garbage
! bad:3: a value out of range: 300
! bad:4: a result out of range: 4294967296
! bad:5: an operation the platform does not have: hilFrobnicate
! bad:6: unit 1, slot 20: the simulated blade has unit 1, slots 0 to 15, and cannot answer this call as the blade did
! bad:7: an operation with other arguments than its own: hilGetPLLSync
! bad:8: an operation without "-> RESULT"
! bad:9: a line of a process whose start is not in the trace
! bad:10: a text whose quote is not closed: "-ports 3/0\n oscillatortest -> 0
! bad:11: a shell command the simulated blade does not run: rm -rf /
! bad:12: a status request without a test-method run
! bad:14: a trace of another format than 1: 2
! bad:15: an empty line
! bad:16: a process's first line without its time and name
! bad:17: a line of a process whose start is not in the trace
? 2
$ bladesim load --trace /nonexistent
! bladesim: cannot read /nonexistent: No such file or directory
? 2
$ : > empty; bladesim load --trace empty
! empty:0: an empty trace
? 2
$ bladesim show | diff before - && bladesim calls

== answer lines of a scenario file: appended to their queues in order, saved, and refused when wrong
$ printf '%s\n' '# PLL answers: the state, a failure, another state' 'answer hilGetPLLSync 0 pll.3=1 255' 'answer hilGetPLLSync 0 pll.3=2' 'answer sysModInit_v1 0 0 0 0' 'answer spinfab 0 spinfab.exit=6' > a.scn; bladesim load a.scn
$ for i in 1 2 3 4; do getpllstatus --slot 3; done
! korvasim: no answer left for hilGetPLLSync(1,3) in its queue: the simulated blade answers
getPLLStatus: slot 3 NOLOCAL state
getPLLStatus: slot 3 FAILED to complete
getPLLStatus: slot 3 NOBACKPLANE state
getPLLStatus: slot 3 NOBACKPLANE state
$ PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 1 | tail -1
cmdSpinFabTest - Return value from spinfab - 6
$ bladesim load a.scn; bladesim save - | grep ^answer
answer sysModInit_v1 0 0 0 0
answer hilGetPLLSync 0 pll.3=1
answer hilGetPLLSync 255
answer hilGetPLLSync 0 pll.3=2
answer spinfab 0 spinfab.exit=6
$ bladesim save s.scn; bladesim reset; bladesim load s.scn; bladesim save - | diff s.scn -
$ printf '%s\n' 'answer' 'answer hilFrob 0' 'answer hilGetPLLSync pll.3=1' 'answer hilGetPLLSync 0 pll.3=300' 'answer hilGetPLLSync 0 nosuch.key=1' 'answer hilGetBladeBurnInData 0 nvram.3=PP' 'answer hilGetBladeBurnInData 0 nvram.3="P' 'answer sysModClose 0 pll.3="1"' > b.scn; bladesim load b.scn
! b.scn:1: answer takes OP and its answers, RESULT [KEY=VALUE...] each
! b.scn:2: unknown operation: hilFrob
! b.scn:3: an answer begins with its result, a number from -2147483648 to 2147483647: pll.3=1
! b.scn:4: a value the key does not take: pll.3=300
! b.scn:5: a setting of an unknown key: nosuch.key=1
! b.scn:6: a text that is not in double quotes: nvram.3=PP
! b.scn:7: a text whose quote is not closed: nvram.3="P
! b.scn:8: a text for a key that takes a number: pll.3="1"
? 2
$ printf 'answer hilGetPLLSync\t0 pll.3=1\t255\nanswer hilGetPLLSinc 0\n' > t.scn; bladesim load t.scn
! t.scn:2: unknown operation: hilGetPLLSinc (did you mean hilGetPLLSync?)
? 2
$ bladesim reset; printf 'answer hilGetPLLSync\t0 pll.3=1\t255\n' > t.scn; bladesim load t.scn && bladesim save - | grep '^answer hilGetPLLSync'
answer hilGetPLLSync 0 pll.3=1
answer hilGetPLLSync 255

== spinfab's stand-in takes its answers: an exit status, an end without its output, a signal (its shell reports 128 + 9)
$ printf '%s\n' 'answer spinfab 0 spinfab.exit=2 768 9 0' > s.scn; bladesim load s.scn
$ for i in 1 2 3 4 5; do PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 1 | grep -v Parsed; echo "status ${PIPESTATUS[0]}"; done 2> /dev/null
spinfab: -nmegs 1
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 2
status 2
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 3
status 3
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 137
status 137
spinfab: -nmegs 1
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 2
status 2
spinfab: -nmegs 1
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 2
status 2
$ bladesim calls | grep -c ^spinfab
5
$ printf '%s\n' '7 trace 1 2026-12-31T10:00:00Z spinfab -nmegs 1' '7 system "spinfab -nmegs 1 " -> 9' '7 exit 255' > t; bladesim load --trace t
! t:2: a spinfab shell command ended by a signal or with a status no shell gives, which the stand-in cannot end with
? 2
