# The simulator's state directory under hostile and careless use: planted
# links and FIFOs, a umask that takes every bit, a directory others may
# write, a lock another process holds, a reset with something in its way,
# one verdict on a state for the library and the stand-ins, a long queue,
# spinfab's queued answers taken as the library takes them.
# D is the state directory, as the lines name it.

== a link planted in the state directory is never followed, nor anything made through it
$ getcpslot > /dev/null; rm "$KORVA_SIM_DIR/calls"; ln -s "$PWD/victim" "$KORVA_SIM_DIR/calls"; getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; ls
korvasim: cannot write the call log in D: D/calls is a symbolic link
getCPSlot: slot 5
$ echo secret > victim; bladesim calls 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; rm victim
bladesim: cannot read D/calls: D/calls is a symbolic link
2
$ rm "$KORVA_SIM_DIR/calls" "$KORVA_SIM_DIR/lock"; ln -s "$PWD/made" "$KORVA_SIM_DIR/lock"; hwtrigger -slot 1 -state 1 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; ls
korvasim: cannot lock the state in D: D/lock is a symbolic link
hwtrigger: FAILED to complete
5
$ bladesim set pll.1 0 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; bladesim get trigger.1
bladesim: cannot lock the state in D: D/lock is a symbolic link
2
0
$ echo 'korva-sim-state 1 bytes 0 check 0' > elsewhere; mv "$KORVA_SIM_DIR/state" kept; ln -s "$PWD/kept" "$KORVA_SIM_DIR/state"; getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"
korvasim: cannot read the state D/state: D/state is a symbolic link
getCPSlot: sysModInit() failed.
$ ln -s "$PWD/victim" "$KORVA_SIM_DIR/errlog"; "$SIMLIBEXEC/forceerror" -severity 2 -message x 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; ls
korvasim: cannot read the state D/state: D/state is a symbolic link
5
elsewhere
kept
$ bladesim reset && getcpslot && "$SIMLIBEXEC/forceerror" -message y && bladesim errlog; ls -A "$KORVA_SIM_DIR"
getCPSlot: slot 5
-message y
calls
errlog
lock
state

