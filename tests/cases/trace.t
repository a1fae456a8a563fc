# KORVA_TRACE=FILE: each command appends what it asked the platform and what
# came back, one line an operation, between a line when the process starts
# and one with its exit status. trace_lines (prelude.sh) takes out the
# process ids, the time and /dev/platform's descriptor.

== every operation of the blade commands, with its result and the values it returned
$ bladesim set pll.3 NOLOCAL
$ bladesim set nvram.3 'PP\x01'
$ KORVA_TRACE=$PWD/t getcpslot
getCPSlot: slot 5
$ KORVA_TRACE=$PWD/t getpllstatus --slot 3
getPLLStatus: slot 3 NOLOCAL state
$ KORVA_TRACE=$PWD/t getbladeparameters --slot 3
@PP\x01
$ KORVA_TRACE=$PWD/t savebladeparameters --slot 3 -offset 4 -data 'a "b"'
$ KORVA_TRACE=$PWD/t burninlogmode --slot 3 -get
burninLogMode: WRAP
$ KORVA_TRACE=$PWD/t burninlogmode --slot 3 -mode WRAP
$ KORVA_TRACE=$PWD/t referenceclock
Reference clock is ON
$ KORVA_TRACE=$PWD/t referenceclock OFF
Setting reference clock OFF
$ KORVA_TRACE=$PWD/t getMMI -reg DIAG_STATUS
getMMIData: 0 (0x 0)
$ KORVA_TRACE=$PWD/t setMMI -reg DIAG_STATUS -data INIT_COMPLETE
$ KORVA_TRACE=$PWD/t hwtrigger -slot 2 -state 1
$ KORVA_TRACE=$PWD/t voltagemargin --slot 3 -margin LOW
Setting slot 3 voltages to LOW margin.
$ trace_lines t
trace 1 TIME getcpslot
sysModInit_v1 -> 0 handle 7
sysCtrlGetCpSlot 2 -> 0 slot 5
sysModClose -> 0
exit 0
trace 1 TIME getpllstatus --slot 3
sysModInit_v1 -> 0 handle 7
hilGetPLLSync 1 3 0 -> 0 state 1
sysModClose -> 0
exit 0
trace 1 TIME getbladeparameters --slot 3
sysModInit_v1 -> 0 handle 7
hilGetBladeBurnInData 1 3 0 -> 0 record "PP\x01"
sysModClose -> 0
exit 0
trace 1 TIME savebladeparameters --slot 3 -offset 4 -data "a \"b\""
sysModInit_v1 -> 0 handle 7
hilSetBladeBurnInData 1 3 4 "a \"b\"" -> 0
sysModClose -> 0
exit 0
trace 1 TIME burninlogmode --slot 3 -get
sysModInit_v1 -> 0 handle 7
hilGetErrLogMode 1 3 999 -> 0 mode 1
sysModClose -> 0
exit 0
trace 1 TIME burninlogmode --slot 3 -mode WRAP
sysModInit_v1 -> 0 handle 7
hilSetErrLogMode 1 3 1 -> 0
sysModClose -> 0
exit 0
trace 1 TIME referenceclock
sysModInit_v1 -> 0 handle 7
hilGetReferenceClock 2 -> 0 state 1
sysModClose -> 0
exit 0
trace 1 TIME referenceclock OFF
sysModInit_v1 -> 0 handle 7
hilSetReferenceClock 0 -> 0
sysModClose -> 0
exit 0
trace 1 TIME getMMI -reg DIAG_STATUS
sysModInit_v1 -> 0 handle 7
hilGetMMIData 8 17 1 0 -> 0 count 1 value 0
sysModClose -> 0
exit 0
trace 1 TIME setMMI -reg DIAG_STATUS -data INIT_COMPLETE
sysModInit_v1 -> 0 handle 7
hilSetMMIData 8 17 1 255 -> 0
sysModClose -> 0
exit 0
trace 1 TIME hwtrigger -slot 2 -state 1
sysModInit_v1 -> 0 handle 7
sysCtrlHWTrigger 1 2 0 0 1 -> 0
sysModClose -> 0
exit 0
trace 1 TIME voltagemargin --slot 3 -margin LOW
sysModInit_v1 -> 0 handle 7
hilSetMarginVoltage 1 3 1 -> 0
sysModClose -> 0
exit 0

== the trace's operations are the call log's, in its order
$ bladesim set osc.khz 212600
$ for c in "getcpslot" "getbladeparameters --slot 3" "burninlogmode --slot 3 -get" "referenceclock" "getMMI -reg PAD" "setMMI -reg DIAG_STATUS -data POST_INIT" "hwtrigger -slot 2 -state 1" "voltagemargin --slot 3 -margin LOW" "diagosc" "savebladeparameters --slot 3 -data x"; do KORVA_TRACE=$PWD/t $c > /dev/null; done
$ sed -nE 's/^[0-9]+ (.*) -> .*/\1/p' t | grep -v '^system ' > traced; bladesim calls | grep -v ^oscillatortest | diff - traced && wc -l < traced
58

== failures, usage errors and the exit status
$ bladesim fail hilGetPLLSync 255 1
$ KORVA_TRACE=$PWD/t getpllstatus --slot 3
getPLLStatus: slot 3 FAILED to complete
? 255
$ bladesim fail sysModInit_v1 256 1
$ KORVA_TRACE=$PWD/t getcpslot
getCPSlot: slot 5
$ KORVA_TRACE=$PWD/t hwtrigger -x 1 > /dev/null
? 3
$ KORVA_TRACE=$PWD/t hwx_cmd > /dev/null
? 1
$ trace_lines t
trace 1 TIME getpllstatus --slot 3
sysModInit_v1 -> 0 handle 7
hilGetPLLSync 1 3 0 -> 255 state 0
sysModClose -> 0
exit 255
trace 1 TIME getcpslot
sysModInit_v1 -> 256 handle 7
sysCtrlGetCpSlot 2 -> 0 slot 5
sysModClose -> 0
exit 0
trace 1 TIME hwtrigger -x 1
exit 3
trace 1 TIME hwx_cmd
exit 1

