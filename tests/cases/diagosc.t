# diagosc: measures the oscillator against its limits, ten test-method runs a
# pass. The default blade's oscillator runs at 212500 kHz: every run reports
# CpuCnt 39475802 with FCdevide 8, Smp 16, asicWrap 65536 and a 1000000 kHz
# CPU clock, and measureDelta is 6000.

== no options: one pass of ten runs, slot 0 sent, KORVA_SLOTNO left alone
$ diagosc
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ bladesim calls | head -8
dev.open
dev.stats
dev.table
dev.close
diagOpenTmethod oscillatortest
diagSendparamToTmethod "-ports 0/0\n" oscillatortest
oscillatortest -ports 0/0 KORVA_SLOTNO=
tmethod.status
$ bladesim calls | sort | uniq -c
      1 dev.close
      1 dev.open
      1 dev.stats
      1 dev.table
     10 diagOpenTmethod oscillatortest
     10 diagSendparamToTmethod "-ports 0/0\n" oscillatortest
     10 oscillatortest -ports 0/0 KORVA_SLOTNO=
     10 tmethod.status
$ bladesim errlog

== -slot exports KORVA_SLOTNO before the first run; without it the inherited one stays
$ KORVA_SLOTNO=7 diagosc -slot 3 > /dev/null
$ KORVA_SLOTNO=7 diagosc > /dev/null
$ bladesim calls | grep ^oscillatortest | uniq -c
     10 oscillatortest -ports 3/0 KORVA_SLOTNO=3
     10 oscillatortest -ports 0/0 KORVA_SLOTNO=7
$ diagosc -slot 12 > /dev/null
$ bladesim calls | grep ^diagSend | uniq -c | tail -1
     10 diagSendparamToTmethod "-ports 12/0\n" oscillatortest

== -show echoes the options, then the CPU clock, measureDelta and the limits; three passes and the summary
$ diagosc -show 1 -passcnt 3 -slot 3 -ppm 100 -burnin 1
-passcnt	=   3 (0x03)
-slot		=   3 (0x03)
-ppm		= 100 (0x64)
-burnin		=   1 (0x01)
diagOSC: cpuFreq 1000000.00Khz measureDelta 6000
Limits:  max: 212521.25Khz   min: 212478.75Khz
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
dif:   0  min: 212500.001900 Khz  max: 212500.001900 Khz
PASSED
$ bladesim calls | grep -c ^oscillatortest
30

== the limits: default, burn-in (any nonzero), ppm over both; measureDelta from the CPU clock
$ diagosc -show 2 | sed -n 5,6p
diagOSC: cpuFreq 1000000.00Khz measureDelta 6000
Limits:  max: 212542.50Khz   min: 212457.50Khz
$ diagosc -show 1 -burnin -1 -ppm 0 | sed -n 6p
Limits:  max: 212521.25Khz   min: 212478.75Khz
$ diagosc -show 1 -ppm 1 | sed -n 6p
Limits:  max: 212500.21Khz   min: 212499.79Khz
$ diagosc -show 1 -ppm 50 -burnin 1 | sed -n 6p
Limits:  max: 212510.62Khz   min: 212489.38Khz
$ bladesim set cpu.hz 833333000
$ diagosc -show 1 | sed -n 5p
diagOSC: cpuFreq 833333.00Khz measureDelta 4999

== option lookup: the last occurrence wins, prefixes match, "0x" digits read as hexadecimal
$ diagosc -show 1 -slot 3 -slot 5 -passcnt 0x12 -ppms 010 -burnin 0X99 | head -4
-passcnt	=  18 (0x12)
-slot		=   5 (0x05)
-ppm		=  10 (0x0A)
-burnin		= 153 (0x99)
$ diagosc -showall 1 -passcnt -slot 3 -ppm 0x-12 -burnin 0x10000 | head -4
-passcnt	=   0 (0x00)
-slot		=   3 (0x03)
-ppm		= -18 (0xFFFFFFEE)
-burnin		= 40960 (0xA000)
$ diagosc -show 1 -slot 0x1f -ppm 0xff -burnin 99999999999 | head -4
-passcnt	=   1 (0x01)
-slot		=   1 (0x01)
-ppm		=   0 (0x00)
-burnin		= 2147483647 (0x7FFFFFFF)

