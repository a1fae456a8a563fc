# bladesim test and the files it is given by name: reports, status files
# and its record of failures written as a shell writes them (a device or a
# FIFO written into, never replaced), none waited on or read without bound,
# and reports that say how a run cut short ended. Each case's timeout makes
# a hang a failure.
timeout 60

== a device named as a report or a status file is written into, never replaced or removed
$ [ "$(id -u)" = 0 ] || { echo "making devices needs root"; exit 80; }
$ mknod full c 1 7 && mknod null c 1 3 && { echo x > full; } 2>&1 | grep -q 'No space' || { echo "no devices in this directory"; exit 80; }
$ printf '== a\n$ true\n' > a.t; bladesim test --junit full a.t; echo "[$?]"
bladesim test: 1 passed, 0 failed
[2]
! bladesim test: cannot write full: No space left on device
$ TEST_PREMATURE_EXIT_FILE=$PWD/null TEST_SHARD_STATUS_FILE=$PWD/null TEST_TOTAL_SHARDS=1 TEST_SHARD_INDEX=0 XML_OUTPUT_FILE=null bladesim test a.t
bladesim test: 1 passed, 0 failed
$ BLADESIM_TEST_CACHE_DIR=$PWD/cache; mkdir cache; mknod cache/lastfailed c 1 3; export BLADESIM_TEST_CACHE_DIR; printf '== a\n$ false\n' > f.t; bladesim test --last-failed f.t > /dev/null; echo "[$?]"
[1]
! bladesim test: cannot read */cache/lastfailed: not a regular file (glob)
! bladesim test: --last-failed: none of these cases failed last time; running all 1
$ ls -l full null cache/lastfailed | cut -c1
c
c
c

== a FIFO that nobody reads, as a report or a status file, ends the run before any case
$ mkfifo fifo; printf '== a\n$ touch "$TESTDIR/ran"\n' > a.t
$ bladesim test --junit fifo a.t; echo "[$?]"
[2]
! bladesim test: cannot write fifo: a FIFO that nobody reads
$ XML_OUTPUT_FILE=fifo bladesim test a.t; echo "[$?]"
[2]
! bladesim test: cannot write fifo: a FIFO that nobody reads
$ TEST_PREMATURE_EXIT_FILE=fifo bladesim test a.t; echo "[$?]"
[2]
! bladesim test: cannot make TEST_PREMATURE_EXIT_FILE fifo: a FIFO that nobody reads
$ TEST_SHARD_STATUS_FILE=fifo TEST_TOTAL_SHARDS=1 TEST_SHARD_INDEX=0 bladesim test a.t; echo "[$?]"
[2]
! bladesim test: TEST_SHARD_STATUS_FILE fifo: cannot write: a FIFO that nobody reads
$ ls
a.t
fifo

== a FIFO that is read gets the one report, at the end; a link to a report stays a link; a report over a case file is refused
$ mkfifo fifo; printf '== a\n$ true\n' > a.t; exec 3<>fifo; cat <&3 > got & exec 3<&-
$ bladesim test --junit fifo a.t; n=0; until grep -q '</testsuites>' got || [ $n -ge 300 ]; do sleep 0.1; n=$((n + 1)); done; kill $!; grep -c '<testcase' got
bladesim test: 1 passed, 0 failed
1
$ echo old > real; ln -s real link; bladesim test --junit link a.t; test -L link && grep -c '<testcase' real
bladesim test: 1 passed, 0 failed
1
$ cp a.t b.t; bladesim test --junit b.t b.t:2; echo "[$?]"; bladesim test --junit b.t --frob b.t 2>&1 | tail -n 1; cmp a.t b.t
[2]
bladesim test: cannot write b.t: it is a case file of the run
! bladesim test: cannot write b.t: it is a case file of the run

== a case file or a prelude that is a FIFO nobody writes is refused at once; a case file from a pipe is read
$ mkfifo fifo; printf '== a\n$ true\n' > a.t
$ bladesim test fifo; echo "[$?]"
[2]
! fifo: cannot read: a FIFO that nobody writes
$ bladesim test --prelude fifo a.t 2>&1 | tail -n 1
bladesim test: error: cannot read the prelude fifo: not a regular file or a device
$ cat a.t | bladesim test /dev/stdin
bladesim test: 1 passed, 0 failed

== a case file without end is refused at its bound
$ yes '# a comment' | bladesim test; echo "[$?]"
[2]
! standard input: cannot read: longer than 64 MiB

