# bladesim: the simulated blade's state, faults and logs.

== a fresh blade starts from the defaults
$ bladesim get cpslot
5
$ bladesim get refclock
1
$ bladesim get pll.15
3
$ bladesim get margin.0
2
$ bladesim get logmode.7
1
$ bladesim get nvram.3

$ bladesim get mmi.29
0
$ bladesim get cpu.hz
1000000000
$ bladesim get osc.khz
212500
$ bladesim get tmethod.asicWrap
65536
$ bladesim show | cut -d' ' -f1 | diff - <($HWX_WRAPPER "$COMPLETION_WORDS" | sed -n 's/^key //p' | grep -vx tmethod.output) && echo every key of the table but the test method\'s output
every key of the table but the test method's output

== with no directory named, the state lives under XDG_STATE_HOME or HOME
$ env -u KORVA_SIM_DIR getcpslot
getCPSlot: slot 5
$ test -s "$HOME/.local/state/korva-sim/state" && env -u KORVA_SIM_DIR bladesim dir | sed "s|$HOME|~|"
~/.local/state/korva-sim
$ env -u KORVA_SIM_DIR XDG_STATE_HOME=$HOME/xdg bladesim dir | sed "s|$HOME|~|"
~/xdg/korva-sim

== set and get round-trip, records in their escaped one-line form
$ bladesim set pll.3 200
$ bladesim get pll.3
200
$ bladesim set nvram.2 'run\0\0x\\y\nz\0\0'
$ bladesim get nvram.2
run\0\0x\\y\nz
$ bladesim set osc.counts '  1 -2   3 '
$ bladesim get osc.counts
1 -2 3
$ bladesim set tmethod.asicWrap none
$ bladesim get tmethod.asicWrap
none

== a number is stored in its plain decimal form, however it was written
$ bladesim set cpslot +7; bladesim set refclock -0; bladesim set pll.3 003; bladesim set osc.counts '+1 -02 007'
$ printf 'spinfab.exit  +04 \ntmethod.asicWrap 0010\n' > n.scn; bladesim load n.scn
$ bladesim show | grep -E '^(cpslot|refclock|osc\.counts|tmethod\.asicWrap|spinfab\.exit|pll\.3) '
cpslot 7
refclock 0
osc.counts 1 -2 7
tmethod.asicWrap 10
spinfab.exit 4
pll.3 3
$ "$SIMBIN/spinfab" -x
spinfab: -x
? 4

== bad input says why on stderr, exits 2 and changes nothing
$ bladesim show > before
$ bladesim frob
! bladesim: unknown verb: frob
? 2
$ bladesim set pll.16 3
! bladesim: unknown key: pll.16 (slots are 0 to 15)
? 2
$ bladesim set mmi.2 1
! bladesim: unknown key: mmi.2 (did you mean mmi.1 or mmi.5?)
? 2
$ bladesim set cpslot 3x
! bladesim: cpslot takes a number from -2147483648 to 2147483647: 3x
? 2
$ bladesim set pll.0 256
! bladesim: pll.0 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, NOBACKPLANE, SYNC or a number from 0 to 255: 256
? 2
$ bladesim set modinit.handle -1
! bladesim: modinit.handle takes a number from 0 to 4294967295: -1
? 2
$ bladesim set tmethod.asicWrap nothing
! bladesim: tmethod.asicWrap takes none or a number from -2147483648 to 2147483647: nothing
? 2
$ bladesim set osc.counts '1 two'
! bladesim: osc.counts takes numbers from -2147483648 to 2147483647, separated by blanks: two
? 2
$ bladesim set nvram.0 'bad\q'
! bladesim: nvram.0 takes a record of at most 128 bytes, with the escapes \0 \\ \n \t \" \xHH: bad\q
? 2
$ bladesim set tmethod.output 'bad\q'
! bladesim: tmethod.output takes one line of text, a newline written \n, with the escapes \0 \\ \t \" \xHH: bad\q
? 2
$ bladesim fail hilFrobnicate 5
! bladesim: unknown operation: hilFrobnicate
? 2
$ bladesim fail sysModClose five
! bladesim: fail sysModClose takes a result from -2147483648 to 2147483647: five
? 2
$ bladesim fail sysModClose 5 0
! bladesim: fail sysModClose takes a count from 1 to 2147483647: 0
? 2
$ bladesim set tmethod.output "$(printf '%065000d' 0)"
! bladesim: not stored: the state would reach 64 KiB
? 2
$ bladesim set tmethod.output "$(printf '%070000d' 0)"
! bladesim: not stored: the state would reach 64 KiB
? 2
$ bladesim set tmethod.output "$(printf 'CpuCnt 5\r')" 2>&1 | tr '\r' '^'; echo ${PIPESTATUS[0]}
bladesim: tmethod.output takes one line of text, a newline written \n, with the escapes \0 \\ \t \" \xHH: CpuCnt 5\x0d
2
$ bladesim get
! bladesim: get needs KEY
? 2
$ bladesim show | cmp - before

