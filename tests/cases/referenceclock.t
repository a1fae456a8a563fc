# referenceclock: reads the reference clock, or switches it on or off.

== no argument reads the clock: 0 is OFF, any other value ON; no slot is read
$ KORVA_SLOTNO=3 referenceclock
Reference clock is ON
$ bladesim set refclock 0
$ referenceclock
Reference clock is OFF
$ bladesim set refclock -5
$ referenceclock
Reference clock is ON
$ bladesim calls
sysModInit_v1
hilGetReferenceClock 2
sysModClose
sysModInit_v1
hilGetReferenceClock 2
sysModClose
sysModInit_v1
hilGetReferenceClock 2
sysModClose

== the first argument switches it, matched by prefix and announced as typed
$ referenceclock OFF
Setting reference clock OFF
$ bladesim get refclock
0
$ referenceclock ON
Setting reference clock ON
$ referenceclock OFFLINE --slot 3
Setting reference clock OFFLINE
$ KORVA_SLOTNO=3 referenceclock ONLINE bogus words
Setting reference clock ONLINE
$ bladesim get refclock
1
$ bladesim calls
sysModInit_v1
hilSetReferenceClock 0
sysModClose
sysModInit_v1
hilSetReferenceClock 1
sysModClose
sysModInit_v1
hilSetReferenceClock 0
sysModClose
sysModInit_v1
hilSetReferenceClock 1
sysModClose

== an invalid word prints its line and the usage, exits 3, and still closes
$ referenceclock on
referenceClock: Invalid option on
referenceClock: USAGE referenceClock <ON, OFF>
referenceClock: Example referenceClock ON
? 3
$ bladesim calls
sysModInit_v1
sysModClose
$ referenceclock on | tail -n +2 >usage; for a in off O OF -ON xON; do referenceclock $a ON >out; rc=$?; echo "[$a] $rc $(head -n1 out)"; tail -n +2 out | cmp -s - usage || echo "  not followed by the usage"; done
[off] 3 referenceClock: Invalid option off
[O] 3 referenceClock: Invalid option O
[OF] 3 referenceClock: Invalid option OF
[-ON] 3 referenceClock: Invalid option -ON
[xON] 3 referenceClock: Invalid option xON
$ bladesim calls | sort | uniq -c
      7 sysModClose
      7 sysModInit_v1

== with the module unavailable, any argument gets only the open's line
$ bladesim fail sysModInit_v1 12
$ referenceclock
referenceClock: sysModInit() failed.
? 1
$ referenceclock ON
referenceClock: sysModInit() failed.
? 1
$ referenceclock on
referenceClock: sysModInit() failed.
? 1
$ bladesim clear
$ bladesim set modinit.handle 0
$ referenceclock bogus
referenceClock: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1
sysModInit_v1
sysModInit_v1
sysModInit_v1

== a failed read or write prints its line, closes, and exits with the result
$ bladesim fail hilGetReferenceClock 5
$ referenceclock
referenceClock: Get failed.
? 5
$ bladesim fail hilSetReferenceClock 8
$ referenceclock OFF
Setting reference clock OFF
referenceClock: Set failed
? 8
$ bladesim get refclock
1
$ bladesim calls
sysModInit_v1
hilGetReferenceClock 2
sysModClose
sysModInit_v1
hilSetReferenceClock 0
sysModClose

== a read that succeeds without writing the word shows its preset 2 as ON
$ bladesim set refclock 0
$ bladesim fail hilGetReferenceClock 0
$ referenceclock
Reference clock is ON
