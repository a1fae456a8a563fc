# Queues of answers under any use: refused whole when they cannot be held,
# each answer taken once by the process that takes it, and matched to a
# call by the arguments that select what it reads or writes.

== queues that would take the state past 64 KiB are refused whole, however they come
$ bladesim show > before; printf 'pll.3 NOLOCAL\nanswer sysModClose' > long.scn; for i in $(seq 33000); do printf ' 0'; done >> long.scn; echo >> long.scn; bladesim load long.scn
! bladesim: not stored: the state would reach 64 KiB
? 2
$ for n in 1 2 3; do printf 'answer sysModClose'; for i in $(seq 12000); do printf ' 0'; done; echo; done > several.scn; bladesim load several.scn
! bladesim: not stored: the state would reach 64 KiB
? 2
$ { echo '7 trace 1 2026-12-31T10:00:00Z getpllstatus --slot 3'; for i in $(seq 5000); do echo "7 hilGetPLLSync 1 3 0 -> 0 state $((i % 2 + 1))"; done; echo '7 exit 0'; } > long.trace; bladesim load --trace long.trace
! bladesim: not stored: the state would reach 64 KiB
? 2
$ bladesim save --trace long.trace -
! bladesim: not stored: the state would reach 64 KiB
? 2
$ bladesim show | diff before -

== the longest queue a load accepts is taken answer after answer, the count's line and each answer's settings included
$ queue() { printf 'answer sysCtrlGetCpSlot'; for i in $(seq "$1"); do printf " 0$2"; done; echo; }
$ for set in '' ' tmethod.output="ab"'; do lo=1; hi=40000; while [ $((hi - lo)) -gt 1 ]; do mid=$(((lo + hi) / 2)); queue $mid "$set" > q.scn; bladesim reset; if bladesim load q.scn 2> /dev/null; then lo=$mid; else hi=$mid; fi; done; queue $lo "$set" > q.scn; bladesim reset; bladesim load q.scn; for i in $(seq 12); do getcpslot > /dev/null || echo "take $i failed"; done; bladesim save - 2>&1 >/dev/null; done
bladesim: 12 answers taken since the load are not in the saved scenario
bladesim: 12 answers taken since the load are not in the saved scenario

== a trace of exactly 4 MiB is read, one byte more is refused
$ head='7 trace 1 2026-12-31T10:00:00Z getcpslot '; tail=$'\n7 sysModInit_v1 -> 0 handle 7\n7 sysCtrlGetCpSlot 0 -> 0 slot 4\n7 sysModClose -> 0\n7 exit 0\n'
$ pad=$((4194304 - ${#head} - ${#tail})); { printf %s "$head"; head -c "$pad" /dev/zero | tr '\0' A; printf %s "$tail"; } > four.trace; stat -c %s four.trace
4194304
$ bladesim load --trace four.trace && getcpslot
getCPSlot: slot 4
$ { printf %s "$head"; head -c "$((pad + 1))" /dev/zero | tr '\0' A; printf %s "$tail"; } > more.trace; bladesim load --trace more.trace
! bladesim: cannot read more.trace: larger than 4 MiB
? 2

== load --trace replaces every queue, an operation the trace does not hold left with none
$ echo 'answer sysCtrlGetCpSlot 0 cpslot=9' > q.scn; bladesim load q.scn
$ printf '%s\n' '7 trace 1 2026-12-31T10:00:00Z getpllstatus --slot 3' '7 sysModInit_v1 -> 0 handle 7' '7 hilGetPLLSync 1 3 0 -> 0 state 3' '7 sysModClose -> 0' '7 exit 0' > t; bladesim load --trace t
$ bladesim save - | grep '^answer sysCtrlGetCpSlot'
answer sysCtrlGetCpSlot
$ getcpslot
! korvasim: no answer left for sysCtrlGetCpSlot in its queue: the simulated blade answers
getCPSlot: slot 5

== a refused trace line shows its bytes escaped, as a refused scenario line does
$ printf '7 trace 1 2026-12-31T10:00:00Z x\n7 hilFrob\033]0;t\007\r -> 0\n7 exit 0\n' > $'bad\033.trace'; bladesim load --trace $'bad\033.trace'
! bad\x1b.trace:2: an operation the platform does not have: hilFrob\x1b]0;t\x07\x0d
? 2

== spinfab's answers are those a shell command ends with; the others are refused at load, naming the line
$ printf 'answer spinfab %s\n' 127 128 200 19 28 65 257 -256 65536 0 9 64 256 65280 > s.scn; bladesim load s.scn
! s.scn:1: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 127
! s.scn:2: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 128
! s.scn:3: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 200
! s.scn:4: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 19
! s.scn:5: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 28
! s.scn:6: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 65
! s.scn:7: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 257
! s.scn:8: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): -256
! s.scn:9: a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a signal from 1 to 64 that ends a process, not 17 to 23 or 28): 65536
? 2
$ printf 'answer spinfab 64 65280\n' > ok.scn; bladesim load ok.scn; for i in 1 2; do PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 1 2> /dev/null | tail -1; done
cmdSpinFabTest - Return value from spinfab - 192
cmdSpinFabTest - Return value from spinfab - 255

