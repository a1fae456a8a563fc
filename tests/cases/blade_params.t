# savebladeparameters and getbladeparameters: a short text in a slot's
# non-volatile parameter record, kept across power cycles.

== a text stored in a slot is read back by a later process
$ savebladeparameters -slot 3 -data run 42
$ bladesim get nvram.3
run42
$ getbladeparameters --slot 3
run42
$ bladesim calls
sysModInit_v1
hilSetBladeBurnInData 1 3 0 "run42"
sysModClose
sysModInit_v1
hilGetBladeBurnInData 1 3 0
sysModClose

== the slot defaults to KORVA_SLOTNO, or 0 when unset or not a number
$ KORVA_SLOTNO=4 savebladeparameters -data four
$ KORVA_SLOTNO=4 getbladeparameters
four
$ savebladeparameters -data zero
$ KORVA_SLOTNO=abc getbladeparameters
zero
$ bladesim calls
sysModInit_v1
hilSetBladeBurnInData 1 4 0 "four"
sysModClose
sysModInit_v1
hilGetBladeBurnInData 1 4 0
sysModClose
sysModInit_v1
hilSetBladeBurnInData 1 0 0 "zero"
sysModClose
sysModInit_v1
hilGetBladeBurnInData 1 0 0
sysModClose

== the record is always read from its start, up to its first zero byte
$ savebladeparameters -offset 20 -data xyz
$ bladesim get nvram.0
\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0xyz
$ getbladeparameters

$ savebladeparameters -data ab
$ getbladeparameters
ab
$ bladesim get nvram.0
ab\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0xyz

== without -data the empty text is stored: its terminator cuts the record
$ bladesim set nvram.3 abcdefghijklmnopqrstuvwxyz
$ savebladeparameters --slot 3 -offset 20
$ getbladeparameters --slot 3
abcdefghijklmnopqrst
$ bladesim get nvram.3
abcdefghijklmnopqrst\0vwxyz
$ savebladeparameters
$ bladesim get nvram.0

$ bladesim calls
sysModInit_v1
hilSetBladeBurnInData 1 3 20 ""
sysModClose
sysModInit_v1
hilGetBladeBurnInData 1 3 0
sysModClose
sysModInit_v1
hilSetBladeBurnInData 1 0 0 ""
sysModClose

== -data takes every word to the end, joined, whatever it looks like
$ savebladeparameters -data abc --slot 3
$ savebladeparameters -slot 2 -data "a b" -offset 7 ''
$ bladesim calls
sysModInit_v1
hilSetBladeBurnInData 1 0 0 "abc--slot3"
sysModClose
sysModInit_v1
hilSetBladeBurnInData 1 2 0 "a b-offset7"
sysModClose

== options match by prefix, repeat with the last winning, and values are never options
$ savebladeparameters -slots 2 --slotx 6 -offset=1 5 -offset 9 -datafile x
$ getbladeparameters -slotty 1 --slot 3 --slot 4

$ bladesim calls
sysModInit_v1
hilSetBladeBurnInData 1 6 9 "x"
sysModClose
sysModInit_v1
hilGetBladeBurnInData 1 4 0
sysModClose

== the text fits when offset plus length is at most 126
$ savebladeparameters -data $(printf '%0126d' 0)
$ getbladeparameters | wc -c
127
$ savebladeparameters -slot 1 -offset 20 -data $(printf '%0106d' 0)
$ bladesim get nvram.1 | wc -c
147
$ savebladeparameters -slot 2 -offset 126 -data ''
$ bladesim calls | grep -c hilSetBladeBurnInData
3

== refusals of savebladeparameters print their line and the usage, exit 3, and open nothing
$ savebladeparameters -bad | tail -n +2 > usage
$ savebladeparameters -data $(printf '%0127d' 0) > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: too much data to store. Must be less than 127 characters
$ savebladeparameters -offset 20 -data $(printf '%0107d' 0) > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: too much data to store. Must be less than 127 characters
$ savebladeparameters -data $(printf '%060d' 0) $(printf '%067d' 0) > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: too much data to store. Must be less than 127 characters
$ savebladeparameters -offset 127 -data '' > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: too much data to store. Must be less than 127 characters
$ savebladeparameters -offset -5 -data abc > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: too much data to store. Must be less than 127 characters
$ savebladeparameters -offset 1 -slot > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: No slot specified after --slot.
$ savebladeparameters --slot > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: No slot specified after --slot.
$ savebladeparameters -slot 2 -offset > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: No offset specified after -offset.
$ savebladeparameters --offset 5 > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: Unknown keyword --offset.
$ savebladeparameters --slot -data x > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: Unknown keyword x.
$ savebladeparameters -offset 1 -off 2 -data x > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
saveBladeParameters: Unknown keyword -off.
$ bladesim calls

== a negative offset larger than the text is refused even where the sum would fit the buffer
# -5 plus 131 characters is 126, but 131 characters do not fit the 127-byte buffer.
$ savebladeparameters -offset -5 -data $(printf '%0131d' 0) | head -1
saveBladeParameters: too much data to store. Must be less than 127 characters
$ bladesim calls

