# bladesim: the simulated blade's state, faults and logs.

== a fresh blade starts from the defaults
$ bladesim get cpslot
5
$ bladesim get refclock
1
$ bladesim get pll.15
3
$ bladesim get margin.0
2
$ bladesim get logmode.7
1
$ bladesim get nvram.3

$ bladesim get mmi.29
0
$ bladesim get cpu.hz
1000000000
$ bladesim get osc.khz
212500
$ bladesim get tmethod.asicWrap
65536
$ bladesim show | wc -l
112

== with no directory named, the state lives under XDG_STATE_HOME or HOME
$ env -u KORVA_SIM_DIR getcpslot
getCPSlot: slot 5
$ test -s "$HOME/.local/state/korva-sim/state" && env -u KORVA_SIM_DIR bladesim dir | sed "s|$HOME|~|"
~/.local/state/korva-sim
$ env -u KORVA_SIM_DIR XDG_STATE_HOME=$HOME/xdg bladesim dir | sed "s|$HOME|~|"
~/xdg/korva-sim

== set and get round-trip, records in their escaped one-line form
$ bladesim set pll.3 200
$ bladesim get pll.3
200
$ bladesim set nvram.2 'run\0\0x\\y\nz\0\0'
$ bladesim get nvram.2
run\0\0x\\y\nz
$ bladesim set osc.counts '  1 -2   3 '
$ bladesim get osc.counts
1 -2 3
$ bladesim set tmethod.asicWrap none
$ bladesim get tmethod.asicWrap
none

== bad input says why on stderr, exits 2 and changes nothing
$ bladesim show > before
$ bladesim frob
! bladesim: unknown verb: frob
? 2
$ bladesim set pll.16 3
! bladesim: unknown key: pll.16
? 2
$ bladesim set mmi.2 1
! bladesim: unknown key: mmi.2
? 2
$ bladesim set cpslot 3x
! bladesim: not a number in range: 3x
? 2
$ bladesim set pll.0 256
! bladesim: pll.0 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, NOBACKPLANE, SYNC or a number from 0 to 255: 256
? 2
$ bladesim set osc.counts '1 two'
! bladesim: not a number: two
? 2
$ bladesim set nvram.0 'bad\q'
! bladesim: not a record of at most 128 bytes: bad\q
? 2
$ bladesim fail hilFrobnicate 5
! bladesim: unknown operation: hilFrobnicate
? 2
$ bladesim fail sysModClose 5 0
! bladesim: not a count: 0
? 2
$ bladesim get
! usage: bladesim reset | show | dir | calls | errlog | clearlogs
!        bladesim get KEY | set KEY VALUE | unset tmethod.output
!        bladesim fail OP RESULT [COUNT] | clear
!        bladesim load FILE | save FILE
!        bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]
!        bladesim test [OPTION...] [FILE...]
? 2
$ bladesim show | cmp - before

== a counted fault fails that many calls, then the operation works again
$ bladesim fail sysCtrlGetCpSlot 42 2
$ bladesim get fail.sysCtrlGetCpSlot
! bladesim: unknown key: fail.sysCtrlGetCpSlot
? 2
$ bladesim show | grep ^fail
fail.sysCtrlGetCpSlot 42 2
$ getcpslot
getCPSlot: FAILED to complete
? 42
$ getcpslot
getCPSlot: FAILED to complete
? 42
$ getcpslot
getCPSlot: slot 5

== clear removes the faults; reset brings back the default blade and empty logs
$ bladesim fail sysModInit_v1 9
$ bladesim set cpslot 2
$ bladesim clear
$ getcpslot
getCPSlot: slot 2
$ bladesim reset
$ bladesim calls
$ getcpslot
getCPSlot: slot 5

== any nonzero handle the open writes is the one the operations take
$ bladesim set modinit.handle 4294967295
$ hwtrigger -slot 0 -state 1
$ bladesim get trigger.0
1

== parallel commands lose no update
$ for s in $(seq 0 15); do hwtrigger -slot $s -state 1 & done; wait
$ bladesim show | grep -c '^trigger\.[0-9]* 1$'
16
$ bladesim calls | grep -c '^sysCtrlHWTrigger 1 [0-9]* 0 0 1$'
16

== parallel callers share a counted fault
$ bladesim fail sysCtrlGetCpSlot 42 5
$ for i in $(seq 20); do getcpslot > out.$i & done; wait; cat out.* | sort | uniq -c | sed 's/^ *//'
5 getCPSlot: FAILED to complete
15 getCPSlot: slot 5

== the test method stand-in prints its counts and ends with its status
$ echo '-ports 3/0' | KORVA_SLOTNO=3 "$SIMLIBEXEC/oscillatortest"
FCdevide 8
Smp 16
asicWrap 65536
CpuCnt 39475802
$ bladesim set osc.counts '5 6'
$ bladesim set tmethod.status 4
$ echo '-ports 0/0' | "$SIMLIBEXEC/oscillatortest" | grep CpuCnt
CpuCnt 5
$ echo '-ports 0/0' | "$SIMLIBEXEC/oscillatortest"
FCdevide 8
Smp 16
asicWrap 65536
CpuCnt 6
? 4
$ bladesim set tmethod.output 'raw CpuCnt=1\nno newline'
$ echo '-ports 0/0' > param; "$SIMLIBEXEC/oscillatortest" < param; echo " [$?]"
raw CpuCnt=1
no newline [4]
$ bladesim calls
oscillatortest -ports 3/0 KORVA_SLOTNO=3
oscillatortest -ports 0/0 KORVA_SLOTNO=
oscillatortest -ports 0/0 KORVA_SLOTNO=
oscillatortest -ports 0/0 KORVA_SLOTNO=