== an option as the last argument has no value: its default is kept
$ diagosc -slot
-slot value not supplied
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ diagosc -passcnt 2 -show
-show value not supplied
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
dif:   0  min: 212500.001900 Khz  max: 212500.001900 Khz
PASSED
$ diagosc -show 1 -slot | head -3
-passcnt	=   1 (0x01)
-slot value not supplied
-slot		=  -1 (0xFFFFFFFF)
$ bladesim calls | grep ^oscillatortest | sort | uniq -c
     40 oscillatortest -ports 0/0 KORVA_SLOTNO=

== a pass count below 1 runs one pass without the summary
$ diagosc -passcnt 0
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ diagosc -passcnt -3
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ bladesim calls | grep -c ^oscillatortest
20

== an oscillator out of limits fails every pass, logs each, and still runs them all
$ bladesim set osc.khz 212600
$ diagosc -passcnt 2
dif:   0  min: 39457234  max: 39457234  AVG: 39457234  212600.002 Khz
ERROR: DFC_XTAL, 212600 kHz
dif:   0  min: 39457234  max: 39457234  AVG: 39457234  212600.002 Khz
ERROR: DFC_XTAL, 212600 kHz
dif:   0  min: 212600.001308 Khz  max: 212600.001308 Khz
FAILED
? 1
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!
-severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!
$ bladesim set osc.khz 212400
$ diagosc -ppm 471
dif:   0  min: 39494387  max: 39494387  AVG: 39494387  212400.006 Khz
PASSED
$ diagosc -ppm 470
dif:   0  min: 39494387  max: 39494387  AVG: 39494387  212400.006 Khz
ERROR: DFC_XTAL, 212400 kHz
FAILED
? 1

== the summary compares the smallest and largest average count of the run
$ bladesim set osc.counts "$(printf '39475802 %.0s' 1 2 3 4 5 6 7 8 9 10) $(printf '39475803 %.0s' 1 2 3 4 5 6 7 8 9 10)"
$ diagosc -passcnt 2
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
dif:   0  min: 39475803  max: 39475803  AVG: 39475803  212499.997 Khz
dif:   1  min: 212500.001900 Khz  max: 212499.996517 Khz
PASSED

== an average count of 0 is an infinite frequency
$ bladesim set osc.counts "0 0 0 0 0 0 0 0 0 0"
$ diagosc
dif:   0  min: 0  max: 0  AVG: 0  inf Khz
ERROR: DFC_XTAL, 2147483647 kHz
FAILED
? 1
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator failed, is 2147483647 kHz!

== one outlier costs two more runs: its sample and the one before it
$ bladesim set osc.counts 30000000
$ diagosc
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ bladesim calls | grep -c ^oscillatortest
12
$ bladesim set osc.counts "39475802 39475802 39475802 39475802 39481802 39475802 39475802 39475802 39475802 39475802"
$ diagosc
dif: 6000  min: 39475802  max: 39481802  AVG: 39476402  212496.773 Khz
PASSED
$ bladesim set osc.counts "39475802 39475802 39475802 39475802 39481803"
$ diagosc
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ bladesim calls | grep -c ^oscillatortest
34

== two failed checks and a passing one complete the pass; a third failed check is unstable
$ X=39475802; bladesim set osc.counts "1 $X $X $X $X $X $X $X $X $X 1"
$ diagosc
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ bladesim calls | grep -c ^oscillatortest
14
$ bladesim errlog
$ X=39475802; bladesim set osc.counts "1 $X $X $X $X $X $X $X $X $X 1 $X 1"
$ diagosc
ERROR: DFC_XTAL, UNSTABLE
FAILED
? 1
$ bladesim calls | grep -c ^oscillatortest
28
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator Unstable, can not measure!

== the retry budget spans the run: two failed checks in pass 1, one in pass 2 ends it
$ X=39475802; bladesim set osc.counts "1 $X $X $X $X $X $X $X $X $X 1 $X $X $X 1"
$ diagosc -passcnt 3
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
ERROR: DFC_XTAL, UNSTABLE
FAILED
? 1
$ bladesim calls | grep -c ^oscillatortest
24
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator Unstable, can not measure!

== no scale: a count the test method does not report stays 0
$ bladesim set tmethod.asicWrap none
$ diagosc -passcnt 2
ERROR: Oscillator data unavailable!
FAILED
? 1
$ bladesim calls | grep -c ^oscillatortest
10
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator data unavailable!

