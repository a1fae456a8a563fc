# The executable is reached through its links; the base name of argv[0]
# selects the command, case-insensitively, as a prefix.

== the executable's own name is refused with the fixed link list
$ hwx_cmd
 hwx_cmd Can not call directly, must call through links named:
hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, saveBladeParameters, logData orgetPLLStatus
? 1

== names that select no entry are refused, the base name echoed
$ as_cmd /usr/local/bin/forceSlave
 forceSlave Can not call directly, must call through links named:
hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, saveBladeParameters, logData orgetPLLStatus
? 1
$ as_cmd getcp
 getcp Can not call directly, must call through links named:
hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, saveBladeParameters, logData orgetPLLStatus
? 1
$ as_cmd spin -nmegs 1
 spin Can not call directly, must call through links named:
hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, saveBladeParameters, logData orgetPLLStatus
? 1
$ bladesim calls

== an empty invocation name gives an empty base name
$ as_cmd ''
  Can not call directly, must call through links named:
hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, saveBladeParameters, logData orgetPLLStatus
? 1

== a trailing slash leaves an empty base name
$ as_cmd /usr/local/bin/
  Can not call directly, must call through links named:
hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, saveBladeParameters, logData orgetPLLStatus
? 1

== the directory is stripped and the case of the name ignored
$ as_cmd /usr/local/bin/getcpslot
getCPSlot: slot 5
$ as_cmd GETCPSLOT
getCPSlot: slot 5
$ as_cmd getcpslot.sh
getCPSlot: slot 5
$ as_cmd ./sub/dir/GetCpSlot2
getCPSlot: slot 5

== a link name inside a longer name only counts at its start
$ as_cmd xgetcpslot
 xgetcpslot Can not call directly, must call through links named:
hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, saveBladeParameters, logData orgetPLLStatus
? 1

== the handler sees the full path as argv[0]: a usage exit is 3
$ as_cmd /opt/x/HWTRIGGER
hwtrigger: USAGE
         -slot   Slot number to trigger (optional - default 0)
         -state  1 to set trigger, 0 to clear trigger
  Example: hwtrigger -slot 1 -state 1
? 3
