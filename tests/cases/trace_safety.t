# KORVA_TRACE never changes what a command does: a trace that cannot be
# opened or written, or that may not be written, costs the one "cannot write"
# line on standard error, and the command prints, calls the platform and
# ends as it would without it.
timeout 60

== a FIFO without a reader is refused at once
$ mkfifo f
$ KORVA_TRACE=$PWD/f getcpslot
getCPSlot: slot 5
! getcpslot: KORVA_TRACE: cannot write */f: No such device or address (glob)

== a FIFO whose reader has gone costs the lines after it, never the command
$ mkfifo f
$ printf '#!/bin/sh\nwhile kill -0 "$READER" 2>/dev/null; do sleep 0.01; done\n' > spinfab; chmod +x spinfab
$ exec 3<>f; head -n 1 <&3 > first 3<&- & export READER=$!; exec 3<&-
$ PATH=$PWD:$PATH KORVA_TRACE=$PWD/f as_cmd spinfab -nmegs 10
@Spinfab Args Parsed ---> spinfab -nmegs 10\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 0
! spinfab: KORVA_TRACE: cannot write */f: Broken pipe (glob)
$ trace_lines first
trace 1 TIME spinfab -nmegs 10

== a trace past the file-size limit is not written, and the command is not ended for it
$ head -c 2048 /dev/zero > big
$ (ulimit -f 1; KORVA_TRACE=$PWD/big getpllstatus --slot 3)
getPLLStatus: slot 3 SYNC state
! getpllstatus: KORVA_TRACE: cannot write */big: File too large (glob)
$ wc -c < big
2048

== a trace in the simulated blade's state directory, by any name or link, is refused and nothing there is touched
$ getcpslot > /dev/null; ln -s "$KORVA_SIM_DIR" dir; ln -s "$KORVA_SIM_DIR/state" link; ln "$KORVA_SIM_DIR/calls" hard; ln -s "$KORVA_SIM_DIR/new" dangling
$ cp "$KORVA_SIM_DIR/state" state.before; ls -A "$KORVA_SIM_DIR" > files.before
$ for t in state calls lock errlog new "" dir/state dir/new link hard dangling; do case $t in dir*|link|hard|dangling) ;; *) t=$KORVA_SIM_DIR/$t ;; esac; KORVA_TRACE=$t getcpslot 2>&1 >/dev/null | sed "s|$KORVA_SIM_DIR|SIM|"; done
getcpslot: KORVA_TRACE: cannot write SIM/state: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write SIM/calls: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write SIM/lock: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write SIM/errlog: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write SIM/new: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write SIM/: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write dir/state: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write dir/new: in a directory the platform keeps
getcpslot: KORVA_TRACE: cannot write link: a file the platform keeps
getcpslot: KORVA_TRACE: cannot write hard: a file the platform keeps
getcpslot: KORVA_TRACE: cannot write dangling: No such file or directory
$ cmp state.before "$KORVA_SIM_DIR/state" && ls -A "$KORVA_SIM_DIR" | diff files.before -
$ bladesim calls | sort | uniq -c; bladesim errlog
     12 sysCtrlGetCpSlot 2
     12 sysModClose
     12 sysModInit_v1

== a trace refused as a file the platform keeps, with standard error appended to that file, writes nothing there
$ getcpslot > /dev/null; cp "$KORVA_SIM_DIR/state" state.before
$ KORVA_TRACE=/dev/stderr getcpslot 2>> "$KORVA_SIM_DIR/state"; cmp state.before "$KORVA_SIM_DIR/state"; bladesim get cpslot
getCPSlot: slot 5
5
$ KORVA_TRACE=/dev/stderr getcpslot 2>> "$KORVA_SIM_DIR/calls"; KORVA_TRACE=no/such/trace getcpslot 2>> "$KORVA_SIM_DIR/errlog"; bladesim calls | grep -c KORVA_TRACE; bladesim errlog
getCPSlot: slot 5
getCPSlot: slot 5
0

== a trace that is standard output's file is refused; standard error's is written through it, every line whole
$ KORVA_TRACE=/dev/stdout getcpslot > out
! getcpslot: KORVA_TRACE: cannot write /dev/stdout: the same file as standard output
$ KORVA_TRACE=/dev/stdout getcpslot | cat
getCPSlot: slot 5
! getcpslot: KORVA_TRACE: cannot write /dev/stdout: the same file as standard output
$ cat out
getCPSlot: slot 5
$ bladesim fail dev.open 13 1
$ KORVA_TRACE=/dev/stderr diagosc 2> err
FAILED
? 1
$ trace_lines err
trace 1 TIME diagosc
dev.open -> -1 errno 13
diagOsc: open /dev/platform failed: Permission denied
exit 1

== the line shows the control bytes of the trace's path and the command's name escaped
$ KORVA_TRACE=$'no/such\n\e[31m\x7f/t' as_cmd $'getcpslot\t'
getCPSlot: slot 5
! getcpslot\x09: KORVA_TRACE: cannot write no/such\n\x1b[31m\x7f/t: No such file or directory