== the CPU clock lookup's failures end the run before any test-method run
$ bladesim fail dev.open 13 1
$ diagosc -show 1 | tail -2
! diagOsc: open /dev/platform failed: Permission denied
diagOSC: cpuFreq -5.00Khz measureDelta 0
FAILED
$ bladesim fail dev.stats 7 1
$ diagosc
! diagOsc: get sin_stats failed: Input/output error, rc=7
FAILED
? 1
$ bladesim fail dev.table -3 1
$ diagosc -show 1 | tail -2
! diagOsc: get sin_table failed: Input/output error, rc=-3
diagOSC: cpuFreq -1.00Khz measureDelta 0
FAILED
$ bladesim calls
dev.open
dev.open
dev.stats
dev.close
dev.open
dev.stats
dev.table
dev.close
$ bladesim errlog

== a table too large for memory is -12, without a table request or a message
$ bladesim set dev.entries 51130564
$ diagosc -show 1 | tail -2
diagOSC: cpuFreq -12.00Khz measureDelta 0
FAILED
$ bladesim calls
dev.open
dev.stats
dev.close

== no CPU clock entry, or no entries at all, ends the run silently
$ bladesim set dev.cpuentry 0
$ diagosc -show 1 | tail -2
diagOSC: cpuFreq 0.00Khz measureDelta 0
FAILED
$ bladesim set dev.cpuentry 1
$ bladesim set dev.entries 0
$ diagosc
FAILED
? 1
$ bladesim set dev.entries 7
$ diagosc | tail -1
PASSED
$ bladesim calls | grep -c ^oscillatortest
10

== a test method that cannot start, or ends badly, stops the run at once
$ bladesim fail diagOpenTmethod 0 1
$ diagosc
Switch blade must be disabled, use switchDisable
FAILED
? 1
$ bladesim set tmethod.status 1
$ diagosc
Switch blade must be disabled, use switchDisable
FAILED
? 1
$ bladesim set tmethod.status 0
$ bladesim fail tmethod.status 5 1
$ diagosc
Switch blade must be disabled, use switchDisable
FAILED
? 1
$ bladesim calls | grep -v ^dev
diagOpenTmethod oscillatortest
diagOpenTmethod oscillatortest
diagSendparamToTmethod "-ports 0/0\n" oscillatortest
oscillatortest -ports 0/0 KORVA_SLOTNO=
tmethod.status
diagOpenTmethod oscillatortest
diagSendparamToTmethod "-ports 0/0\n" oscillatortest
oscillatortest -ports 0/0 KORVA_SLOTNO=
tmethod.status
$ bladesim errlog

== parameters not delivered: the slot hint, then the run ends
$ bladesim fail diagSendparamToTmethod -1 1
$ diagosc -slot 4
try -slot <slot number) option
FAILED
? 1
$ bladesim calls | grep -v -e ^dev -e ^oscillatortest
diagOpenTmethod oscillatortest
diagSendparamToTmethod "-ports 4/0\n" oscillatortest

== a send that fails with a result of 0 or more delivers nothing, but the test method's input still ends
$ bladesim fail diagSendparamToTmethod 0 1
$ timeout 60 diagosc -slot 4
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ bladesim calls | grep ^oscillatortest | sort | uniq -c
      1 oscillatortest  KORVA_SLOTNO=4
      9 oscillatortest -ports 4/0 KORVA_SLOTNO=4

== the output's keys: value right after the key, in any order, the last one wins
$ bladesim set tmethod.output 'FCdevide 8 Smp 16 asicWrap65536\nCpuCnt 1\nCpuCnt 39475802\n'
$ diagosc
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
PASSED
$ bladesim set tmethod.output 'FCdevide 8\nSmpl 16\nasicWrap 65536\nCpuCnt 39475802\n'
$ diagosc
ERROR: Oscillator data unavailable!
FAILED
? 1
$ bladesim set tmethod.output 'FCdevide 8\nSmp 16\nasicWrap 65536\nCpuCnt=39475802\n'
$ diagosc | head -1
dif:   0  min: 0  max: 0  AVG: 0  inf Khz

== a line is read in pieces of 1999 characters: a key split between two is lost
$ bladesim set tmethod.output "FCdevide 8\nSmp 16\nasicWrap 65536\n$(printf '%1999s' '')CpuCnt 39475802\n"
$ diagosc | head -1
dif:   0  min: 39475802  max: 39475802  AVG: 39475802  212500.002 Khz
$ bladesim set tmethod.output "FCdevide 8\nSmp 16\nasicWrap 65536\n$(printf '%1996s' '')CpuCnt 39475802\n"
$ diagosc | head -1
dif:   0  min: 0  max: 0  AVG: 0  inf Khz

