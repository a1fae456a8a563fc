# bladesim's names for values, scenario files (load, save) and run.

== set takes the commands' names for a value; get prints the number
$ for kv in 'refclock OFF' 'refclock ON' 'pll.0 NOLOCAL_OR_BACKPLANE' 'pll.1 NOLOCAL' 'pll.2 NOBACKPLANE' 'pll.3 SYNC' 'margin.4 HIGH' 'margin.5 LOW' 'margin.6 NOMINAL' 'logmode.7 WRAP' 'logmode.8 FIRST_IN' 'mmi.DIAG_STATUS_ID POST_INIT' 'mmi.17 INIT_COMPLETE' 'mmi.POST_STATUS TEST_INIT' 'mmi.VARLOCH_LM75_DATA 7'; do set -- $kv; bladesim set $1 $2 && echo "$1 $2 $(bladesim get $1)"; done
refclock OFF 0
refclock ON 1
pll.0 NOLOCAL_OR_BACKPLANE 0
pll.1 NOLOCAL 1
pll.2 NOBACKPLANE 2
pll.3 SYNC 3
margin.4 HIGH 0
margin.5 LOW 1
margin.6 NOMINAL 2
logmode.7 WRAP 1
logmode.8 FIRST_IN 2
mmi.DIAG_STATUS_ID POST_INIT 48
mmi.17 INIT_COMPLETE 255
mmi.POST_STATUS TEST_INIT 0
mmi.VARLOCH_LM75_DATA 7 7
$ bladesim show | grep -E '^(mmi\.(17|23|29)|pll\.1|margin\.5|logmode\.8) '
pll.1 1
margin.5 1
logmode.8 2
mmi.17 255
mmi.23 0
mmi.29 7
$ bladesim set mmi.DIAG_STATUS_ID POST_FAIL3; getMMI -reg DIAG_STATUS
getMMIData: 59 (0x3b)
$ bladesim set pll.3 NOBACKPLANE; getpllstatus --slot 3
getPLLStatus: slot 3 NOBACKPLANE state
$ bladesim set logmode.0 FIRST_IN; burninlogmode -get x
burninLogMode: FIRST_IN
$ bladesim set refclock OFF; referenceclock
Reference clock is OFF

== a value that is no name of its key is refused with the names and the range
$ bladesim show > before
$ bladesim set refclock on
! bladesim: refclock takes ON, OFF or a number from -2147483648 to 2147483647: on
? 2
$ bladesim set refclock ONX
! bladesim: refclock takes ON, OFF or a number from -2147483648 to 2147483647: ONX
? 2
$ bladesim set pll.3 NOTVALID
! bladesim: pll.3 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, NOBACKPLANE, SYNC or a number from 0 to 255: NOTVALID
? 2
$ bladesim set margin.0 low
! bladesim: margin.0 takes HIGH, LOW, NOMINAL or a number from -2147483648 to 2147483647: low
? 2
$ bladesim set logmode.0 FIRST
! bladesim: logmode.0 takes WRAP, FIRST_IN or a number from -2147483648 to 2147483647: FIRST
? 2
$ bladesim set mmi.DIAG_STATUS_ID DIAG_INIT
! bladesim: mmi.DIAG_STATUS_ID takes an MMI data name (TEST_INIT ... INIT_COMPLETE, as setMMI lists them) or a number from 0 to 255: DIAG_INIT
? 2
$ bladesim set mmi.DIAG_STATUS POST_INIT
! bladesim: unknown key: mmi.DIAG_STATUS (did you mean mmi.DIAG_STATUS_ID?)
? 2
$ bladesim set 'mmi.POST STATUS' POST_INIT
! bladesim: unknown key: mmi.POST STATUS (did you mean mmi.POST_STATUS?)
? 2
$ bladesim get mmi.NO_SUCH_REG
! bladesim: unknown key: mmi.NO_SUCH_REG
? 2
$ bladesim set cpslot SYNC
! bladesim: cpslot takes a number from -2147483648 to 2147483647: SYNC
? 2
$ bladesim show | cmp - before

