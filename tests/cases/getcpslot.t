# getcpslot: the slot of the control processor.

== prints the slot the platform reports, ignoring arguments and KORVA_SLOTNO
$ bladesim set cpslot 7
$ KORVA_SLOTNO=3 getcpslot --slot 2 whatever
getCPSlot: slot 7
$ bladesim calls
sysModInit_v1
sysCtrlGetCpSlot 2
sysModClose

== the default blade has its control processor in slot 5
$ getcpslot
getCPSlot: slot 5

== a failed open prints only its line and does not close
$ bladesim fail sysModInit_v1 12
$ getcpslot
getCPSlot: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1

== an open whose low eight bits are zero counts as open
$ bladesim fail sysModInit_v1 256
$ getcpslot
getCPSlot: slot 5

== an open that leaves the handle at 0 has failed
$ bladesim set modinit.handle 0
$ getcpslot
getCPSlot: sysModInit() failed.
? 1

== a failed read closes, then reports, with the operation's result
$ bladesim fail sysCtrlGetCpSlot 42
$ getcpslot
getCPSlot: FAILED to complete
? 42
$ bladesim calls
sysModInit_v1
sysCtrlGetCpSlot 2
sysModClose

== a read that succeeds without writing the word shows its preset 2
$ bladesim fail sysCtrlGetCpSlot 0
$ getcpslot
getCPSlot: slot 2

== a failure of -1 is seen as 255
$ bladesim fail sysCtrlGetCpSlot -1
$ getcpslot
getCPSlot: FAILED to complete
? 255
