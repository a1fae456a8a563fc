# Lines that only start the commands with plain words: started directly,
# unless something is sourced; the verdicts are the same either way.

== passes
$ getcpslot
getCPSlot: slot 5
$ bladesim set pll.3 1
$ getpllstatus --slot 3
getPLLStatus: slot 3 NOLOCAL state
$ bladesim get nosuch
! bladesim: unknown key: nosuch* (glob)
? 2

== output, standard error and status that differ
$ getpllstatus --slot 3
getPLLStatus: slot 3 NOLOCAL state
$ hwtrigger -slot
$ bladesim get pll.3
3
? 1
$ bladesim fail sysCtrlGetCpSlot 42 1
$ getcpslot
getCPSlot: slot 5