== load applies a scenario: settings by number or name, faults, comments and blank lines
$ printf '%s\n' '# a PLL that loses its lock, an MMI read that fails twice' '' '  pll.3 NOLOCAL' 'cpslot	 7 ' 'mmi.DIAG_STATUS_ID POST_INIT' 'nvram.2  run 42 ' 'osc.counts 1  2 3' 'fail hilGetMMIData 5 2' 'fail sysCtrlHWTrigger 9' '   # indented comment' 'pll.3 NOBACKPLANE' > drift.scn
$ bladesim load drift.scn
$ bladesim show | grep -E '^(fail\.[a-zA-Z]+|pll\.3|cpslot|mmi\.17|nvram\.2|osc\.counts) ' | sed 's/$/|/'
fail.sysCtrlHWTrigger 9 -1|
fail.hilGetMMIData 5 2|
cpslot 7|
osc.counts 1 2 3|
pll.3 2|
nvram.2  run 42 |
mmi.17 48|
$ getMMI -reg DIAG_STATUS; getMMI -reg DIAG_STATUS; getMMI -reg DIAG_STATUS
getMMIData: FAILED to complete
getMMIData: FAILED to complete
getMMIData: 48 (0x30)
? 0
$ printf 'nvram.2\r\nosc.counts\n' > empty.scn; bladesim load empty.scn; bladesim show | grep -E '^(nvram\.2|osc\.counts)' | sed 's/$/|/'
osc.counts|
nvram.2|
$ printf 'cpslot 3' | bladesim load -; bladesim get cpslot
3

== a scenario with a bad line is refused whole: every bad line named, nothing applied
$ bladesim show > before
$ printf '%s\n' 'cpslot 1' 'cpslot x' 'pll.16 SYNC' 'pll.2 SYN' 'mmi.SLOT_ID POST_INIT' 'mmi.SLOT_ID POST' 'nvram.0 bad\q' 'fail hilFrob 1' 'fail sysModClose one' 'fail sysModClose 1 0' 'fail sysModClose' 'fail sysModClose 1 2 3' 'tmethod.asicWrap nothing' 'refclock ON' > bad.scn
$ bladesim load bad.scn
! bad.scn:2: cpslot takes a number from -2147483648 to 2147483647: x
! bad.scn:3: unknown key: pll.16 (slots are 0 to 15)
! bad.scn:4: pll.2 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, NOBACKPLANE, SYNC or a number from 0 to 255: SYN
! bad.scn:6: mmi.SLOT_ID takes an MMI data name (TEST_INIT ... INIT_COMPLETE, as setMMI lists them) or a number from 0 to 255: POST
! bad.scn:7: nvram.0 takes a record of at most 128 bytes, with the escapes \0 \\ \n \t \" \xHH: bad\q
! bad.scn:8: unknown operation: hilFrob
! bad.scn:9: fail sysModClose takes a result from -2147483648 to 2147483647: one
! bad.scn:10: fail sysModClose takes a count from 1 to 2147483647: 0
! bad.scn:11: fail takes OP RESULT [COUNT]
! bad.scn:12: fail takes OP RESULT [COUNT]
! bad.scn:13: tmethod.asicWrap takes none or a number from -2147483648 to 2147483647: nothing
? 2
$ printf 'cpslot 1\n\ncpslot 2\0\n' > nul.scn; bladesim load nul.scn
! nul.scn:3: a NUL byte in the line
? 2
$ printf 'cpslot 2\nfrob 1\n' | bladesim load -
! -:2: unknown key: frob
? 2
$ bladesim load no-such.scn
! bladesim: cannot read no-such.scn: No such file or directory
? 2
$ mkdir adir; bladesim load adir
! bladesim: cannot read adir: Is a directory
? 2
$ printf 'tmethod.output %065000d\n' 0 > huge.scn; bladesim load huge.scn
! bladesim: not stored: the state would reach 64 KiB
? 2
$ bladesim load
! bladesim: load needs FILE
? 2
$ bladesim load a b
! bladesim: too many arguments for load: b
? 2
$ bladesim show | cmp - before

