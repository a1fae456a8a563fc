# spinfab: runs the platform's spinfab test through the shell and relays its
# exit code. The stand-in in $SIMBIN prints its arguments and logs the run.
# Standard output is a pipe here, so the wrapper's own lines come out after
# the stand-in's.

== no arguments: nothing printed, nothing run
$ bladesim reset
$ PATH=$SIMBIN:$PATH as_cmd spinfab
? 255
$ bladesim calls

== runs the command line through the search path and relays exit code 0
$ bladesim reset
$ PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 100
spinfab: -nmegs 100
@Spinfab Args Parsed ---> spinfab -nmegs 100\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 0
$ bladesim calls
spinfab -nmegs 100

== any exit code is relayed with the success line
$ bladesim set spinfab.exit 3
$ PATH=$SIMBIN:$PATH as_cmd spinfab -ports 2 -framesize 64
spinfab: -ports 2 -framesize 64
@Spinfab Args Parsed ---> spinfab -ports 2 -framesize 64\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 3
? 3
$ bladesim set spinfab.exit 255
$ PATH=$SIMBIN:$PATH as_cmd spinfab foo
@spinfab:\x20
@Spinfab Args Parsed ---> spinfab\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 255
? 255

== the command line holds only option names and numbers the wrapper formats
$ p() { PATH=$SIMBIN:$PATH as_cmd spinfab "$@" | grep Parsed; }; p -nmegs abc; p -nmegsX 5; p -NMEGS 5; p -framesize ' +12;rm' -ports '$(id)'
@Spinfab Args Parsed ---> spinfab -nmegs 0\x20
@Spinfab Args Parsed ---> spinfab -nmegs 5\x20
@Spinfab Args Parsed ---> spinfab\x20
@Spinfab Args Parsed ---> spinfab -framesize 12 -ports 0\x20
$ PATH=$SIMBIN:$PATH as_cmd spinfab -framesize 99999999999 -nmegs -99999999999 | grep Parsed
@Spinfab Args Parsed ---> spinfab -framesize 2147483647 -nmegs -2147483648\x20

== a value is examined by the options after it in the same pass
$ p() { PATH=$SIMBIN:$PATH as_cmd spinfab "$@" | grep Parsed; }; p -nmegs -ports 4; p -ports -nmegs 4; p -framesize 64 -nmegs 10 -ports 2 -nmegs 1
@Spinfab Args Parsed ---> spinfab -nmegs 0 -ports 4\x20
@Spinfab Args Parsed ---> spinfab -ports 0\x20
@Spinfab Args Parsed ---> spinfab -framesize 64 -nmegs 10 -ports 2 -nmegs 1\x20

== an option without its value ends the run, nothing is run
$ bladesim reset
$ PATH=$SIMBIN:$PATH as_cmd spinfab -ports
No parameter value after argument -ports
? 255
$ PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 5 -framesize
No parameter value after argument -framesize
? 255
$ PATH=$SIMBIN:$PATH as_cmd spinfab -framesize 5 -nmegs
No parameter value after argument -nmegs
? 255
$ bladesim calls

== 99 characters run; a command line that would pass them is refused, nothing is run
$ bladesim reset
$ PATH=$SIMBIN:$PATH as_cmd spinfab $(printf -- '-nmegs 1 %.0s' 1 2 3 4 5 6 7 8 9) -nmegs 10
spinfab: -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 10
@Spinfab Args Parsed ---> spinfab -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 10\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 0
$ PATH=$SIMBIN:$PATH as_cmd spinfab $(printf -- '-nmegs 1 %.0s' 1 2 3 4 5 6 7 8 9) -nmegs 100 -ports
Spinfab command line too long at argument -nmegs
? 255
$ PATH=$SIMBIN:$PATH as_cmd spinfab $(printf -- '-framesize -2147483648 %.0s' 1 2 3 4)
Spinfab command line too long at argument -framesize
? 255
$ bladesim calls
spinfab -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 1 -nmegs 10

== a command ended by a signal gives -1 without the success line
$ mkdir sig && printf '%s\n' '#!/bin/sh' 'case $(cat /proc/$PPID/comm) in sh|dash|bash) kill -KILL $PPID;; *) kill -KILL $$;; esac' > sig/spinfab && chmod +x sig/spinfab
$ PATH=$PWD/sig:$PATH as_cmd spinfab -nmegs 1
@Spinfab Args Parsed ---> spinfab -nmegs 1\x20
cmdSpinFabTest - Return value from spinfab - -1
? 255

== spinfab not on the search path: the shell's 127 is relayed
$ PATH=/usr/bin:/bin as_cmd spinfab -nmegs 5
@Spinfab Args Parsed ---> spinfab -nmegs 5\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 127
? 127
!*

== started with SIGCHLD ignored, the exit code still comes back
$ bladesim set spinfab.exit 4
$ trap "" CHLD; PATH=$SIMBIN:$PATH as_cmd spinfab -nmegs 7
spinfab: -nmegs 7
@Spinfab Args Parsed ---> spinfab -nmegs 7\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 4
? 4

== the wrapper first on the search path reaches the simulated platform's spinfab
# On a blade the wrapper would find itself and refuse (the target stage
# checks that); the simulator puts its stand-in first on the wrapper's PATH.
$ bladesim reset
$ spinfab -nmegs 4 -ports 2
spinfab: -nmegs 4 -ports 2
@Spinfab Args Parsed ---> spinfab -nmegs 4 -ports 2\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 0
$ bladesim set spinfab.exit 2
$ mkdir self && ln -s "$(command -v spinfab)" self/spinfab
$ PATH=self:$PATH spinfab -ports 1
spinfab: -ports 1
@Spinfab Args Parsed ---> spinfab -ports 1\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 2
? 2
$ cd self && PATH=:/usr/bin:/bin ./spinfab -framesize 9
spinfab: -framesize 9
@Spinfab Args Parsed ---> spinfab -framesize 9\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 2
? 2
$ bladesim calls
spinfab -nmegs 4 -ports 2
spinfab -ports 1
spinfab -framesize 9
$ bladesim run -- spinfab -nmegs 1
spinfab: -nmegs 1
@Spinfab Args Parsed ---> spinfab -nmegs 1\x20
Spinfab command exited successfuly...
cmdSpinFabTest - Return value from spinfab - 0
