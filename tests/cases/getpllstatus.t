# getpllstatus: the sync state of one slot's FC clock PLL.

== no arguments reads the default slot: KORVA_SLOTNO, or 0 when unset
$ getpllstatus
getPLLStatus: slot 0 SYNC state
$ KORVA_SLOTNO=7 getpllstatus
getPLLStatus: slot 7 SYNC state
$ bladesim calls
sysModInit_v1
hilGetPLLSync 1 0 0
sysModClose
sysModInit_v1
hilGetPLLSync 1 7 0
sysModClose

== each state byte has its name; every byte above 3 is NOTVALID, still exit 0
$ for s in 0 1 2 3 4 128 255; do bladesim set pll.3 $s; getpllstatus --slot 3; echo "[exit $?]"; done
getPLLStatus: slot 3 NOLOCAL_OR_BACKPLANE state
[exit 0]
getPLLStatus: slot 3 NOLOCAL state
[exit 0]
getPLLStatus: slot 3 NOBACKPLANE state
[exit 0]
getPLLStatus: slot 3 SYNC state
[exit 0]
getPLLStatus: slot 3 NOTVALID state
[exit 0]
getPLLStatus: slot 3 NOTVALID state
[exit 0]
getPLLStatus: slot 3 NOTVALID state
[exit 0]

== options match by prefix, the last one wins, values convert without validation
$ bladesim set pll.4 1
$ KORVA_SLOTNO=9 getpllstatus -slot 2 --slot 4
getPLLStatus: slot 4 NOLOCAL state
$ getpllstatus -slotx 4xyz
getPLLStatus: slot 4 NOLOCAL state
$ getpllstatus --slot abc
getPLLStatus: slot 0 SYNC state
$ bladesim calls
sysModInit_v1
hilGetPLLSync 1 4 0
sysModClose
sysModInit_v1
hilGetPLLSync 1 4 0
sysModClose
sysModInit_v1
hilGetPLLSync 1 0 0
sysModClose

== each argument error prints its line, then the usage, exits 3 and opens nothing
$ getpllstatus --slot
getPLLStatus: No slot specified after --slot.
getPLLStatus: USAGE
         --slot    <slot> Slot to get FC clock PLL status
         possible outputs are:
         <NOLOCAL_OR_BACKPLANE/NOLOCAL/NOBACKPLANE/SYNC>

  Example: getPLLStatus --slot 3
getPLLStatus: slot 3 SYNC
? 3
$ getpllstatus --slot | tail -n +2 >usage; for a in '-slot' '--slot 3 -slot' '--slot 3 extra' 'slot 3' '--slot -slot 3' '-x --slot'; do getpllstatus $a >out; rc=$?; echo "[$a] $rc $(head -n1 out)"; tail -n +2 out | cmp -s - usage || echo "  not followed by the usage"; done
[-slot] 3 getPLLStatus: No slot specified after --slot.
[--slot 3 -slot] 3 getPLLStatus: No slot specified after --slot.
[--slot 3 extra] 3 getPLLStatus: Unknown keyword extra.
[slot 3] 3 getPLLStatus: Unknown keyword slot.
[--slot -slot 3] 3 getPLLStatus: Unknown keyword 3.
[-x --slot] 3 getPLLStatus: Unknown keyword -x.
$ bladesim calls

== a failed open prints only its line and does not close
$ bladesim fail sysModInit_v1 12
$ getpllstatus --slot 3
getPLLStatus: sysModInit() failed.
? 1
$ bladesim clear
$ bladesim set modinit.handle 0
$ getpllstatus
getPLLStatus: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1
sysModInit_v1

== a failed read closes, then names the slot, with the operation's result
$ bladesim fail hilGetPLLSync 9
$ getpllstatus --slot 3
getPLLStatus: slot 3 FAILED to complete
? 9
$ bladesim calls
sysModInit_v1
hilGetPLLSync 1 3 0
sysModClose
$ bladesim clear
$ getpllstatus --slot 16
getPLLStatus: slot 16 FAILED to complete
? 6
$ getpllstatus --slot -2
getPLLStatus: slot -2 FAILED to complete
? 6

== a read that succeeds without writing the byte shows its preset 0
$ bladesim fail hilGetPLLSync 0
$ getpllstatus --slot 3
getPLLStatus: slot 3 NOLOCAL_OR_BACKPLANE state