== save writes the blade as a scenario, values by name; reset and load give it back
$ bladesim set pll.3 NOLOCAL; bladesim set pll.4 200; bladesim set refclock 5; bladesim set margin.1 LOW; bladesim set mmi.SLOT_ID 9
$ bladesim set nvram.1 ' two  blanks '; bladesim set tmethod.output ' out\n '; bladesim set osc.counts '4 5'
$ bladesim fail sysModClose 3; bladesim fail hilGetPLLSync -1 2; bladesim fail dev.open 13 1
$ bladesim save blade.scn
$ grep -vE '^[a-z]+\.([0-9]+|[A-Z][A-Z0-9_]*)( |$)' blade.scn | sed 's/$/|/'
# A blade saved by bladesim save. bladesim reset, then bladesim load|
# of this file, gives it back.|
cpslot 5|
refclock 5|
modinit.handle 7|
cpu.hz 1000000000|
dev.entries 1|
dev.cpuentry 1|
osc.khz 212500|
osc.counts 4 5|
tmethod.FCdevide 8|
tmethod.Smp 16|
tmethod.asicWrap 65536|
tmethod.status 0|
tmethod.output  out\n |
spinfab.exit 0|
fail sysModClose 3|
fail hilGetPLLSync -1 2|
fail dev.open 13 1|
$ grep -E '^(pll\.[34]|margin\.1|logmode\.0|nvram\.[01]|mmi\.(DEFAULT_IP|SLOT_ID|POST_STATUS|VARLOCH_LM75_DATA)) ' blade.scn | sed 's/$/|/'
pll.3 NOLOCAL|
pll.4 200|
margin.1 LOW|
logmode.0 WRAP|
nvram.1  two  blanks |
mmi.DEFAULT_IP 0|
mmi.SLOT_ID 9|
mmi.POST_STATUS 0|
mmi.VARLOCH_LM75_DATA 0|
$ test "$(grep -vc '^#' blade.scn)" = "$(bladesim show | wc -l)" && echo a line for each line bladesim shows
a line for each line bladesim shows
$ bladesim show > before; bladesim reset; bladesim load blade.scn; bladesim show | cmp - before
$ bladesim save - | cmp - blade.scn
$ bladesim reset; bladesim load - < blade.scn; bladesim show | cmp - before
$ ls
before
blade.scn

== save replaces a regular file by rename, writes through a link, and says when it cannot
$ echo precious > target; ln -s target link.scn; bladesim save link.scn; test -L link.scn && head -3 target
# A blade saved by bladesim save. bladesim reset, then bladesim load
# of this file, gives it back.
cpslot 5
$ bladesim save no/such/dir.scn
! bladesim: cannot write no/such/dir.scn: No such file or directory
? 2
$ mkdir adir; bladesim save adir
! bladesim: cannot write adir: Is a directory
? 2
$ bladesim save - > /dev/full
! bladesim: cannot write -: No space left on device
? 2
$ bladesim save
! bladesim: save needs FILE
? 2
$ ls
adir
link.scn
target

== save writes into a FIFO as a shell's > does, refuses one nobody reads, and never replaces it
$ mkfifo f; timeout 20 bladesim save f
! bladesim: cannot write f: a FIFO nobody reads
? 2
$ exec 3<>f; timeout 20 head -n 2 <&3 > got 3<&- & exec 3<&-; timeout 20 bladesim save f; wait; cat got; test -p f && echo still a FIFO
# A blade saved by bladesim save. bladesim reset, then bladesim load
# of this file, gives it back.
still a FIFO

== a save that fails leaves the file as it was and no temporary beside it
$ echo old > big.scn; (ulimit -f 1; bladesim save big.scn)
! bladesim: cannot write big.scn: File too large
? 2
$ cat big.scn; ls
old
big.scn

== save writes into a device as a shell's > does, its write error its own line, and never replaces it
$ mknod null c 1 3 2> /dev/null && mknod full c 1 7 2> /dev/null && : > null || { echo "devices cannot be made or opened here"; exit 80; }
$ bladesim save null && bladesim save full
! bladesim: cannot write full: No space left on device
? 2
$ stat -c '%F %t:%T %n' null full
character special file 1:3 null
character special file 1:7 full

