# voltagemargin: moves one slot's supply voltages to a margin point.

== no arguments prints the usage and opens nothing
$ voltagemargin
voltageMargin: USAGE
         -margin  <HIGH, LOW, NOMINAL> which margin point
         --slot    <slot> Slot to apply the voltage margin (OPTIONAL)
  Example: voltageMargin --slot 3 -margin LOW
? 3
$ bladesim calls

== announces the slot and the word, then sets the margin code
$ voltagemargin --slot 3 -margin HIGH
Setting slot 3 voltages to HIGH margin.
$ bladesim get margin.3
0
$ voltagemargin -margin LOW
Setting slot 0 voltages to LOW margin.
$ KORVA_SLOTNO=5 voltagemargin -margin NOMINAL
Setting slot 5 voltages to NOMINAL margin.
$ bladesim calls
sysModInit_v1
hilSetMarginVoltage 1 3 0
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 0 1
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 5 2
sysModClose

== options match by prefix and the last one wins, word and code alike
$ voltagemargin -marginfoo HIGH -slot7 2
Setting slot 2 voltages to HIGH margin.
$ KORVA_SLOTNO=9 voltagemargin -slot 2 -margin HIGH --slot 4 -margin LOW
Setting slot 4 voltages to LOW margin.
$ bladesim calls
sysModInit_v1
hilSetMarginVoltage 1 2 0
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 4 1
sysModClose

== slot values convert without validation; the chassis refuses a slot it lacks
$ voltagemargin -slot abc -margin LOW
Setting slot 0 voltages to LOW margin.
$ voltagemargin -slot 4xyz -margin LOW
Setting slot 4 voltages to LOW margin.
$ voltagemargin -slot ' +7' -margin LOW
Setting slot 7 voltages to LOW margin.
$ voltagemargin -slot -2 -margin LOW
Setting slot -2 voltages to LOW margin.
? 6
$ voltagemargin -slot 99999999999 -margin LOW
Setting slot 2147483647 voltages to LOW margin.
? 6
$ bladesim calls
sysModInit_v1
hilSetMarginVoltage 1 0 1
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 4 1
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 7 1
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 -2 1
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 2147483647 1
sysModClose

== each argument error prints its line, then the usage, exits 3 and opens nothing
# Words in a value position are never options; the first error ends the run.
$ voltagemargin >usage
? 3
$ for a in '-margin' '-margin HIGH --slot' '-margin HIGH -slot' '-margin low' '-margin LOWER' '-margin LO' '-margin LO -margin' '--margin HIGH' '-margin HIGH extra' '--slot -margin LOW' '--slot 3' '-slot 3 -slot 4'; do voltagemargin $a >out; rc=$?; echo "[$a] $rc $(head -n1 out)"; tail -n +2 out | cmp -s - usage || echo "  not followed by the usage"; done
[-margin] 3 voltageMargin: No margin specified after -margin
[-margin HIGH --slot] 3 voltageMargin: No slot specified after --slot.
[-margin HIGH -slot] 3 voltageMargin: No slot specified after --slot.
[-margin low] 3 voltageMargin: Unknown margin specified low.
[-margin LOWER] 3 voltageMargin: Unknown margin specified LOWER.
[-margin LO] 3 voltageMargin: Unknown margin specified LO.
[-margin LO -margin] 3 voltageMargin: Unknown margin specified LO.
[--margin HIGH] 3 voltageMargin: Unknown keyword --margin.
[-margin HIGH extra] 3 voltageMargin: Unknown keyword extra.
[--slot -margin LOW] 3 voltageMargin: Unknown keyword LOW.
[--slot 3] 3 voltageMargin: Not all required parameters specified. Need margin
[-slot 3 -slot 4] 3 voltageMargin: Not all required parameters specified. Need margin
$ bladesim calls

== a failed open prints only its line and does not close
$ bladesim fail sysModInit_v1 12
$ voltagemargin -margin HIGH
voltageMargin: sysModInit() failed.
? 1
$ bladesim clear
$ bladesim set modinit.handle 0
$ voltagemargin -margin HIGH
voltageMargin: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1
sysModInit_v1

== a failed operation's result is the exit status, after the announcement alone
$ bladesim fail hilSetMarginVoltage 17
$ voltagemargin --slot 3 -margin LOW
Setting slot 3 voltages to LOW margin.
? 17
$ bladesim fail hilSetMarginVoltage -1
$ voltagemargin --slot 3 -margin LOW
Setting slot 3 voltages to LOW margin.
? 255
$ bladesim get margin.3
2
$ bladesim calls
sysModInit_v1
hilSetMarginVoltage 1 3 1
sysModClose
sysModInit_v1
hilSetMarginVoltage 1 3 1
sysModClose
