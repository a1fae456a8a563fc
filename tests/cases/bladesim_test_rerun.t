# bladesim test: the cases that failed last time run again, Bazel's test
# environment stands for options, and a failed case is kept whatever its
# directory holds.

== --last-failed runs the cases that failed last time (found by name when lines moved), all of them when none did
$ unset BLADESIM_TEST_CACHE_DIR; printf '== one\n$ true\n\n== two\n$ test -e "$TESTDIR/two.fixed"\n\n== three\n$ test -e "$TESTDIR/three.fixed"\n' > lf.t
$ bladesim test --last-failed lf.t | tail -n 1
! bladesim test: --last-failed: none of these cases failed last time; running all 3
bladesim test: 1 passed, 2 failed
$ ls -A .bladesim-test-cache; sed "s|\"$(pwd -P)/|\"DIR/|" .bladesim-test-cache/lastfailed
.gitignore
CACHEDIR.TAG
lastfailed
{"version": 1, "failed": {
 "DIR/lf.t": [{"name": "two", "line": 4}, {"name": "three", "line": 7}]
}}
$ bladesim test --last-failed lf.t
! bladesim test: --last-failed: running the 2 cases of 3 that failed last time
lf.t:5: two: exit status 1, not 0
    $ test -e "$TESTDIR/two.fixed"
lf.t:8: three: exit status 1, not 0
    $ test -e "$TESTDIR/three.fixed"
bladesim test: 0 passed, 2 failed
? 1
$ touch two.fixed; bladesim test --last-failed lf.t | tail -n 1; bladesim test --last-failed lf.t | tail -n 1
! bladesim test: --last-failed: running the 2 cases of 3 that failed last time
! bladesim test: --last-failed: running the 1 case of 3 that failed last time
bladesim test: 1 passed, 1 failed
bladesim test: 0 passed, 1 failed
$ printf '== zero\n$ true\n\n' | cat - lf.t > new.t && mv new.t lf.t; bladesim test --last-failed lf.t
! bladesim test: --last-failed: running the 1 case of 4 that failed last time
lf.t:11: three: exit status 1, not 0
    $ test -e "$TESTDIR/three.fixed"
bladesim test: 0 passed, 1 failed
? 1
$ touch three.fixed; bladesim test --last-failed lf.t; bladesim test --last-failed lf.t
! bladesim test: --last-failed: running the 1 case of 4 that failed last time
! bladesim test: --last-failed: none of these cases failed last time; running all 4
bladesim test: 1 passed, 0 failed
bladesim test: 4 passed, 0 failed
$ cat .bladesim-test-cache/lastfailed
{"version": 1, "failed": {}}

== the record holds each file's failures, from runs at once too; --filter and FILE:LINE choose before it
$ export BLADESIM_TEST_CACHE_DIR=$PWD/cache; for f in a b c; do printf '== %s passes\n$ true\n\n== %s fails\n$ false\n' $f $f > $f.t; done
$ bladesim test a.t > /dev/null & bladesim test b.t > /dev/null; wait; ls -A cache
.gitignore
CACHEDIR.TAG
lastfailed
$ bladesim test --last-failed a.t b.t c.t | tail -n 1; bladesim test --last-failed c.t | tail -n 1
! bladesim test: --last-failed: running the 2 cases of 6 that failed last time
! bladesim test: --last-failed: none of these cases failed last time; running all 2
bladesim test: 0 passed, 2 failed
bladesim test: 1 passed, 1 failed
$ bladesim test --last-failed --filter passes a.t | tail -n 1; bladesim test --last-failed b.t:5 | tail -n 1
! bladesim test: --last-failed: none of these cases failed last time; running all 1
! bladesim test: --last-failed: running the 1 case of 1 that failed last time
bladesim test: 1 passed, 0 failed
bladesim test: 0 passed, 1 failed

