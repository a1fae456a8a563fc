# burnin.sh against simulated blades: its normal run, three scenarios, and a
# blade's failure traced (KORVA_TRACE), turned into a scenario and reproduced.
#   bladesim test examples/burnin.t
# Every case starts from a fresh blade in an empty directory; the spinfab
# stand-in plays the platform's fabric test.

== a good blade passes, and each passed run leaves a mark in its record
$ SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: run 1 passed
$ SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: run 2 passed
$ cat burnin.log
slot 3: run 1
slot 3: run 2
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
$ sh "$TESTDIR/burnin.sh" 5
burnin: slot 5: the control processor's own slot
? 1
$ cat burnin.log
slot 5: FAILED: the control processor's own slot

== a PLL out of sync fails the run before any margin is set
scenario scenarios/pll_nolocal.scn
$ SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: PLL not in sync
? 1
$ cat burnin.log
slot 3: run 1
slot 3: FAILED: PLL not in sync
$ getMMI -reg DIAG_STATUS
getMMIData: 56 (0x38)
$ bladesim calls | grep -c hilSetMarginVoltage
0
? 1

== an oscillator out of limits at the low margin fails, and is in the error log
scenario scenarios/osc_drift.scn
$ SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: oscillator out of limits at LOW margin
? 1
$ bladesim errlog
-severity 2 -message diagOSC: Oscillator failed, is 212600 kHz!
$ getbladeparameters --slot 3

$ bladesim get margin.3
1

== a full parameter record fails the run at its end, with no mark added
scenario scenarios/record_full.scn
$ SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: parameter record full
? 1
$ tail -n 2 burnin.log
slot 3: run 127
slot 3: FAILED: parameter record full
$ getbladeparameters --slot 3 | wc -c
127
$ bladesim calls | grep -c ^spinfab
1

== a blade that fails its fabric test on its second run, traced, and its trace made a scenario
$ export KORVA_TRACE=$PWD/burnin.trace SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin; sh "$TESTDIR/burnin.sh" 3; bladesim set spinfab.exit 1; sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: run 1 passed
burnin: slot 3: fabric test
? 1
$ grep -c ' trace 1 ' burnin.trace; grep ' system ' burnin.trace | cut -d' ' -f2-
28
system "spinfab -nmegs 10 -ports 2 " -> 0
system "spinfab -nmegs 10 -ports 2 " -> 256
$ bladesim reset; bladesim load --trace burnin.trace && bladesim save - | grep -v '^#' > saved; grep -v '^#' "$TESTDIR/scenarios/fabric_second_run.scn" | diff saved -

== the traced blade's failure reproduced from its scenario
scenario scenarios/fabric_second_run.scn
$ SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: run 1 passed
$ SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3
burnin: slot 3: fabric test
? 1
$ cat burnin.log
slot 3: run 1
slot 3: run 2
slot 3: FAILED: fabric test
$ getMMI -reg DIAG_STATUS
! korvasim: no answer left for sysModInit_v1 in its queue: the simulated blade answers
getMMIData: 56 (0x38)

== the same from the trace itself
$ bladesim load --trace "$TESTDIR/traces/fabric_second_run.trace"
$ for run in 1 2; do SPINFAB_DIR=$KORVA_SIM_LIBEXEC/bin sh "$TESTDIR/burnin.sh" 3; done
burnin: slot 3: run 1 passed
burnin: slot 3: fabric test
? 1
