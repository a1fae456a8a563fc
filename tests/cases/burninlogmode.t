# burninlogmode: sets or reads the burn-in error log mode of one slot.

== no arguments prints the usage and opens nothing
$ burninlogmode
burninLogMode: USAGE
         -mode  <WRAP, FIRST_IN> which log entry management
         --slot    <slot> Slot to apply the log mode (OPTIONAL)
         -get     <get> outputs current setting for the log mode (OPTIONAL)
  Example: burninLogMode --slot 3 -mode FIRST_IN
  Example: burninLogMode --slot 3 -get
? 3
$ bladesim calls

== writes the mode silently; mode words match by prefix
$ burninlogmode --slot 3 -mode FIRST_IN
$ bladesim get logmode.3
2
$ burninlogmode -mode WRAP
$ KORVA_SLOTNO=4 burninlogmode -mode FIRST_INX
$ burninlogmode -slot 6 -modes WRAPPED
$ bladesim calls
sysModInit_v1
hilSetErrLogMode 1 3 2
sysModClose
sysModInit_v1
hilSetErrLogMode 1 0 1
sysModClose
sysModInit_v1
hilSetErrLogMode 1 4 2
sysModClose
sysModInit_v1
hilSetErrLogMode 1 6 1
sysModClose

== -get reads the mode through the 999 marker; 2 is FIRST_IN, anything else WRAP
$ burninlogmode -get
burninLogMode: WRAP
$ bladesim set logmode.3 2
$ burninlogmode --slot 3 -get
burninLogMode: FIRST_IN
$ bladesim set logmode.3 7
$ burninlogmode --slot 3 -get
burninLogMode: WRAP
$ bladesim set logmode.3 0
$ KORVA_SLOTNO=3 burninlogmode -get
burninLogMode: WRAP
$ bladesim calls
sysModInit_v1
hilGetErrLogMode 1 0 999
sysModClose
sysModInit_v1
hilGetErrLogMode 1 3 999
sysModClose
sysModInit_v1
hilGetErrLogMode 1 3 999
sysModClose
sysModInit_v1
hilGetErrLogMode 1 3 999
sysModClose

== -get takes a whole pair, and the last of -mode and -get decides
$ bladesim set logmode.2 2
$ burninlogmode -get anything --slot 2
burninLogMode: FIRST_IN
$ burninlogmode --slot 2 -mode WRAP -get
burninLogMode: FIRST_IN
$ burninlogmode --slot 2 -get x -mode WRAP
$ bladesim get logmode.2
1
$ bladesim calls
sysModInit_v1
hilGetErrLogMode 1 2 999
sysModClose
sysModInit_v1
hilGetErrLogMode 1 2 999
sysModClose
sysModInit_v1
hilSetErrLogMode 1 2 1
sysModClose

== each argument error prints its line, then the usage, exits 3 and opens nothing
# Words in a value position are never options; the first error ends the run.
$ burninlogmode >usage
? 3
$ for a in '-mode' '-mode WRAP --slot' '-get x -slot' '-mode wrap' '-mode FIRST' '-mode LO -mode' '-get -mode WRAP' '--mode WRAP' 'get' '-mode WRAP extra' '--slot 3' '-slot 3 --slot 4'; do burninlogmode $a >out; rc=$?; echo "[$a] $rc $(head -n1 out)"; tail -n +2 out | cmp -s - usage || echo "  not followed by the usage"; done
[-mode] 3 burninLogMode: No mode specified after -mode
[-mode WRAP --slot] 3 burninLogMode: No slot specified after --slot.
[-get x -slot] 3 burninLogMode: No slot specified after --slot.
[-mode wrap] 3 burninLogMode: Unknown mode specified wrap.
[-mode FIRST] 3 burninLogMode: Unknown mode specified FIRST.
[-mode LO -mode] 3 burninLogMode: Unknown mode specified LO.
[-get -mode WRAP] 3 burninLogMode: Unknown keyword WRAP.
[--mode WRAP] 3 burninLogMode: Unknown keyword --mode.
[get] 3 burninLogMode: Unknown keyword get.
[-mode WRAP extra] 3 burninLogMode: Unknown keyword extra.
[--slot 3] 3 burninLogMode: Not all required parameters specified. Need mode
[-slot 3 --slot 4] 3 burninLogMode: Not all required parameters specified. Need mode
$ bladesim calls

== a failed open prints only its line and does not close
$ bladesim fail sysModInit_v1 12
$ burninlogmode -get
burninLogMode: sysModInit() failed.
? 1
$ bladesim clear
$ bladesim set modinit.handle 0
$ burninlogmode -mode WRAP
burninLogMode: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1
sysModInit_v1

== a failed read or write prints its line, closes, and exits with the result
$ bladesim fail hilGetErrLogMode 5
$ burninlogmode --slot 3 -get
burninLogMode: Get failed
? 5
$ bladesim fail hilSetErrLogMode 8
$ burninlogmode --slot 3 -mode FIRST_IN
burninLogMode: Set failed
? 8
$ bladesim get logmode.3
1
$ bladesim calls
sysModInit_v1
hilGetErrLogMode 1 3 999
sysModClose
sysModInit_v1
hilSetErrLogMode 1 3 2
sysModClose

== the chassis refuses a slot it lacks, on either path
$ burninlogmode --slot 16 -get
burninLogMode: Get failed
? 6
$ burninlogmode --slot -1 -mode WRAP
burninLogMode: Set failed
? 6

== a read that succeeds without writing the word reports WRAP
$ bladesim set logmode.0 2
$ bladesim fail hilGetErrLogMode 0
$ burninlogmode -get
burninLogMode: WRAP