== the state directory is named with its control bytes escaped, as bladesim shows what it is given
$ export KORVA_SIM_DIR="$PWD/$(printf 'e\033[2Jsc')"; getcpslot > /dev/null; rm "$KORVA_SIM_DIR/calls"; ln -s "$PWD/victim" "$KORVA_SIM_DIR/calls"; getcpslot 2>&1 | sed "s|$PWD|.|g"; bladesim calls 2>&1 | sed "s|$PWD|.|g"
korvasim: cannot write the call log in ./e\x1b[2Jsc: ./e\x1b[2Jsc/calls is a symbolic link
getCPSlot: slot 5
bladesim: cannot read ./e\x1b[2Jsc/calls: ./e\x1b[2Jsc/calls is a symbolic link

== a FIFO in the state directory is refused, never waited on
$ getcpslot > /dev/null; rm "$KORVA_SIM_DIR/calls"; mkfifo "$KORVA_SIM_DIR/calls"; timeout 20 getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"
korvasim: cannot write the call log in D: D/calls is a FIFO
getCPSlot: slot 5
$ rm "$KORVA_SIM_DIR/state"; mkfifo "$KORVA_SIM_DIR/state"; timeout 20 getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; timeout 20 "$SIMBIN/spinfab" x 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"
korvasim: cannot read the state D/state: D/state is a FIFO
getCPSlot: sysModInit() failed.
korvasim: cannot read the state D/state: D/state is a FIFO
5
$ timeout 20 bladesim show 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; bladesim reset; bladesim get cpslot
bladesim: cannot read the state D/state: D/state is a FIFO
5

== the directory the simulator makes is 0700 and its files 0600, whatever the umask
$ (umask 777; KORVA_SIM_DIR=$PWD/new/sim hwtrigger -slot 1 -state 1); stat -c '%a %n' new new/sim new/sim/*; KORVA_SIM_DIR=$PWD/new/sim bladesim get trigger.1
700 new
700 new/sim
600 new/sim/calls
600 new/sim/lock
600 new/sim/state
1
$ (umask 0; bladesim set pll.1 0; bladesim reset); stat -c '%a' "$KORVA_SIM_DIR"/*
600
600

== an existing state directory that others may write is refused
$ mkdir open; chmod 0777 open; KORVA_SIM_DIR=$PWD/open getcpslot 2>&1 | sed "s|$PWD|.|g"; ls -A open
korvasim: the state directory ./open is writable by group or others (chmod go-w ./open)
getCPSlot: sysModInit() failed.
$ chmod 0720 open; KORVA_SIM_DIR=$PWD/open bladesim reset 2>&1 | sed "s|$PWD|.|g"; chmod 0700 open; KORVA_SIM_DIR=$PWD/open getcpslot
bladesim: the state directory ./open is writable by group or others (chmod go-w ./open)
getCPSlot: slot 5

== a lock another process holds is waited on for a bounded time (KORVA_SIM_LOCK_WAIT seconds)
$ getcpslot > /dev/null; flock "$KORVA_SIM_DIR/lock" sh -c 'echo $$ > held.new; mv held.new held; exec sleep 30' & while [ ! -e held ]; do sleep 0.05; done; KORVA_SIM_LOCK_WAIT=1 hwtrigger -slot 1 -state 1 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; KORVA_SIM_LOCK_WAIT=0 bladesim set pll.1 0 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; kill "$(cat held)"; wait
korvasim: cannot lock the state in D: held by another process for 1 s
hwtrigger: FAILED to complete
5
bladesim: cannot lock the state in D: held by another process for 0 s
$ getcpslot; bladesim get trigger.1
getCPSlot: slot 5
0
$ flock "$KORVA_SIM_DIR/lock" sh -c ': > held2; exec sleep 1' & while [ ! -e held2 ]; do sleep 0.05; done; KORVA_SIM_LOCK_WAIT=20 hwtrigger -slot 1 -state 1; bladesim get trigger.1
1

== bladesim reset clears what is in its way, or names it and what to do
$ getcpslot > /dev/null; rm "$KORVA_SIM_DIR/state"; mkdir "$KORVA_SIM_DIR/state" "$KORVA_SIM_DIR/state.new"; bladesim reset && getcpslot && hwtrigger -slot 2 -state 1 && bladesim get trigger.2; ls -A "$KORVA_SIM_DIR"
getCPSlot: slot 5
1
calls
lock
state
$ rm "$KORVA_SIM_DIR/lock"; mkfifo "$KORVA_SIM_DIR/lock"; ln -sf "$PWD/x" "$KORVA_SIM_DIR/state"; bladesim reset && getcpslot; ls
getCPSlot: slot 5
$ mkdir -p "$KORVA_SIM_DIR/state.new/x"; bladesim reset 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"
bladesim: cannot reset the blade in D: D/state.new is a directory, not empty: remove it, then bladesim reset
2
$ rm -r "$KORVA_SIM_DIR/state.new"; rm "$KORVA_SIM_DIR/state"; mkdir -p "$KORVA_SIM_DIR/state/x"; bladesim reset 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"
bladesim: cannot reset the blade in D: D/state is a directory, not empty: remove it, then bladesim reset
2
$ rm -r "$KORVA_SIM_DIR/state"; bladesim reset && getcpslot
getCPSlot: slot 5

== the stand-ins judge the state as the library does: a same-length edit is refused by both
$ getcpslot > /dev/null; sed -i 's/^spinfab\.exit 0$/spinfab.exit 9/' "$KORVA_SIM_DIR/state"; "$SIMBIN/spinfab" x 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"
korvasim: D/state:1: its header's check does not match its lines (damaged state; bladesim reset starts a fresh blade)
5
$ "$SIMLIBEXEC/forceerror" -severity 2 -message x 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; bladesim errlog
korvasim: D/state:1: its header's check does not match its lines (damaged state; bladesim reset starts a fresh blade)
5
$ getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"
korvasim: D/state:1: its header's check does not match its lines (damaged state; bladesim reset starts a fresh blade)
getCPSlot: sysModInit() failed.
$ bladesim reset; sed -i 's/^pll\.3 3$/pll.3 1/' "$KORVA_SIM_DIR/state"; "$SIMBIN/spinfab" x 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"
korvasim: D/state:1: its header's check does not match its lines (damaged state; bladesim reset starts a fresh blade)
5
$ bladesim reset; bladesim set spinfab.exit 7; "$SIMBIN/spinfab" x; echo $?; bladesim calls
spinfab: x
7
spinfab x

== an osc.counts queue of any length is used one count a test-method run
$ bladesim set osc.counts "$(yes 39475802 | head -1001 | tr '\n' ' ')"; diagosc | tail -1; bladesim get osc.counts | wc -w; bladesim calls | grep -c ^oscillatortest
PASSED
991
10
$ bladesim set osc.counts '1 2'; diagosc -passcnt 1 > /dev/null; bladesim show | grep -x osc.counts
osc.counts

== a state file of 64 KiB or more is damaged, for a read and for a change
$ getcpslot > /dev/null; { head -1 "$KORVA_SIM_DIR/state"; head -c 70000 /dev/zero | tr '\0' x; } > big; cp big "$KORVA_SIM_DIR/state"; getcpslot 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; "$SIMBIN/spinfab" x 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; bladesim set pll.1 0 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"
korvasim: D/state: larger than any state (64 KiB or more) (damaged state; bladesim reset starts a fresh blade)
getCPSlot: sysModInit() failed.
korvasim: D/state: larger than any state (64 KiB or more) (damaged state; bladesim reset starts a fresh blade)
bladesim: D/state: larger than any state (64 KiB or more) (damaged state; bladesim reset starts a fresh blade)
$ bladesim reset; getcpslot > /dev/null; flock "$KORVA_SIM_DIR/lock" sh -c ': > held; until grep -q sysCtrlHWTrigger "$KORVA_SIM_DIR/calls"; do sleep 0.05; done; mv big "$KORVA_SIM_DIR/state"' & while [ ! -e held ]; do sleep 0.05; done; hwtrigger -slot 1 -state 1 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; wait
korvasim: D/state: larger than any state (64 KiB or more) (damaged state; bladesim reset starts a fresh blade)
hwtrigger: FAILED to complete

== bladesim test gives each case a state directory no one else may write, whatever the umask
$ printf '== a case\n$ getcpslot\ngetCPSlot: slot 5\n$ stat -c %%a "$KORVA_SIM_DIR"\n700\n' > a.t; (umask 002; bladesim test a.t)
bladesim test: 1 passed, 0 failed

== spinfab's stand-in takes its queued answer with the library's reader: under the bounded lock, never through a link
$ printf '%s\n' 'answer spinfab 0 spinfab.exit=4' > q.scn; bladesim load q.scn; flock "$KORVA_SIM_DIR/lock" sh -c 'echo $$ > held.new; mv held.new held; exec sleep 30' & while [ ! -e held ]; do sleep 0.05; done; KORVA_SIM_LOCK_WAIT=0 "$SIMBIN/spinfab" -n 1 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; kill "$(cat held)"; wait; bladesim calls; bladesim get spinfab.exit
korvasim: cannot lock the state in D: held by another process for 0 s
5
0
$ "$SIMBIN/spinfab" -n 1; echo $?; "$SIMBIN/spinfab" -n 2; echo $?; bladesim calls
spinfab: -n 1
4
! korvasim: no answer left for spinfab("-n 2") in its queue: the simulated blade answers
spinfab: -n 2
4
spinfab -n 1
spinfab -n 2
$ cp "$KORVA_SIM_DIR/state" real; rm "$KORVA_SIM_DIR/state"; ln -s "$PWD/real" "$KORVA_SIM_DIR/state"; "$SIMBIN/spinfab" -n 3 2>&1 | sed "s|$KORVA_SIM_DIR|D|g"; echo "${PIPESTATUS[0]}"; cmp real "$KORVA_SIM_DIR/state" && bladesim calls
korvasim: cannot read the state D/state: D/state is a symbolic link
5
spinfab -n 1
spinfab -n 2