== a file of the blade, or the trace a save is made from, is refused by what it is, whatever name leads to it, and nothing is written
$ getcpslot > /dev/null; cp "$KORVA_SIM_DIR/state" state.before; ls -A "$KORVA_SIM_DIR" > files.before; ln "$KORVA_SIM_DIR/state" hard; ln -s "$KORVA_SIM_DIR/calls" link
$ for f in "$KORVA_SIM_DIR/state" "$KORVA_SIM_DIR/errlog" "$KORVA_SIM_DIR/new" hard link; do bladesim save "$f" 2>&1 | sed "s|$KORVA_SIM_DIR|SIM|"; done
bladesim: cannot write SIM/state: in a directory the platform keeps
bladesim: cannot write SIM/errlog: in a directory the platform keeps
bladesim: cannot write SIM/new: in a directory the platform keeps
bladesim: cannot write hard: a file the platform keeps
bladesim: cannot write link: a file the platform keeps
$ bladesim show >> "$KORVA_SIM_DIR/state" || bladesim save - >> hard
! bladesim: cannot write standard output: a file the platform keeps
! bladesim: cannot write standard output: a file the platform keeps
? 2
$ cmp state.before "$KORVA_SIM_DIR/state" && ls -A "$KORVA_SIM_DIR" | diff files.before - && bladesim get cpslot
5
$ KORVA_TRACE=$PWD/t getcpslot > /dev/null; cp t t.before; ln t t.hard; ln -s t t.link
$ for out in t ./t "$PWD/t" t.hard t.link; do bladesim save --trace t "$out" 2>&1 | sed "s|$PWD|.|"; done; bladesim save --trace - t < t 2>&1; cmp t t.before && test -L t.link && echo unchanged
bladesim: cannot write t: the same file as the trace
bladesim: cannot write ./t: the same file as the trace
bladesim: cannot write ./t: the same file as the trace
bladesim: cannot write t.hard: the same file as the trace
bladesim: cannot write t.link: the same file as the trace
bladesim: cannot write t: the same file as the trace
unchanged

== save --trace and load --trace without their words say what they need, an option word is no file's name, and nothing is written
$ bladesim save --trace
! bladesim: save --trace needs TRACE and FILE
? 2
$ bladesim save --trace tr
! bladesim: save --trace needs TRACE and FILE
? 2
$ bladesim load --trace
! bladesim: load --trace needs FILE
? 2
$ bladesim save --trace tr out extra
! bladesim: too many arguments for save --trace: extra
? 2
$ bladesim save --help
! bladesim: unknown option for save: --help (a file whose name begins with - is named ./-NAME)
? 2
$ bladesim load -h
! bladesim: unknown option for load: -h (a file whose name begins with - is named ./-NAME)
? 2
$ ls -A
$ bladesim save ./-h && bladesim load ./-h && ls -A
-h

== a scenario of up to 1 MiB is read whole; one byte more is refused
$ { head -c 1048566 /dev/zero | tr '\0' '#'; printf '\ncpslot 4\n'; } > big.scn; wc -c < big.scn; bladesim load big.scn; bladesim get cpslot
1048576
4
$ bladesim set cpslot 5; bladesim load - < big.scn; bladesim set cpslot 5; cat big.scn | bladesim load -; bladesim get cpslot
4
$ printf '#' >> big.scn; bladesim load big.scn
! bladesim: cannot read big.scn: larger than 1 MiB
? 2
$ cat big.scn | bladesim load -
! bladesim: cannot read -: larger than 1 MiB
? 2

== a scenario or a trace that is a FIFO nobody writes is refused at once; one with a writer is read
$ mkfifo f; timeout 20 bladesim load f
! bladesim: cannot read f: a FIFO that nobody writes
? 2
$ timeout 20 bladesim load --trace f
! bladesim: cannot read f: a FIFO that nobody writes
? 2
$ timeout 20 bladesim save --trace f out; timeout 20 bladesim run --scenario f -- true
! bladesim: cannot read f: a FIFO that nobody writes
! bladesim: cannot read f: a FIFO that nobody writes
? 2
$ ls -A
f
$ echo 'cpslot 4' | timeout 20 bladesim load /dev/stdin; bladesim get cpslot
4