== keys are taken only as written in the list
$ bladesim show > before
$ bladesim set 'pll.3 3' 0
! bladesim: unknown key: pll.3 3 (did you mean pll.3 or pll.13?)
? 2
$ bladesim set pll.03 0
! bladesim: unknown key: pll.03 (did you mean pll.3?)
? 2
$ bladesim set pll.+3 0
! bladesim: unknown key: pll.+3 (did you mean pll.3?)
? 2
$ bladesim set ' pll.3' 0
! bladesim: unknown key:  pll.3 (did you mean pll.3?)
? 2
$ bladesim set 'pll.3 ' 0 2>&1 | sed 's/$/|/'; echo ${PIPESTATUS[0]}
bladesim: unknown key: pll.3  (did you mean pll.3?)|
2
$ bladesim get ' cpslot'
! bladesim: unknown key:  cpslot (did you mean cpslot?)
? 2
$ bladesim show | cmp - before

== a refusal quotes what it was given with control bytes and DEL escaped, never raw
$ bladesim get "$(printf 'pll.\033]0;owned\007')"
! bladesim: unknown key: pll.\x1b]0;owned\x07
? 2
$ bladesim set cpslot "$(printf '1\177\t2')"
! bladesim: cpslot takes a number from -2147483648 to 2147483647: 1\x7f\x092
? 2
$ bladesim "$(printf 'frob\033[2J')"
! bladesim: unknown verb: frob\x1b[2J
? 2
$ bladesim fail "$(printf 'sysModClose\r')" 1
! bladesim: unknown operation: sysModClose\x0d (did you mean sysModClose?)
? 2
$ bladesim show "$(printf 'x\ny')"
! bladesim: too many arguments for show: x\ny
? 2
$ bladesim unset "$(printf 'tmethod.output\033')"
! bladesim: only tmethod.output can be unset: tmethod.output\x1b (did you mean tmethod.output?)
? 2
$ bladesim set nvram.0 'a\q'
! bladesim: nvram.0 takes a record of at most 128 bytes, with the escapes \0 \\ \n \t \" \xHH: a\q
? 2

== an unknown key, operation, verb, register or option is refused with the nearest valid words
$ for w in 'get pll3' 'get CPSLOT' 'get osc.count' 'set trigger3 1' 'get Pll.3' 'get tmethod.smp' 'get cpuhz' 'get frob' 'get fail.sysModClose'; do bladesim $w; done
! bladesim: unknown key: pll3 (did you mean pll.3?)
! bladesim: unknown key: CPSLOT (did you mean cpslot?)
! bladesim: unknown key: osc.count (did you mean osc.counts?)
! bladesim: unknown key: trigger3 (did you mean trigger.3?)
! bladesim: unknown key: Pll.3 (did you mean pll.3?)
! bladesim: unknown key: tmethod.smp (did you mean tmethod.Smp?)
! bladesim: unknown key: cpuhz (did you mean cpu.hz?)
! bladesim: unknown key: frob
! bladesim: unknown key: fail.sysModClose
? 2
$ for w in pll.16 pll.-1 pll.03 pll.+3 nvram mmi mmi.2 mmi.30 mmi.017 mmi.DIAG_STATUS mmi.POST mmi.diag_status_id mmi.SLOTID; do bladesim get $w; done
! bladesim: unknown key: pll.16 (slots are 0 to 15)
! bladesim: unknown key: pll.-1 (slots are 0 to 15)
! bladesim: unknown key: pll.03 (did you mean pll.3?)
! bladesim: unknown key: pll.+3 (did you mean pll.3?)
! bladesim: unknown key: nvram (did you mean nvram.N, N a slot from 0 to 15?)
! bladesim: unknown key: mmi (did you mean mmi.R, R a register's code or its name as getMMI takes it?)
! bladesim: unknown key: mmi.2 (did you mean mmi.1 or mmi.5?)
! bladesim: unknown key: mmi.30 (did you mean mmi.29?)
! bladesim: unknown key: mmi.017 (did you mean mmi.17?)
! bladesim: unknown key: mmi.DIAG_STATUS (did you mean mmi.DIAG_STATUS_ID?)
! bladesim: unknown key: mmi.POST (did you mean mmi.POST_STATUS?)
! bladesim: unknown key: mmi.diag_status_id (did you mean mmi.DIAG_STATUS_ID?)
! bladesim: unknown key: mmi.SLOTID (did you mean mmi.SLOT_ID?)
? 2
$ for w in sysModinit_v1 hilGetPLLsync hilSetMMI dev.opne tmethod.stat hilFrobnicate; do bladesim fail $w 1; done
! bladesim: unknown operation: sysModinit_v1 (did you mean sysModInit_v1?)
! bladesim: unknown operation: hilGetPLLsync (did you mean hilGetPLLSync?)
! bladesim: unknown operation: hilSetMMI (did you mean hilSetMMIData?)
! bladesim: unknown operation: dev.opne (did you mean dev.open?)
! bladesim: unknown operation: tmethod.stat (did you mean tmethod.status?)
! bladesim: unknown operation: hilFrobnicate
? 2
$ for w in shwo SHOW rest clearlog --hlep -version frob; do bladesim $w; done
! bladesim: unknown verb: shwo (did you mean show?)
! bladesim: unknown verb: SHOW (did you mean show?)
! bladesim: unknown verb: rest (did you mean reset or test?)
! bladesim: unknown verb: clearlog (did you mean clearlogs?)
! bladesim: unknown verb: --hlep (did you mean --help?)
! bladesim: unknown verb: -version (did you mean --version?)
! bladesim: unknown verb: frob
? 2
$ bladesim run --kep k -- true 2>&1 | head -1; bladesim run -scenario s -- true 2>&1 | head -1
bladesim: unknown option for run: --kep (did you mean --keep?)
bladesim: unknown option for run: -scenario (did you mean --scenario?)

== what bladesim cannot write on standard output is one line with the reason, and exit 2
$ getcpslot > /dev/null; bladesim fail sysModClose 3 1; bladesim show > before
$ for v in show 'get cpslot' calls dir --help --version; do bladesim $v > /dev/full; echo "$v: $?"; done
! bladesim: write error: No space left on device
! bladesim: write error: No space left on device
! bladesim: write error: No space left on device
! bladesim: write error: No space left on device
! bladesim: write error: No space left on device
! bladesim: write error: No space left on device
show: 2
get cpslot: 2
calls: 2
dir: 2
--help: 2
--version: 2
$ bladesim set osc.khz 212600; diagosc > /dev/null; bladesim errlog | wc -l; bladesim errlog > /dev/full
1
! bladesim: write error: No space left on device
? 2
$ bladesim get pll.3 >&-
! bladesim: write error: Bad file descriptor
? 2
$ bladesim show >&- 2>&-
? 2
$ bladesim calls <&- >&- | cat
! bladesim: write error: Bad file descriptor
? 0
$ bladesim clearlogs; bladesim set osc.khz 212500; getcpslot > /dev/null; bladesim fail sysModClose 3 1; bladesim show | cmp - before && bladesim calls
sysModInit_v1
sysCtrlGetCpSlot 2
sysModClose
$ bladesim clearlogs; bladesim calls > /dev/full; bladesim set cpslot 4 > /dev/full; bladesim get cpslot
4

== a usage error names what is missing; --help and --version
$ bladesim 2>&1 | head -1; echo ${PIPESTATUS[0]}
usage: bladesim VERB [ARGUMENT...]
2
$ bladesim get
! bladesim: get needs KEY
? 2
$ bladesim set
! bladesim: set needs KEY and VALUE
? 2
$ bladesim set pll.3
! bladesim: set needs VALUE
? 2
$ bladesim fail sysModClose
! bladesim: fail needs RESULT
? 2
$ bladesim unset
! bladesim: unset needs tmethod.output
? 2
$ bladesim fail sysModClose 1 2 3
! bladesim: too many arguments for fail: 3
? 2
$ bladesim show all
! bladesim: too many arguments for show: all
? 2
$ bladesim --help | sed -n '1p;/^  set /p;$p'
usage: bladesim VERB [ARGUMENT...]
  set KEY VALUE           change one value (a number, or a name where the
test's cases and options: bladesim-test(1).
$ bladesim --version | grep -c '^bladesim (hwx_cmd) [0-9][0-9.]*$'
1
$ KORVA_SIM_DIR=$PWD/fresh bladesim calls; test -e fresh || echo no state made
no state made

== a counted fault fails that many calls, then the operation works again
$ bladesim fail sysCtrlGetCpSlot 42 2
$ bladesim get fail.sysCtrlGetCpSlot
! bladesim: unknown key: fail.sysCtrlGetCpSlot
? 2
$ bladesim show | grep ^fail
fail.sysCtrlGetCpSlot 42 2
$ getcpslot
getCPSlot: FAILED to complete
? 42
$ getcpslot
getCPSlot: FAILED to complete
? 42
$ getcpslot
getCPSlot: slot 5

== clear removes the faults; reset brings back the default blade and empty logs
$ bladesim fail sysModInit_v1 9
$ bladesim set cpslot 2
$ bladesim clear
$ getcpslot
getCPSlot: slot 2
$ bladesim reset
$ bladesim calls
$ getcpslot
getCPSlot: slot 5

== the state file: a header with its format, the length of the lines and their check
# length checks that the header's length is that of the lines after it.
$ length() { test "$(head -1 "$KORVA_SIM_DIR/state" | cut -d' ' -f4)" = "$(tail -n +2 "$KORVA_SIM_DIR/state" | wc -c)" && echo "the header gives the lines' length"; }
$ getcpslot > /dev/null; head -1 "$KORVA_SIM_DIR/state" | tee h1 | sed -E 's/ [0-9]+ check [0-9a-f]{16}$/ LENGTH check CHECK/'; length
korva-sim-state 1 bytes LENGTH check CHECK
the header gives the lines' length
$ tail -n +2 "$KORVA_SIM_DIR/state" | cmp - <(bladesim show) && echo the lines bladesim shows
the lines bladesim shows
$ bladesim fail sysCtrlGetCpSlot 42 2; getcpslot; bladesim set tmethod.output 'x\n'; length; head -1 "$KORVA_SIM_DIR/state" | cmp -s - h1 || echo a new header
getCPSlot: FAILED to complete
the header gives the lines' length
a new header

== the scripting guide and bladesim(1) show the default blade's header and a state cut short as the blade gives them
# shown prints the lines of the two pages that match PATTERN, their dashes
# unescaped and their indent dropped.
$ shown() { for f in docs/scripting.md docs/man/bladesim.1; do sed 's/\\-/-/g; s/^ *//' "$TESTDIR/../../$f" | grep -o "$1"; done; }
$ getcpslot > /dev/null; shown '^korva-sim-state .*' | sort -u | diff - <(head -1 "$KORVA_SIM_DIR/state") && echo the header
the header
$ truncate -s -10 "$KORVA_SIM_DIR/state"; getcpslot 2>&1 > /dev/null | grep -o ':[0-9]*: truncated: .*' > cut; shown ':[0-9]*: truncated: .*' | sort -u | diff - cut && echo the state cut short
the state cut short

== a damaged state is named with its line, refused, and never written over
# damage runs a change on the state file S of a fresh blade, then a writer,
# whose lines give the default blade's figures by name (state_figures).
$ echo 'S=$KORVA_SIM_DIR/state; bladesim reset; eval "$1"; cp $S bad; hwtrigger -slot 1 -state 1 2>&1 | sed "s|$S|STATE|"; cmp bad $S' > damage
$ bash damage 'truncate -s -10 $S' | state_figures
korvasim: STATE:@mmi.28: truncated: LENGTH-10 bytes of lines where the header gives LENGTH (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'echo pll.1 0 >> $S' | state_figures
korvasim: STATE:@END+1: longer than its header gives: LENGTH+8 bytes of lines where the header gives LENGTH (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'printf "\177ELF\1\1\1 garbage\n" > $S' | state_figures
korvasim: STATE:1: not a simulator state: no korva-sim-state header (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage ': > $S' | state_figures
korvasim: STATE: empty file (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'printf "\0" | dd of=$S bs=1 seek=$(grep -b "^pll\.2 " $S | cut -d: -f1) conv=notrunc status=none' | state_figures
korvasim: STATE:@pll.2: a zero byte (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'sed -i "s/^cpslot 5$/ cpslot5/" $S' | state_figures
korvasim: STATE:@cpslot: a line with no key (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'sed -i "s/^pll\.2 3$/pll.x 3/" $S' | state_figures
korvasim: STATE:@pll.2: unknown key: pll.x (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'sed -i "s/^pll\.2 3$/pll.3 3/" $S' | state_figures
korvasim: STATE:@pll.3: a second line for pll.3 (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'sed -i "s/^trigger\.4 0$/trigger.4 7/" $S' | state_figures
korvasim: STATE:@trigger.4: trigger.4 takes a number from 0 to 1: 7 (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'sed -i "s/^pll\.2 3$/pll.2 0/" $S' | state_figures
korvasim: STATE:1: its header's check does not match its lines (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.
$ bash damage 'sed -i "1s/state 1/state 2/" $S' | state_figures
korvasim: STATE:1: format version 2, this simulator reads version 1 (damaged state; bladesim reset starts a fresh blade)
hwtrigger: sysModInit() failed.

== on a damaged state every command fails and bladesim refuses; the logs stay readable; reset is the way out
$ bladesim set pll.2 0; getcpslot; truncate -s -10 "$KORVA_SIM_DIR/state"; cp "$KORVA_SIM_DIR/state" bad
getCPSlot: slot 5
$ getpllstatus --slot 2 2>&1 | sed "s|$KORVA_SIM_DIR|DIR|" | state_figures
korvasim: DIR/state:@mmi.28: truncated: LENGTH-10 bytes of lines where the header gives LENGTH (damaged state; bladesim reset starts a fresh blade)
getPLLStatus: sysModInit() failed.
$ diagosc 2>&1 | sed "s|$KORVA_SIM_DIR|DIR|" | state_figures
korvasim: DIR/state:@mmi.28: truncated: LENGTH-10 bytes of lines where the header gives LENGTH (damaged state; bladesim reset starts a fresh blade)
diagOsc: open /dev/platform failed: Input/output error
FAILED
$ PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 1 2>&1 | sed "s|$KORVA_SIM_DIR|DIR|" | state_figures
korvasim: DIR/state:@mmi.28: truncated: LENGTH-10 bytes of lines where the header gives LENGTH (damaged state; bladesim reset starts a fresh blade)
@Spinfab Args Parsed ---> spinfab -nmegs 1\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 5
$ for v in show 'get cpslot' 'set cpslot 3' 'fail sysModClose 3' 'unset tmethod.output' clear; do bladesim $v 2>> err; echo "$v: $?"; done
show: 2
get cpslot: 2
set cpslot 3: 2
fail sysModClose 3: 2
unset tmethod.output: 2
clear: 2
$ wc -l < err; sort -u err | sed "s|$KORVA_SIM_DIR|DIR|" | state_figures
6
bladesim: DIR/state:@mmi.28: truncated: LENGTH-10 bytes of lines where the header gives LENGTH (damaged state; bladesim reset starts a fresh blade)
$ cmp bad "$KORVA_SIM_DIR/state" && bladesim calls && bladesim errlog && bladesim clearlogs && bladesim dir | sed "s|$KORVA_SIM_DIR|DIR|"
sysModInit_v1
sysCtrlGetCpSlot 2
sysModClose
DIR
$ bladesim reset; getpllstatus --slot 2; bladesim calls
getPLLStatus: slot 2 SYNC state
sysModInit_v1
hilGetPLLSync 1 2 0
sysModClose

== the state directory: an absolute path or none; nothing made without one; the reason when it cannot be used
$ env -u KORVA_SIM_DIR -u HOME getcpslot
! korvasim: no state directory: KORVA_SIM_DIR, XDG_STATE_HOME and HOME are all unset, empty or not absolute paths
getCPSlot: sysModInit() failed.
? 1
$ env -u KORVA_SIM_DIR HOME= XDG_STATE_HOME= bladesim show
! bladesim: no state directory: KORVA_SIM_DIR, XDG_STATE_HOME and HOME are all unset, empty or not absolute paths
? 2
$ env -u KORVA_SIM_DIR HOME=home XDG_STATE_HOME=xdg bladesim reset
! bladesim: no state directory: KORVA_SIM_DIR, XDG_STATE_HOME and HOME are all unset, empty or not absolute paths
? 2
$ KORVA_SIM_DIR=sim getcpslot
! korvasim: KORVA_SIM_DIR is not an absolute path: sim
getCPSlot: sysModInit() failed.
? 1
$ KORVA_SIM_DIR=sim bladesim dir
! bladesim: KORVA_SIM_DIR is not an absolute path: sim
? 2
$ KORVA_SIM_DIR=/$(printf '%04090d' 0) bladesim dir
! bladesim: the state directory's path is too long
? 2
$ ls -A; env -u KORVA_SIM_DIR XDG_STATE_HOME=xdg bladesim dir | sed "s|$HOME|~|"; bladesim dir | sed "s|$KORVA_SIM_DIR|DIR|"; KORVA_SIM_DIR=$PWD/fresh bladesim dir | sed "s|$PWD|.|"
~/.local/state/korva-sim
DIR
./fresh
$ ls -A "$HOME"; ls -A; test -e fresh || echo nothing made
nothing made
$ touch file; KORVA_SIM_DIR=$PWD/file/sim getcpslot 2>&1 | sed "s|$PWD|.|"
korvasim: cannot create the state directory ./file/sim: Not a directory
getCPSlot: sysModInit() failed.
$ rm -f "$KORVA_SIM_DIR/lock" "$KORVA_SIM_DIR/state"; mkdir "$KORVA_SIM_DIR/lock"; getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|DIR|"; rmdir "$KORVA_SIM_DIR/lock"
korvasim: cannot lock the state in DIR: Is a directory
getCPSlot: sysModInit() failed.
$ getcpslot; mkdir "$KORVA_SIM_DIR/state.new"; hwtrigger -slot 1 -state 1 2>&1 | sed "s|$KORVA_SIM_DIR|DIR|"
getCPSlot: slot 5
korvasim: cannot write the state in DIR: Is a directory
hwtrigger: FAILED to complete
$ bladesim set pll.1 0 2>&1 | sed "s|$KORVA_SIM_DIR|DIR|"; echo ${PIPESTATUS[0]}
bladesim: cannot write the state in DIR: Is a directory
2
$ bladesim get trigger.1; bladesim get pll.1; rmdir "$KORVA_SIM_DIR/state.new"; bladesim set pll.1 0 && bladesim get pll.1
0
3
0
$ rm "$KORVA_SIM_DIR/state"; mkdir "$KORVA_SIM_DIR/state"; getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|DIR|"
korvasim: cannot read the state DIR/state: Is a directory
getCPSlot: sysModInit() failed.

== the spinfab stand-in takes a state being replaced meanwhile for no damage
$ (while :; do bladesim set osc.counts 1; bladesim set osc.counts '1 2 3 4 5'; done) & for i in $(seq 150); do "$SIMBIN/spinfab" x > /dev/null || echo refused; done; kill $!

== any nonzero handle the open writes is the one the operations take
$ bladesim set modinit.handle 4294967295
$ hwtrigger -slot 0 -state 1
$ bladesim get trigger.0
1

== parallel commands lose no update
$ for s in $(seq 0 15); do hwtrigger -slot $s -state 1 & done; wait
$ bladesim show | grep -c '^trigger\.[0-9]* 1$'
16
$ bladesim calls | grep -c '^sysCtrlHWTrigger 1 [0-9]* 0 0 1$'
16

== parallel callers share a counted fault
$ bladesim fail sysCtrlGetCpSlot 42 5
$ for i in $(seq 20); do getcpslot > out.$i & done; wait; cat out.* | sort | uniq -c | sed 's/^ *//'
5 getCPSlot: FAILED to complete
15 getCPSlot: slot 5

== the test method stand-in prints its counts and ends with its status
$ echo '-ports 3/0' | KORVA_SLOTNO=3 "$SIMLIBEXEC/oscillatortest"
FCdevide 8
Smp 16
asicWrap 65536
CpuCnt 39475802
$ bladesim set osc.counts '5 6'
$ bladesim set tmethod.status 4
$ echo '-ports 0/0' | "$SIMLIBEXEC/oscillatortest" | grep CpuCnt
CpuCnt 5
$ echo '-ports 0/0' | "$SIMLIBEXEC/oscillatortest"
FCdevide 8
Smp 16
asicWrap 65536
CpuCnt 6
? 4
$ bladesim set tmethod.output 'raw CpuCnt=1\nno newline'
$ echo '-ports 0/0' > param; "$SIMLIBEXEC/oscillatortest" < param; echo " [$?]"
raw CpuCnt=1
no newline [4]
$ bladesim calls
oscillatortest -ports 3/0 KORVA_SLOTNO=3
oscillatortest -ports 0/0 KORVA_SLOTNO=
oscillatortest -ports 0/0 KORVA_SLOTNO=
oscillatortest -ports 0/0 KORVA_SLOTNO=