== a record of failures that is hostile costs a line, and the run keeps its status
$ export BLADESIM_TEST_CACHE_DIR=$PWD/cache; mkdir cache; printf '== fails\n$ false\n\n== passes\n$ true\n' > f.t; printf '== passes\n$ true\n' > p.t
$ mkfifo cache/lastfailed; bladesim test --last-failed f.t > /dev/null; echo "[$?]"
[1]
! bladesim test: cannot read */cache/lastfailed: not a regular file (glob)
! bladesim test: --last-failed: none of these cases failed last time; running all 2
! bladesim test: cannot record the failures in */cache/lastfailed: a FIFO that nobody reads (glob)
$ rm cache/lastfailed; ln -s /dev/zero cache/lastfailed; bladesim test --last-failed p.t
bladesim test: 1 passed, 0 failed
! bladesim test: cannot read */cache/lastfailed: not a regular file (glob)
! bladesim test: --last-failed: none of these cases failed last time; running all 1
$ rm cache/lastfailed; head -c 2000000 /dev/zero | tr '\0' ' ' > cache/lastfailed; bladesim test --last-failed p.t
bladesim test: 1 passed, 0 failed
! bladesim test: cannot read */cache/lastfailed: longer than 1048576 bytes (glob)
! bladesim test: --last-failed: none of these cases failed last time; running all 1
$ python3 -c 'print("[" * 100000)' > cache/lastfailed; bladesim test --last-failed p.t
bladesim test: 1 passed, 0 failed
! bladesim test: cannot read */cache/lastfailed: not a record of failures (nested deeper than 4) (glob)
! bladesim test: --last-failed: none of these cases failed last time; running all 1
$ bladesim test f.t > /dev/null; bladesim test --last-failed f.t | tail -n 1
bladesim test: 0 passed, 1 failed
! bladesim test: --last-failed: running the 1 case of 2 that failed last time
$ flock cache sh -c 'touch locked; sleep 30' & n=0; until [ -e locked ] || [ $n -ge 300 ]; do sleep 0.1; n=$((n + 1)); done
$ bladesim test f.t > out; echo "[$?]"; tail -n 1 out; kill $!
[1]
bladesim test: 1 passed, 1 failed
! bladesim test: cannot record the failures in */cache/lastfailed: another process has held its lock for 5 s (glob)

== a run that a signal ends keeps the cases that finished in its report; a run killed leaves a report that says it did not end
$ printf '== passes\n$ true\n\n== fails\n$ false\n\n== waits\n$ touch "%s/started"; sleep 60\n' "$PWD" > s.t; printf '== a\n$ true\n' > a.t
$ started() { n=0; while [ ! -e started ] && [ $n -lt 400 ]; do sleep 0.1; n=$((n + 1)); done; rm -f started; }
$ bladesim test -j 1 --junit r.xml s.t > out 2>&1 & started; kill -TERM $!; wait $!; echo "[$?]"; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" r.xml
[143]
s.t: 2 tests, 1 failures, 0 errors, 0 skipped
  s.t: passes: passed
  s.t: fails: failure: s.t:5: exit status 1, not 0
bladesim test: 1 tests, 0 failures, 1 errors, 0 skipped
  bladesim test: the run: error: bladesim test: ended by signal 15
$ bladesim test -j 2 --junit r.xml s.t > out 2>&1 & started; kill -INT $!; wait $!; echo "[$?]"; grep -c 'ended by signal 2' r.xml
[130]
1
$ bladesim test --junit r.xml a.t; bladesim test -j 1 --junit r.xml s.t > out 2>&1 & started; kill -KILL $!; wait $! 2>/dev/null; echo "[$?]"; /usr/bin/python3 "$TESTDIR/../runner/junit_read.py" r.xml
bladesim test: 1 passed, 0 failed
[137]
bladesim test: 1 tests, 0 failures, 1 errors, 0 skipped
  bladesim test: the run: error: bladesim test: the run did not end (it is running, or it was killed)

== --update on a read-only file system says so, naming the file
$ [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null || { echo "a mount of its own needs root"; exit 80; }
$ mkdir ro; printf '== a\n$ echo new\nold\n' > u.t; BLADESIM_TEST_CACHE_DIR=$PWD/cache unshare -m sh -c 'mount -t tmpfs t ro && cp u.t ro/ && mount -o remount,ro ro && cd ro && bladesim test -u u.t'; echo "[$?]"
u.t:2: a: standard output differs
    $ echo new
  standard output (- wanted, + got):
    - old
    + new
[2]
! bladesim test: cannot update u.t: Read-only file system

== --update leaves a case file that is not a regular file as it is
$ bladesim test -u <(printf '== a\n$ echo new\nold\n') > /dev/null; echo "[$?]"
[2]
! bladesim test: cannot update /dev/fd/*: not a regular file (glob)
