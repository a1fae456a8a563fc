# How every command behaves when its result, its standard output or its
# standard descriptors would hide a failure.

== a result whose low eight bits are zero exits with 255; every other result is unchanged
$ bladesim fail hilGetPLLSync 256; getpllstatus
getPLLStatus: slot 0 FAILED to complete
? 255
$ for r in 512 -256 65536 -2147483648 1 7 255 300 -1 -255; do bladesim fail hilGetPLLSync $r 1; getpllstatus > /dev/null; echo "$r: $?"; done
512: 255
-256: 255
65536: 255
-2147483648: 255
1: 1
7: 7
255: 255
300: 44
-1: 255
-255: 1
$ bladesim fail sysCtrlGetCpSlot 1024 1; getcpslot
getCPSlot: FAILED to complete
? 255
$ bladesim fail hilSetBladeBurnInData 768 1; savebladeparameters -data x
saveBladeParameters: storage in hardware failed for slot 0
? 255

== output that cannot be written: one line on standard error with the name started under and the reason, then 255
$ getcpslot > /dev/full
! getcpslot: write error: No space left on device
? 255
$ as_cmd /usr/local/bin/GETCPSLOT.sh > /dev/full
! GETCPSLOT.sh: write error: No space left on device
? 255
$ diagosc -show 1 > /dev/full
! diagosc: write error: No space left on device
? 255
$ bladesim calls | grep -c ^oscillatortest
10
$ getMMI -reg DIAG_STATUS > /dev/full
! getMMI: write error: No space left on device
? 255

== a command that has already failed keeps its own status; one that prints nothing is not affected
$ savebladeparameters -bad > /dev/full
! savebladeparameters: write error: No space left on device
? 3
$ bladesim fail hilGetPLLSync 7 1; getpllstatus > /dev/full
! getpllstatus: write error: No space left on device
? 7
$ hwx_cmd > /dev/full
! hwx_cmd: write error: No space left on device
? 1
$ hwtrigger -slot 2 -state 1 > /dev/full
$ hwtrigger -slot 3 -state 1 >&-
$ savebladeparameters -data kept >&-
$ bladesim get trigger.3; getbladeparameters
1
kept

== standard output closed: the lines reach no file that the command or the platform opens
$ getcpslot >&-
! getcpslot: write error: Bad file descriptor
? 255
$ diagosc -passcnt 2 >&-
! diagosc: write error: Bad file descriptor
? 255
$ getMMI -reg DIAG_STATUS >&- 2>/dev/null
? 255
$ grep -rl -e getCPSlot -e PASSED -e 'dif:' -e getMMIData: "$KORVA_SIM_DIR"
? 1
$ bladesim calls | grep -c ^oscillatortest
20

== standard error or input closed: nothing lands in the platform's files, and input closed changes nothing else
$ getcpslot > /dev/full 2>&-
? 255
$ bladesim fail hilGetPLLSync 9 1; getpllstatus 2>&- >&-
? 9
$ grep -rl -e 'write error' -e FAILED "$KORVA_SIM_DIR"
? 1
$ getcpslot <&-
getCPSlot: slot 5
$ diagosc <&- | tail -1
PASSED
$ getcpslot <&- >&- 2>&-
? 255
$ bladesim calls | grep -c sysCtrlGetCpSlot
3