== a test method that ends before it reads its parameters: the slot hint, or a run without data; never death by SIGPIPE
# A stand-in that cannot be started has ended, with 127, before the send; one
# that starts and quits at once may or may not be gone by then.
$ mkdir none; KORVA_SIM_LIBEXEC=$PWD/none diagosc
try -slot <slot number) option
FAILED
? 1
$ bladesim calls | grep -v ^dev
diagOpenTmethod oscillatortest
diagSendparamToTmethod "-ports 0/0\n" oscillatortest
$ mkdir quits; printf '#!/bin/sh\nexit 0\n' > quits/oscillatortest; chmod +x quits/oscillatortest; ln -s "$SIMLIBEXEC/forceerror" quits/
$ for i in 1 2 3 4 5; do KORVA_SIM_LIBEXEC=$PWD/quits diagosc > out; echo "$? $(tail -1 out) $(grep -c -x -e 'try -slot <slot number) option' -e 'ERROR: Oscillator data unavailable!' out)"; done
1 FAILED 1
1 FAILED 1
1 FAILED 1
1 FAILED 1
1 FAILED 1

== the test method and the error-log command inherit SIGPIPE as diagosc did: neither ignored nor blocked
$ mkdir tm; printf '#!/bin/sh\nawk %s /proc/self/status > "$KORVA_SIM_DIR/../tm.sig"\ncat > /dev/null\necho CpuCnt 0\n' "'/^Sig(Blk|Ign)/ { print \$1, (index(\"0123456789abcdef\", substr(\$2, 13, 1)) - 1) % 2 }'" > tm/oscillatortest
$ printf '#!/bin/sh\nawk %s /proc/self/status > "$KORVA_SIM_DIR/../fe.sig"\n' "'/^Sig(Blk|Ign)/ { print \$1, (index(\"0123456789abcdef\", substr(\$2, 13, 1)) - 1) % 2 }'" > tm/forceerror; chmod +x tm/*
$ KORVA_SIM_LIBEXEC=$PWD/tm diagosc | tail -2
ERROR: Oscillator data unavailable!
FAILED
$ cat ../tm.sig ../fe.sig
SigBlk: 0
SigIgn: 0
SigBlk: 0
SigIgn: 0

== a caller that ignores SIGCHLD: each run's end is still collected, and the test method inherits the ignored SIGCHLD
# The stand-in below is a bash script: dash would set SIGCHLD back to its
# default.
$ (trap '' CHLD; diagosc) | tail -1
PASSED
$ mkdir tm; printf '#!/bin/bash\nawk %s /proc/self/status >> "$KORVA_SIM_DIR/../tm.chld"\nexec "$SIMLIBEXEC/oscillatortest"\n' "'/^SigIgn/ { print \$1, (index(\"0123456789abcdef\", substr(\$2, 12, 1)) - 1) % 2 }'" > tm/oscillatortest; chmod +x tm/*
$ (trap '' CHLD; KORVA_SIM_LIBEXEC=$PWD/tm SIMLIBEXEC=$SIMLIBEXEC diagosc -passcnt 1) | tail -1
PASSED
$ sort -u ../tm.chld
SigIgn: 1
$ rm ../tm.chld; KORVA_SIM_LIBEXEC=$PWD/tm SIMLIBEXEC=$SIMLIBEXEC diagosc -passcnt 1 | tail -1; sort -u ../tm.chld
PASSED
SigIgn: 0

== the error log is recorded from stand-ins whose directory's name holds blanks and a quote
$ mkdir "it's the stand-ins" && cp -R "$SIMLIBEXEC"/. "it's the stand-ins"
$ bladesim set osc.khz 212600
$ KORVA_SIM_LIBEXEC="$PWD/it's the stand-ins" diagosc 2>&1 | tail -1
FAILED
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!

== the clock table: the request writes no more entries than sin_stats reported, and a table it leaves unwritten reads as zeros
$ bladesim fail dev.stats 0 1
$ diagosc -show 1 | tail -2
diagOSC: cpuFreq 0.00Khz measureDelta 0
FAILED
$ bladesim set dev.entries 3; bladesim fail dev.table 0 1
$ diagosc -show 1 | tail -2
diagOSC: cpuFreq 0.00Khz measureDelta 0
FAILED
$ bladesim calls
dev.open
dev.stats
dev.table
dev.close
dev.open
dev.stats
dev.table
dev.close