== an offset outside the record is refused after the scan, with or without -data, and nothing is opened
$ savebladeparameters -bad | tail -n +2 > usage
$ for a in '-offset -3 -data abcdef' '-offset -1 -data a' '-slot 2 -offset 128' '-offset 127' '-offset -1' '-offset 200 -slot 4' '-offset -2147483648' '-offset 99999999999'; do savebladeparameters $a > out; echo "$a: exit $?"; head -1 out; tail -n +2 out | cmp - usage; done
-offset -3 -data abcdef: exit 3
saveBladeParameters: offset -3 is outside the record (0 to 126)
-offset -1 -data a: exit 3
saveBladeParameters: offset -1 is outside the record (0 to 126)
-slot 2 -offset 128: exit 3
saveBladeParameters: offset 128 is outside the record (0 to 126)
-offset 127: exit 3
saveBladeParameters: offset 127 is outside the record (0 to 126)
-offset -1: exit 3
saveBladeParameters: offset -1 is outside the record (0 to 126)
-offset 200 -slot 4: exit 3
saveBladeParameters: offset 200 is outside the record (0 to 126)
-offset -2147483648: exit 3
saveBladeParameters: offset -2147483648 is outside the record (0 to 126)
-offset 99999999999: exit 3
saveBladeParameters: offset 2147483647 is outside the record (0 to 126)
$ bladesim calls
$ savebladeparameters -offset -5 -data abc | head -1
saveBladeParameters: too much data to store. Must be less than 127 characters
$ savebladeparameters -offset 200 -bad | head -1
saveBladeParameters: Unknown keyword -bad.
$ savebladeparameters -offset 0; savebladeparameters -slot 3 -offset 126; bladesim calls
sysModInit_v1
hilSetBladeBurnInData 1 0 0 ""
sysModClose
sysModInit_v1
hilSetBladeBurnInData 1 3 126 ""
sysModClose

== the save usage text, printed after a missing value
$ savebladeparameters -data
saveBladeParameters: No data specified after -data.
saveBladeParameters: USAGE saveBladeParameters [ --slot <slot_number>]
 Stores upto 127 chracters of data in non-volitile storage
 to support testing across power cycles.
  --slot <slot_number>   Slot to save parameters from (OPTIONAL) default KORVA_SLOTNO
  -offset <byte_offset> Offset from beginning of memory (OPTIONAL) default = 0
  -data <string>        String to store at the offset

  Example: saveBladeParameters --slot 3 -offset 20 -data "$run_number"
? 3

== the get usage text, printed after an unknown keyword
$ getbladeparameters -offset 5
getBladeParameters: Unknown keyword -offset.
getBladeParameters: USAGE getBladeParameters [ --slot <slot_number>]
 Outputs the stored parameter from non-volitile storage
 to support testing across power cycles.
  --slot <slot_number> Slot to get parameters from (OPTIONAL)

  Example: getBladeParameters --slot 3
? 3

== refusals of getbladeparameters print their line and the usage, exit 3, and open nothing
$ getbladeparameters -bad | tail -n +2 > usage
$ getbladeparameters --slot > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getBladeParameters: No slot specified after --slot.
$ getbladeparameters -slot 3 -slot > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getBladeParameters: No slot specified after --slot.
$ getbladeparameters --slot 3 x > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getBladeParameters: Unknown keyword x.
$ getbladeparameters 3 > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getBladeParameters: Unknown keyword 3.
$ bladesim calls

== a failed open prints only its line, exits 1 and does not close
$ bladesim fail sysModInit_v1 12
$ savebladeparameters -data x
saveBladeParameters: sysModInit() failed.
? 1
$ getbladeparameters
getBladeParameters: sysModInit() failed.
? 1
$ bladesim clear
$ bladesim set modinit.handle 0
$ savebladeparameters -data x
saveBladeParameters: sysModInit() failed.
? 1
$ getbladeparameters
getBladeParameters: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1
sysModInit_v1
sysModInit_v1
sysModInit_v1

== a failed operation names the slot, closes, and exits with its result
$ bladesim fail hilSetBladeBurnInData 17
$ bladesim fail hilGetBladeBurnInData 42
$ KORVA_SLOTNO=7 savebladeparameters -data x
saveBladeParameters: storage in hardware failed for slot 7
? 17
$ getbladeparameters -slot 9
getBladeParameters: retreival from hardare failed for slot 9
? 42
$ bladesim calls
sysModInit_v1
hilSetBladeBurnInData 1 7 0 "x"
sysModClose
sysModInit_v1
hilGetBladeBurnInData 1 9 0
sysModClose

== the chassis refuses a slot it does not have
$ savebladeparameters -slot 16 -data x
saveBladeParameters: storage in hardware failed for slot 16
? 6
$ getbladeparameters -slot -1
getBladeParameters: retreival from hardare failed for slot -1
? 6