== every answer is taken once, with its values, by the process that takes it
$ for i in $(seq 24); do echo "answer spinfab 0 spinfab.exit=$i"; done > q.scn; bladesim load q.scn
$ for i in $(seq 24); do (PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 1 > /dev/null; echo $? >> codes) & done; wait; sort -n codes | uniq -c | awk '$1 != 1'; sort -n codes | tr '\n' ' '; echo
1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 
$ for i in $(seq 100); do echo "answer oscillatortest 0 tmethod.output=\"FCdevide 8\\nSmp 16\\nasicWrap 65536\\nCpuCnt $((39475700 + i))\\n\""; done > o.scn; bladesim load o.scn
$ for i in $(seq 10); do KORVA_TRACE=$PWD/ot diagosc > /dev/null & done; wait; grep -o 'CpuCnt [0-9]*' ot | sort | uniq -c | awk '$1 != 1'; grep -c 'CpuCnt ' ot
100
$ bladesim save - | grep '^answer oscillatortest'
! bladesim: 100 answers taken since the load are not in the saved scenario
answer oscillatortest

== a replay follows the slots the calls ask for, not the order of the calls
$ run() { for s in "$@"; do getpllstatus --slot "$s"; diagosc -slot "$s" | tail -1; done; }
$ export KORVA_TRACE=$PWD/t; bladesim fail hilGetPLLSync 255 1; run 3; bladesim set osc.khz 212600; run 7; bladesim set osc.khz 212500; run 9; unset KORVA_TRACE
getPLLStatus: slot 3 FAILED to complete
PASSED
getPLLStatus: slot 7 SYNC state
FAILED
getPLLStatus: slot 9 SYNC state
PASSED
$ bladesim reset; bladesim load --trace t; run 9 7 3
getPLLStatus: slot 9 SYNC state
PASSED
getPLLStatus: slot 7 SYNC state
FAILED
getPLLStatus: slot 3 FAILED to complete
PASSED
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!
$ bladesim reset; bladesim save --trace t s.scn; grep -c '^answer hilGetPLLSync(1,[379]) ' s.scn; bladesim load s.scn; bladesim save - | diff s.scn -; bladesim reset; bladesim load s.scn; run 7 9 3 2> /dev/null | grep -e FAIL
3
FAILED
getPLLStatus: slot 3 FAILED to complete

== answer lines carry their calls' arguments; a call without an answer left for its own is named with them
$ printf '%s\n' 'answer hilGetPLLSync(1,3) 0 pll.3=1 255' 'answer hilGetMMIData(8,17) 0 mmi.17=48' 'answer diagSendparamToTmethod("-ports 3/0\n") 4' 'answer hilGetPLLSync 0' > a.scn; bladesim load a.scn
$ getpllstatus --slot 4; getpllstatus --slot 3; getpllstatus --slot 3; getMMI -reg DIAG_STATUS_ID
getPLLStatus: slot 4 SYNC state
getPLLStatus: slot 3 NOLOCAL state
getPLLStatus: slot 3 FAILED to complete
getMMIData: 48 (0x30)
$ getpllstatus --slot 4
! korvasim: no answer left for hilGetPLLSync(1,4) in its queue: the simulated blade answers
getPLLStatus: slot 4 SYNC state
$ bladesim load a.scn; bladesim save - | grep '^answer [^ ]* '
answer hilGetPLLSync(1,3) 0 pll.3=1
answer hilGetPLLSync(1,3) 255
answer hilGetPLLSync 0
answer hilGetMMIData(8,17) 0 mmi.17=48
answer diagSendparamToTmethod("-ports 3/0\n") 4 4
$ bladesim save s.scn; bladesim reset; bladesim load s.scn; bladesim save - | diff s.scn -
$ printf '%s\n' 'answer hilGetPLLSync(1) 0' 'answer hilGetPLLSync(01,3) 0' 'answer sysModClose(1,2) 0' 'answer hilGetPLLSync (1,3) 0' 'answer diagSendparamToTmethod(-ports) 0' 'answer hilGetPLLSync(1,3)' 'answer oscillatortest 256' 'answer diagSendparamToTmethod("-ports 3/0\n) 0' > b.scn; bladesim load b.scn
! b.scn:1: arguments other than two numbers in decimal: (1)
! b.scn:2: arguments other than two numbers in decimal: (01,3)
! b.scn:3: arguments for an operation whose answers go to any call: (1,2)
! b.scn:4: arguments go with the operation, OP(ARG,...): (1,3)
! b.scn:5: arguments other than one text in double quotes, as the call log writes it: (-ports)
! b.scn:7: a test-method run's answer is 0 or the end status it ends with, from 1 to 255: 256
! b.scn:8: a text whose quote is not closed: ("-ports 3/0\n) 0
? 2

== the answer * is never used up: the calls it is for get the blade's own answer, silently, a fault included
$ printf '%s\n' 'answer hilGetPLLSync(1,3) 0 5' 'answer hilGetPLLSync *' 'answer spinfab *' > s.scn; bladesim load s.scn
$ for s in 3 3 3 4; do getpllstatus --slot $s; done
getPLLStatus: slot 3 SYNC state
getPLLStatus: slot 3 FAILED to complete
getPLLStatus: slot 3 SYNC state
getPLLStatus: slot 4 SYNC state
$ bladesim fail hilGetPLLSync 6; getpllstatus --slot 5; bladesim clear
getPLLStatus: slot 5 FAILED to complete
$ bladesim set spinfab.exit 4; "$KORVA_SIM_LIBEXEC/bin/spinfab" -nmegs 1; echo $?
spinfab: -nmegs 1
4
$ bladesim save - | grep '^answer'
answer hilGetPLLSync *
answer spinfab *
! bladesim: 2 answers taken since the load are not in the saved scenario
$ printf '%s\n' 'answer hilGetPLLSync * pll.3=1' > t.scn; bladesim load t.scn
! t.scn:1: the blade's own answer, *, takes no settings: pll.3=1
? 2
