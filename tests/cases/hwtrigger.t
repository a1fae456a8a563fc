# hwtrigger: sets or clears the hardware trigger of one slot.

== no arguments prints the usage and opens nothing
$ hwtrigger
hwtrigger: USAGE
         -slot   Slot number to trigger (optional - default 0)
         -state  1 to set trigger, 0 to clear trigger
  Example: hwtrigger -slot 1 -state 1
? 3
$ bladesim calls

== sets the trigger of a slot silently; words 8 and 12 of the request hold 0
$ hwtrigger -slot 3 -state 1
$ bladesim get trigger.3
1
$ bladesim calls
sysModInit_v1
sysCtrlHWTrigger 1 3 0 0 1
sysModClose

== the slot defaults to KORVA_SLOTNO, or 0 when unset
$ KORVA_SLOTNO=5 hwtrigger -state 1
$ hwtrigger -state 1
$ bladesim calls
sysModInit_v1
sysCtrlHWTrigger 1 5 0 0 1
sysModClose
sysModInit_v1
sysCtrlHWTrigger 1 0 0 0 1
sysModClose

== only KORVA_SLOTNO itself gives the slot: not a name it begins, nor one that begins it
$ KORVA_SLOTNO_5=6 KORVA_SLOTN=6 hwtrigger -state 1
$ KORVA_SLOTNO= hwtrigger -state 1
$ bladesim calls
sysModInit_v1
sysCtrlHWTrigger 1 0 0 0 1
sysModClose
sysModInit_v1
sysCtrlHWTrigger 1 0 0 0 1
sysModClose

== state values: nonzero sets, zero or no number clears, no -state clears
$ hwtrigger -slot 1 -state 2
$ hwtrigger -slot 2 -state -1
$ hwtrigger -slot 4 -state abc
$ hwtrigger -slot 6
$ bladesim calls
sysModInit_v1
sysCtrlHWTrigger 1 1 0 0 1
sysModClose
sysModInit_v1
sysCtrlHWTrigger 1 2 0 0 1
sysModClose
sysModInit_v1
sysCtrlHWTrigger 1 4 0 0 0
sysModClose
sysModInit_v1
sysCtrlHWTrigger 1 6 0 0 0
sysModClose

== options match by prefix, the last one wins, values are never options
$ hwtrigger -slots 4 -statex 1
$ hwtrigger -slot 2 --slot 7 -state 1
$ KORVA_SLOTNO=9 hwtrigger -slot 99999999999 -state 0
hwtrigger: FAILED to complete
? 6
$ bladesim calls
sysModInit_v1
sysCtrlHWTrigger 1 4 0 0 1
sysModClose
sysModInit_v1
sysCtrlHWTrigger 1 7 0 0 1
sysModClose
sysModInit_v1
sysCtrlHWTrigger 1 2147483647 0 0 0
sysModClose

== a value word is taken as the value: -slot -state 1 ends on the keyword 1
$ hwtrigger -slot -state 1
hwtrigger: Unknown keyword 1.
hwtrigger: USAGE
         -slot   Slot number to trigger (optional - default 0)
         -state  1 to set trigger, 0 to clear trigger
  Example: hwtrigger -slot 1 -state 1
? 3
$ bladesim calls

== --state is not an option
$ hwtrigger --state 1
hwtrigger: Unknown keyword --state.
hwtrigger: USAGE
         -slot   Slot number to trigger (optional - default 0)
         -state  1 to set trigger, 0 to clear trigger
  Example: hwtrigger -slot 1 -state 1
? 3

== an option without its value ends the run before the module is opened
$ hwtrigger -slot 1 -state
hwtrigger: No state specified after -state.
hwtrigger: USAGE
         -slot   Slot number to trigger (optional - default 0)
         -state  1 to set trigger, 0 to clear trigger
  Example: hwtrigger -slot 1 -state 1
? 3
$ hwtrigger -state 1 --slot
hwtrigger: No slot specified after --slot.
hwtrigger: USAGE
         -slot   Slot number to trigger (optional - default 0)
         -state  1 to set trigger, 0 to clear trigger
  Example: hwtrigger -slot 1 -state 1
? 3
$ bladesim calls

== any nonzero open result fails, even one whose low byte is zero
$ bladesim fail sysModInit_v1 256
$ hwtrigger -slot 1 -state 1
hwtrigger: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1

== a failed trigger closes, then reports, with the operation's result
$ bladesim fail sysCtrlHWTrigger 17 1
$ hwtrigger -slot 1 -state 1
hwtrigger: FAILED to complete
? 17
$ bladesim get trigger.1
0
$ hwtrigger -slot 1 -state 1
$ bladesim get trigger.1
1

== the chassis refuses a slot it does not have
$ hwtrigger -slot 16 -state 1
hwtrigger: FAILED to complete
? 6
$ hwtrigger -slot -1 -state 1
hwtrigger: FAILED to complete
? 6