== a scenario's refusals show control bytes and DEL escaped, and the nearest valid words
$ printf '%s\n' "$(printf 'pll.1\033]0;owned\007 3')" "$(printf 'cpslot 1\033[2J')" "$(printf 'nvram.1 a\177b\\q')" 'pll3 SYNC' 'mmi.DIAG_STATUS 1' 'fail sysModinit_v1 5' 'Cpslot 2' > bad.scn
$ bladesim load bad.scn
! bad.scn:1: unknown key: pll.1\x1b]0;owned\x07
! bad.scn:2: cpslot takes a number from -2147483648 to 2147483647: 1\x1b[2J
! bad.scn:3: nvram.1 takes a record of at most 128 bytes, with the escapes \0 \\ \n \t \" \xHH: a\x7fb\q
! bad.scn:4: unknown key: pll3 (did you mean pll.3?)
! bad.scn:5: unknown key: mmi.DIAG_STATUS (did you mean mmi.DIAG_STATUS_ID?)
! bad.scn:6: unknown operation: sysModinit_v1 (did you mean sysModInit_v1?)
! bad.scn:7: unknown key: Cpslot (did you mean cpslot?)
? 2
$ cp bad.scn "$(printf 'b\033[1mad.scn')"; bladesim load "$(printf 'b\033[1mad.scn')" 2>&1 | head -1; bladesim load "$(printf 'no\033such')"
b\x1b[1mad.scn:1: unknown key: pll.1\x1b]0;owned\x07
! bladesim: cannot read no\x1bsuch: No such file or directory
? 2

== run gives the command a fresh blade of its own and leaves the caller's alone
$ bladesim set cpslot 2; bladesim fail sysCtrlHWTrigger 4
$ bladesim run -- getcpslot
getCPSlot: slot 5
$ getcpslot; bladesim calls | wc -l; bladesim show | grep ^fail
getCPSlot: slot 2
3
fail.sysCtrlHWTrigger 4 -1
$ bladesim run -- sh -c 'hwtrigger -slot 1 -state 1; bladesim calls; bladesim get trigger.1'
sysModInit_v1
sysCtrlHWTrigger 1 1 0 0 1
sysModClose
1
$ bladesim get trigger.1
0
$ KORVA_SIM_DIR=$PWD/none bladesim run -- true; ls
$ echo 'read from stdin' | bladesim run -- cat
read from stdin

== run: KORVA_SLOTNO unset, the installation's bin directory first on PATH
$ KORVA_SLOTNO=3 bladesim run -- sh -c 'echo "[${KORVA_SLOTNO-unset}]"'
[unset]
$ bladesim run -- sh -c 'test -x "${PATH%%:*}/getcpslot" && test -x "${PATH%%:*}/bladesim" && echo first'
first
$ env PATH=/usr/bin:/bin "$(command -v bladesim)" run -- getpllstatus --slot 1
getPLLStatus: slot 1 SYNC state

== run applies a scenario first; a bad one is refused before anything runs
$ printf 'pll.3 NOLOCAL\nfail sysCtrlGetCpSlot 42 1\n' > drift.scn
$ bladesim run --scenario drift.scn -- sh -c 'getpllstatus --slot 3; getcpslot; getcpslot'
getPLLStatus: slot 3 NOLOCAL state
getCPSlot: FAILED to complete
getCPSlot: slot 5
$ bladesim get pll.3
3
$ mkdir tmp; printf 'pll.3 LOST\n' > bad.scn; TMPDIR=$PWD/tmp bladesim run --scenario bad.scn -- touch ran
! bad.scn:1: pll.3 takes NOLOCAL_OR_BACKPLANE, NOLOCAL, NOBACKPLANE, SYNC or a number from 0 to 255: LOST
? 2
$ ls; ls tmp
bad.scn
drift.scn
tmp

== run exits with the command's status: its own, 128+N for a signal, 127 when it cannot run
$ bladesim run -- sh -c 'exit 7'
? 7
$ bladesim run -- sh -c 'kill -TERM $$'
? 143
$ bladesim run -- no-such-command -x
! bladesim: cannot run no-such-command: No such file or directory
? 127
$ echo 'echo hi' > script; bladesim run -- ./script
! bladesim: cannot run ./script: Permission denied
? 127
$ chmod +x script; bladesim run -- ./script
hi

== run removes its blade afterwards, and only what the simulator made there
$ mkdir tmp; TMPDIR=$PWD/tmp bladesim run -- sh -c 'echo "$KORVA_SIM_DIR" > where; getcpslot > /dev/null; ls "$KORVA_SIM_DIR"'
calls
lock
state
$ grep -c "^$PWD/tmp/bladesim-run\.......$" where; test ! -e "$(cat where)" && ls tmp
1
$ echo precious > keep.txt; TMPDIR=$PWD/tmp bladesim run -- sh -c 'ln -sf "$PWD/keep.txt" "$KORVA_SIM_DIR/calls"; ln -sf "$PWD" "$KORVA_SIM_DIR/lock"'; cat keep.txt; ls tmp
precious
$ TMPDIR=$PWD/tmp bladesim run -- sh -c 'mkdir "$KORVA_SIM_DIR/mine"' 2>&1 | sed "s|$PWD|.|; s|run\.[^:]*|run.X|"; ls tmp/*; rm -r tmp/*
bladesim: left ./tmp/bladesim-run.X: it holds files the simulator did not make
mine
$ TMPDIR=$PWD/tmp bladesim run -- sh -c 'touch started; exec sleep 30' & while [ ! -e started ]; do sleep 0.05; done; kill -TERM $!; wait $!; echo $?; ls tmp
143
$ TMPDIR=$PWD/no-such bladesim run -- touch ran 2>&1 | sed "s|$PWD|.|"; ls
bladesim: cannot make a directory in ./no-such: No such file or directory
keep.txt
started
tmp
where
$ env PATH="$(head -c 9000 /dev/zero | tr '\0' x)" "$(command -v bladesim)" run -- touch ran
! bladesim: PATH too long
? 2
$ TMPDIR=relative bladesim run -- sh -c 'case $KORVA_SIM_DIR in /tmp/bladesim-run.*) echo in /tmp;; esac'
in /tmp

== run --keep DIR leaves the blade there; only a new or empty directory or a blade is used
$ bladesim run --keep kept -- hwtrigger -slot 2 -state 1
$ KORVA_SIM_DIR=$PWD/kept bladesim calls
sysModInit_v1
sysCtrlHWTrigger 1 2 0 0 1
sysModClose
$ KORVA_SIM_DIR=$PWD/kept bladesim set cpslot 9; bladesim run --keep kept -- getcpslot; KORVA_SIM_DIR=$PWD/kept bladesim calls | wc -l
getCPSlot: slot 5
3
$ mkdir empty; bladesim run --keep empty -- true; ls empty
lock
state
$ mkdir full; touch full/state full/notes; bladesim run --keep full -- touch ran
! bladesim: cannot keep the blade in full: it holds files that are not a blade's
? 2
$ mkdir linked; ln -s /etc/passwd linked/state; bladesim run --keep linked -- touch ran
! bladesim: cannot keep the blade in linked: it holds files that are not a blade's
? 2
$ touch file; bladesim run --keep file -- touch ran
! bladesim: cannot keep the blade in file: not a directory
? 2
$ bladesim run --keep no/such -- touch ran
! bladesim: cannot keep the blade in no/such: No such file or directory
? 2
$ bladesim reset; bladesim run --keep "$KORVA_SIM_DIR" -- touch ran 2> err; echo $?; sed "s|$KORVA_SIM_DIR|BLADE|" err
2
bladesim: cannot keep the blade in BLADE: it is the blade in use
$ mkdir -p xdg/korva-sim; env -u KORVA_SIM_DIR XDG_STATE_HOME=$PWD/xdg bladesim run --keep xdg/korva-sim -- touch ran
! bladesim: cannot keep the blade in xdg/korva-sim: it is the blade in use
? 2
$ ls ran
! ls: cannot access 'ran': No such file or directory
? 2
$ mkdir -p home/.local/state/korva-sim; env -u KORVA_SIM_DIR XDG_STATE_HOME=xdg HOME=$PWD/home bladesim run --keep home/.local/state/korva-sim -- true
! bladesim: cannot keep the blade in home/.local/state/korva-sim: it is the blade in use
? 2
$ env -u KORVA_SIM_DIR XDG_STATE_HOME=xdg HOME=$PWD/home bladesim run --keep xdg/korva-sim -- true; echo $?
0
$ KORVA_SIM_DIR=xdg/korva-sim bladesim run --keep xdg/korva-sim -- true; echo $?
0

== run owns its blade: a kept directory another run is using is refused, never wiped
$ bladesim run --keep k -- sh -c 'bladesim set cpslot 7; touch started; while [ ! -e done ]; do sleep 0.02; done; getcpslot' & while [ ! -e started ]; do sleep 0.02; done; bladesim run --keep k -- getcpslot; echo "second: $?"; bladesim run --keep "$PWD/k/" -- true 2>&1 | sed "s|$PWD|.|"; echo "third: ${PIPESTATUS[0]}"; touch done; wait $!; echo "first: $?"
second: 2
bladesim: cannot keep the blade in ./k/: it is in use by another run
third: 2
getCPSlot: slot 7
first: 0
! bladesim: cannot keep the blade in k: it is in use by another run
$ bladesim run --keep k -- getcpslot; KORVA_SIM_DIR=$PWD/k bladesim calls | wc -l
getCPSlot: slot 5
3

== what the command of a run leaves running ends with the run, and nothing recreates a blade after it
# (A process that has ended may stay a zombie until whoever it was handed to
# takes its end: only a live one counts.)
$ mkdir tmp; TMPDIR=$PWD/tmp bladesim run -- sh -c '(while :; do getcpslot > /dev/null; sleep 0.02; done) & echo $! > pid; sleep 0.1'; sleep 0.3; ls tmp; grep -qs "^State:.[^Z]" /proc/"$(cat pid)"/status || echo ended
ended
$ TMPDIR=$PWD/tmp bladesim run -- sh -c 'setsid sh -c "echo \$\$ > pid2; while :; do hwtrigger -slot 1 -state 1; sleep 0.02; done" & while [ ! -s pid2 ]; do sleep 0.02; done'; sleep 0.3; ls tmp; grep -qs "^State:.[^Z]" /proc/"$(cat pid2)"/status || echo ended
ended
$ TMPDIR=$PWD/tmp bladesim run -- sh -c 'sh -c "trap \"echo trap ran > trapped; exit 3\" TERM; echo \$\$ > pid3; while :; do sleep 0.02; done" 2> /dev/null & while [ ! -s pid3 ]; do sleep 0.02; done'; cat trapped; ls tmp
trap ran
$ TMPDIR=$PWD/tmp bladesim run -- sh -c 'sh -c "trap \"\" TERM; echo \$\$ > pid4; exec sleep 60" & while [ ! -s pid4 ]; do sleep 0.02; done'; echo $?; ls tmp; grep -qs "^State:.[^Z]" /proc/"$(cat pid4)"/status || echo ended
0
ended
$ bladesim run --keep k2 -- sh -c '(while :; do hwtrigger -slot 2 -state 1; sleep 0.02; done) & sleep 0.1; exit 4'; echo $?; n=$(KORVA_SIM_DIR=$PWD/k2 bladesim calls | wc -l); sleep 0.3; test "$(KORVA_SIM_DIR=$PWD/k2 bladesim calls | wc -l)" = "$n" && echo no more calls
4
no more calls

== run refuses a malformed command line with its usage
$ bladesim run getcpslot
! usage: bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]
? 2
$ bladesim run --
! usage: bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]
? 2
$ bladesim run --keep
! usage: bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]
? 2
$ bladesim run --keep a --keep b -- true
! usage: bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]
? 2
$ bladesim run --frob -- true
! bladesim: unknown option for run: --frob
! usage: bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]
? 2
