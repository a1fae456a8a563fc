# burnin.sh against simulated blades: its normal run, three scenarios, and a
# blade's failure traced (KORVA_TRACE), turned into a scenario and reproduced.
#   bladesim test examples/burnin.t
# Each case: a fresh blade, an empty directory, its lines in one shell, and
# the spinfab stand-in as the fabric test (burnin_env.sh).
source burnin_env.sh

== a good blade passes, and each passed run leaves a mark in its record
$ burnin 3
burnin: slot 3: run 1 passed
$ burnin 3
burnin: slot 3: run 2 passed
$ cat burnin.log
slot 3: run 1 started [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} (re)
slot 3: run 2 started * (glob)
$ getbladeparameters --slot 3
PP
$ burninlogmode --slot 3 -get
burninLogMode: FIRST_IN
$ getMMI -reg DIAG_STATUS
getMMIData: 255 (0xff)
$ bladesim calls | grep -c ^oscillatortest
60
$ bladesim calls | grep -e ^spinfab -e ^hilSetMarginVoltage
hilSetMarginVoltage 1 3 0
hilSetMarginVoltage 1 3 1
hilSetMarginVoltage 1 3 2
spinfab -nmegs 10 -ports 2
hilSetMarginVoltage 1 3 0
hilSetMarginVoltage 1 3 1
hilSetMarginVoltage 1 3 2
spinfab -nmegs 10 -ports 2

== the control processor's own slot is refused
$ burnin 5
burnin: slot 5: the control processor's own slot
? 1
$ cat burnin.log
slot 5: FAILED: the control processor's own slot

== a PLL out of sync fails the run before any margin is set
scenario scenarios/pll_nolocal.scn
$ burnin 3
burnin: slot 3: PLL not in sync
? 1
$ cat burnin.log
slot 3: run 1 started * (glob)
slot 3: FAILED: PLL not in sync
$ getMMI -reg DIAG_STATUS
getMMIData: 56 (0x38)
$ bladesim calls | grep -c hilSetMarginVoltage
0
? 1

== an oscillator out of limits at the low margin fails, and is in the error log
scenario scenarios/osc_drift.scn
$ burnin 3
burnin: slot 3: oscillator out of limits at LOW margin
? 1
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!
$ getbladeparameters --slot 3

$ bladesim get margin.3
1

== a full parameter record fails the run at its end, with no mark added
scenario scenarios/record_full.scn
$ burnin 3
burnin: slot 3: parameter record full
? 1
$ tail -n 2 burnin.log
slot 3: run 127 started * (glob)
slot 3: FAILED: parameter record full
$ getbladeparameters --slot 3 | wc -c
127
$ bladesim calls | grep -c ^spinfab
1

== a blade that fails its fabric test on its second run, traced, and its trace made a scenario
$ export KORVA_TRACE=$PWD/burnin.trace; burnin 3; bladesim set spinfab.exit 1; burnin 3
burnin: slot 3: run 1 passed
burnin: slot 3: fabric test
? 1
$ grep -c ' trace 1 ' burnin.trace; grep ' system ' burnin.trace | cut -d' ' -f2-
28
system "spinfab -nmegs 10 -ports 2 " -> 0
system "spinfab -nmegs 10 -ports 2 " -> 256
$ bladesim save --trace burnin.trace - | grep -v '^#' > saved; grep -v '^#' "$TESTDIR/scenarios/fabric_second_run.scn" | diff saved -

== the traced blade's failure reproduced from its scenario
scenario scenarios/fabric_second_run.scn
$ burnin 3
burnin: slot 3: run 1 passed
$ burnin 3
burnin: slot 3: fabric test
? 1
$ cat burnin.log
slot 3: run 1 started * (glob)
slot 3: run 2 started * (glob)
slot 3: FAILED: fabric test
$ getMMI -reg DIAG_STATUS
! korvasim: no answer left for sysModInit_v1 in its queue: the simulated blade answers
getMMIData: 56 (0x38)

== the same from the trace itself
$ bladesim load --trace "$TESTDIR/traces/fabric_second_run.trace"
$ for run in 1 2; do burnin 3; done
burnin: slot 3: run 1 passed
burnin: slot 3: fabric test
? 1

== a changed message: --update takes it into the cases, and a JUnit report says what failed
$ cp "$TESTDIR"/burnin.sh "$TESTDIR"/burnin.t "$TESTDIR"/burnin_env.sh .; cp -r "$TESTDIR/scenarios" .
$ sed -i 's/run $run passed"$/run $run passed, marked"/' burnin.sh
$ bladesim test --junit report.xml burnin.t:9 | head -n 1
burnin.t:9: a good blade passes, and each passed run leaves a mark in its record: standard output differs
$ grep -o '<testsuite [^>]*failures="[0-9]*"' report.xml
<testsuite name="burnin.t" tests="1" failures="1"
$ bladesim test --update burnin.t:9 | tail -n 3
burnin.t:9: updated
burnin.t:11: updated
bladesim test: 0 passed, 1 failed, 2 updated
$ sed -n 9,12p burnin.t; bladesim test burnin.t:9
@$ burnin 3
burnin: slot 3: run 1 passed, marked
@$ burnin 3
burnin: slot 3: run 2 passed, marked
bladesim test: 1 passed, 0 failed