== a record that cannot be written or read never changes the run's status; a run with nothing to record writes none
$ printf '== fails\n$ false\n' > f.t; BLADESIM_TEST_CACHE_DIR=f.t bladesim test f.t | tail -n 1
! bladesim test: cannot record the failures in f.t/lastfailed: Not a directory
bladesim test: 0 passed, 1 failed
$ mkdir cache; echo junk > cache/lastfailed; BLADESIM_TEST_CACHE_DIR=cache bladesim test --last-failed f.t | tail -n 1; BLADESIM_TEST_CACHE_DIR=cache bladesim test --last-failed f.t | tail -n 1
! bladesim test: cannot read cache/lastfailed: not a record of failures (* (glob)
! bladesim test: --last-failed: none of these cases failed last time; running all 1
! bladesim test: --last-failed: running the 1 case of 1 that failed last time
bladesim test: 0 passed, 1 failed
bladesim test: 0 passed, 1 failed
$ printf '== passes\n$ true\n' > p.t; mkdir empty; BLADESIM_TEST_CACHE_DIR=empty/cache bladesim test p.t; ls empty
bladesim test: 1 passed, 0 failed

== Bazel's test environment: TEST_TMPDIR, TESTBRIDGE_TEST_ONLY, TEST_UNDECLARED_OUTPUTS_DIR (unless --keep-failed), TEST_PREMATURE_EXIT_FILE (left by a signal)
$ cat > bz.t <<'END'
> == where it runs
> $ case "$PWD" in "$TT"/bladesim-test-*/work) echo in TEST_TMPDIR;; esac; test -e "$PE" && echo the exit file is made
> in TEST_TMPDIR
> the exit file is made
> $ env | grep -e ^TEST_PREMATURE -e ^TEST_UNDECLARED -e ^TESTBRIDGE_ -e ^XML_OUTPUT -e ^BLADESIM_TEST_CACHE || echo none of the variables of the run
> none of the variables of the run
>
> == fails
> $ echo kept > f; false
> END
$ unset BLADESIM_TEST_CACHE_DIR; mkdir tmp out; export TT=$PWD/tmp PE=$PWD/pe
$ TEST_TMPDIR=$TT TEST_PREMATURE_EXIT_FILE=$PE TEST_UNDECLARED_OUTPUTS_DIR=$PWD/out bladesim test bz.t | sed "s|$PWD/||"; ls -A tmp out; cat out/bz.t-8/work/f; test -e pe || echo the exit file is removed
bz.t:9: fails: exit status 1, not 0
    $ echo kept > f; false
  kept in out/bz.t-8: the blade in sim/ (state, calls, errlog), the work directory in work/
bladesim test: 1 passed, 1 failed
out:
bz.t-8

tmp:
.bladesim-test-cache
kept
the exit file is removed
$ TESTBRIDGE_TEST_ONLY='WHERE' bladesim test --list bz.t; TESTBRIDGE_TEST_ONLY=where bladesim test --list --filter fails bz.t
bz.t:1: where it runs
bz.t:8: fails
$ TESTBRIDGE_TEST_ONLY=nothing bladesim test bz.t
! bladesim test: no case matches nothing (TESTBRIDGE_TEST_ONLY)
? 2
$ TESTBRIDGE_TEST_ONLY='(' bladesim test bz.t
! bladesim test: TESTBRIDGE_TEST_ONLY is not a regular expression (*): ( (glob)
? 2
$ TESTBRIDGE_TEST_ONLY='a{99999999999}' bladesim test bz.t
! bladesim test: TESTBRIDGE_TEST_ONLY is not a regular expression (the repetition number is too large): a{99999999999}
? 2
$ mkdir kept; TEST_UNDECLARED_OUTPUTS_DIR=$PWD/out bladesim test --keep-failed kept bz.t:9 | grep -c '^  kept in'; ls kept out
1
kept:
bz.t-8

out:
bz.t-8
$ printf '== ended\n$ kill -TERM $PPID; sleep 5\n' > sig.t; TEST_PREMATURE_EXIT_FILE=$PE bladesim test -j 1 sig.t; echo "[$?]"; ls pe
[143]
pe
$ TEST_PREMATURE_EXIT_FILE=nosuch/pe bladesim test bz.t; echo "[$?]"; TEST_TMPDIR=nosuch bladesim test bz.t; echo "[$?]"
! bladesim test: cannot make TEST_PREMATURE_EXIT_FILE nosuch/pe: No such file or directory
! bladesim test: cannot make a directory in TEST_TMPDIR nosuch: No such file or directory
[2]
[2]

== --keep-failed keeps what it can of a case with a FIFO or a socket, moved, or copied from another file system (/dev/shm)
$ cat > k.t <<'END'
> == a FIFO and a socket
> $ mkfifo fifo; /usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")'; ln -s fifo link; echo data > file; false
> END
$ bladesim test --keep-failed kept k.t | sed "s|$PWD/||"
k.t:2: a FIFO and a socket: exit status 1, not 0
    $ mkfifo fifo; /usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")'; ln -s fifo link; echo data > file; false
  kept in kept/k.t-1: the blade in sim/ (state, calls, errlog), the work directory in work/
  not kept: work/fifo (a FIFO), work/sock (a socket)
bladesim test: 0 passed, 1 failed
$ TMPDIR=/dev/shm bladesim test --keep-failed kept k.t | grep kept | sed "s|$PWD/||"; ls -A kept/k.t-1/work kept/k.t-1.2/work; cat kept/k.t-1.2/work/file
  kept in kept/k.t-1.2: the blade in sim/ (state, calls, errlog), the work directory in work/
  not kept: work/fifo (a FIFO), work/sock (a socket)
kept/k.t-1.2/work:
file
link

kept/k.t-1/work:
file
link
data