== the device, the test method's runs and the lines they printed
$ bladesim set tmethod.output 'CpuCnt 5\nSmp 16\n'
$ bladesim set tmethod.status 1
$ KORVA_TRACE=$PWD/t diagosc
Switch blade must be disabled, use switchDisable
FAILED
? 1
$ bladesim fail dev.open 13 1
$ KORVA_TRACE=$PWD/t diagosc
! diagOsc: open /dev/platform failed: Permission denied
FAILED
? 1
$ bladesim fail dev.stats -1 1
$ KORVA_TRACE=$PWD/t diagosc
! diagOsc: get sin_stats failed: Input/output error, rc=-1
FAILED
? 1
$ bladesim fail diagSendparamToTmethod -32 1
$ KORVA_TRACE=$PWD/t diagosc
try -slot <slot number) option
FAILED
? 1
$ trace_lines t
trace 1 TIME diagosc
dev.open -> FD
dev.stats -> 0 record 1 0 1 0
dev.table -> 0 entries 1 0,0,0,9,1,0,1000000000,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dev.close -> 0
diagOpenTmethod oscillatortest -> stream
diagSendparamToTmethod "-ports 0/0\n" oscillatortest -> 0
tmethod.status -> 0 status 1 output "CpuCnt 5\nSmp 16\n"
exit 1
trace 1 TIME diagosc
dev.open -> -1 errno 13
exit 1
trace 1 TIME diagosc
dev.open -> FD
dev.stats -> -1 errno 5
dev.close -> 0
exit 1
trace 1 TIME diagosc
dev.open -> FD
dev.stats -> 0 record 1 0 1 0
dev.table -> 0 entries 1 0,0,0,9,1,0,1000000000,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dev.close -> 0
diagOpenTmethod oscillatortest -> stream
diagSendparamToTmethod "-ports 0/0\n" oscillatortest -> -32
exit 1

== the shell commands: the error log's and spinfab's, with their status
$ bladesim set osc.khz 212600
$ bladesim set spinfab.exit 3
$ KORVA_TRACE=$PWD/t diagosc > /dev/null
? 1
$ PATH=$SIMBIN:$PATH KORVA_TRACE=$PWD/t as_cmd spinfab -nmegs 10 > /dev/null
? 3
$ trace_lines t | grep -v -e oscillatortest -e dev
trace 1 TIME diagosc
system "/korva/cliexec/forceerror -severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!" -> 0
exit 1
trace 1 TIME spinfab -nmegs 10
system "spinfab -nmegs 10 " -> 768
exit 3

== a trace that cannot be written costs one line on standard error, and the command goes on
$ KORVA_TRACE=$PWD/no/such/dir getpllstatus --slot 3 2>&1 | sed "s|$PWD|DIR|"
getpllstatus: KORVA_TRACE: cannot write DIR/no/such/dir: No such file or directory
getPLLStatus: slot 3 SYNC state
$ KORVA_TRACE=/dev/full diagosc -slot 3
! diagosc: KORVA_TRACE: cannot write /dev/full: No space left on device
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ KORVA_TRACE=$PWD getcpslot 2>&1 | sed "s|$PWD|DIR|"
getcpslot: KORVA_TRACE: cannot write DIR: Is a directory
getCPSlot: slot 5
$ KORVA_TRACE= getcpslot
getCPSlot: slot 5
$ ls

== a trace is created for its owner alone, and appended to
$ umask 0; KORVA_TRACE=$PWD/t getcpslot; stat -c %a t
getCPSlot: slot 5
600
$ touch u; chmod 644 u; KORVA_TRACE=$PWD/u getcpslot > /dev/null; KORVA_TRACE=$PWD/u getcpslot > /dev/null; stat -c %a u; grep -c exit u
644
2

== the lines of processes that run at once never mix
$ for i in 1 2 3 4 5 6; do KORVA_TRACE=$PWD/t diagosc -slot 3 > /dev/null & done; wait
$ grep -cvE '^[0-9]+ (trace 1 [0-9T:-]+Z [^ ]*diagosc -slot 3|exit 0|dev\.(open -> [0-9]+|stats -> 0 record 1 0 1 0|table -> 0 entries 1 0,0,0,9,1,0,1000000000(,0){14}|close -> 0)|diagOpenTmethod oscillatortest -> stream|diagSendparamToTmethod "-ports 3/0\\n" oscillatortest -> 0|tmethod\.status -> 0 status 0 output "FCdevide 8\\nSmp 16\\nasicWrap 65536\\nCpuCnt 39475802\\n")$' t
0
? 1
$ awk '{ops[$1] = ops[$1] " " $2} END {for (p in ops) print ops[p]}' t | sort | uniq -c | sed 's/diagOpenTmethod diagSendparamToTmethod tmethod.status/run/g'
      6  trace dev.open dev.stats dev.table dev.close run run run run run run run run run run exit

== the commands print, end and call the platform the same with a trace as without one
$ every_command > plain; bladesim calls > plain.calls; bladesim reset; export KORVA_TRACE=$PWD/t; every_command > traced; bladesim calls | diff plain.calls - && diff plain traced && [ "$(grep -c '^\$' traced)" = "$(grep -c ' exit ' t)" ]
