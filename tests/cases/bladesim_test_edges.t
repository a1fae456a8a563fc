# bladesim test at its edges: output that holds what the runner writes to
# find each command's end, a worker that dies, numbers and variables it
# cannot take, patterns that would match for ever, files it cannot read,
# lines written as other formats write them, and the interpreter it runs on.

== a trace, set and declare -f only print: each case passes or fails on what it printed
$ cat > x.t <<'EOF'
> == a trace joined to standard output: each command line runs through eval
> $ exec 2>&1; set -x; echo hi
> ++ echo hi
> hi
> $ set +x; echo after
> + eval 'set +x; echo after'
> ++ set +x
> after
>
> == the shell lists its functions and variables
> $ declare -f; set
>
> == descriptors moved for the commands after
> $ exec 3>&1 >/dev/null
> $ echo gone; (exit 3)
> ? 3
> $ exec >&3 3>&- 2>&1
> $ echo joined >&2
> joined
> EOF
$ bladesim test --shell bash x.t > out; echo "[$?]"; head -n 2 out; tail -n 1 out
[1]
x.t:11: the shell lists its functions and variables: standard output differs
    $ declare -f; set
bladesim test: 2 passed, 1 failed
$ printf 'A document.\n\n    $ set -x; echo hi\n    + echo hi\n    hi\n' > doc.md; bladesim test --markdown doc.md
bladesim test: 1 passed, 0 failed
$ printf 'set -x\n' > trace.sh; printf 'source trace.sh\n== traced from its source file\n$ false\n! + eval false\n! ++ false\n? 1\n' > s.t; bladesim test --shell bash s.t
bladesim test: 1 passed, 0 failed

== a worker that dies under -j: a line naming its case, status 2, nothing of the run left
$ printf '== one\n$ true\n\n== kills its worker\n$ kill -9 $PPID; sleep 317\n\n== three\n$ true\n' > k.t
$ mkdir tmp; TMPDIR=$PWD/tmp bladesim test -j 2 k.t; echo "[$?]"; ls tmp; pgrep -xf 'sleep 317'
! bladesim test: k.t:4: kills its worker: the run ends: the worker running it was killed by SIGKILL
[2]
? 1
$ sed -i 's/kill -9/kill/' k.t; TMPDIR=$PWD/tmp bladesim test -j 2 k.t; echo "[$?]"; ls tmp
! bladesim test: k.t:4: kills its worker: the run ends: the worker running it ended with status 143
[2]

== numbers and variables it cannot take: a line naming the option or variable and the value, status 2, no case run
$ printf '== a\n$ touch "$TESTDIR/ran"\n' > a.t
$ for v in x ² '' 2; do TEST_TOTAL_SHARDS=2 TEST_SHARD_INDEX=$v bladesim test a.t; echo "[$?]"; done
! bladesim test: TEST_SHARD_INDEX is not a number: x
! bladesim test: TEST_SHARD_INDEX is not a number: ²
! bladesim test: TEST_SHARD_INDEX is not a number: (empty)
! bladesim test: TEST_SHARD_INDEX 2 is not below TEST_TOTAL_SHARDS 2
[2]
[2]
[2]
[2]
$ TEST_TOTAL_SHARDS=1e3 TEST_SHARD_INDEX=0 bladesim test a.t
! bladesim test: TEST_TOTAL_SHARDS is not a number: 1e3
? 2
$ TEST_TOTAL_SHARDS=1 TEST_SHARD_INDEX=0 TEST_SHARD_STATUS_FILE=$PWD/no/such bladesim test a.t
! bladesim test: TEST_SHARD_STATUS_FILE */no/such: cannot write: No such file or directory (glob)
? 2
$ for t in 99999999999 1000000; do bladesim test --timeout $t a.t 2>&1 | tail -n 1; done
bladesim test: error: --timeout takes a number of seconds from 1 to 999999: 99999999999
bladesim test: error: --timeout takes a number of seconds from 1 to 999999: 1000000
$ for s in /1 1/ / ''; do env -u CI_NODE_INDEX -u CI_NODE_TOTAL GITLAB_CI=true bladesim test --shard "$s" a.t 2>&1 | tail -n 1; done
bladesim test: error: --shard takes K/N, 1 <= K <= N: /1 (CI_NODE_INDEX is not set: GitLab sets CI_NODE_INDEX and CI_NODE_TOTAL only in a job with parallel:)
bladesim test: error: --shard takes K/N, 1 <= K <= N: 1/ (CI_NODE_TOTAL is not set: GitLab sets CI_NODE_INDEX and CI_NODE_TOTAL only in a job with parallel:)
bladesim test: error: --shard takes K/N, 1 <= K <= N: / (CI_NODE_INDEX and CI_NODE_TOTAL are not set: GitLab sets CI_NODE_INDEX and CI_NODE_TOTAL only in a job with parallel:)
bladesim test: error: --shard takes K/N, 1 <= K <= N: 
$ env -u GITLAB_CI bladesim test --shard /1 a.t 2>&1 | tail -n 1; ls
bladesim test: error: --shard takes K/N, 1 <= K <= N: /1 (K is empty)
a.t

== a glob matches in time linear in the line; a regular expression that backtracks fails its case as timed out, and the run goes on
$ cat > p.t <<'EOF'
> == a glob of stars and blanks
> $ yes a | head -n 300 | tr '\n' ' '; echo
> * * * * * end (glob)
>
> == a regular expression that backtracks
> $ printf '%040db\n' 0 | tr 0 a
> (a+)+$ (re)
>
> == the next case
> $ echo ok
> ok
> EOF
$ timeout 30 bladesim test --timeout 1 p.t | cut -c 1-40; echo "[${PIPESTATUS[0]}]"
p.t:2: a glob of stars and blanks: stand
    $ yes a | head -n 300 | tr '\n' ' ';
  standard output (- wanted, + got):
@    - * * * * * end (glob)
    + @a a a a a a a a a a a a a a a a a
p.t:6: a regular expression that backtra
    $ printf '%040db\n' 0 | tr 0 a
bladesim test: 1 passed, 2 failed
[1]
$ timeout 30 bladesim test --timeout 1 --junit r.xml p.t:6 | head -n 1; grep -o '<error message="[^"]*"' r.xml
p.t:6: a regular expression that backtracks: timed out after 1 s matching its output
<error message="p.t:6: timed out after 1 s matching its output"

== a file it cannot read: why, and the nearest name there
$ touch faults.scn helpers.sh; mkdir d
$ for s in faults.scnn d nodir/x.scn; do printf '== a\nscenario %s\n$ true\n' $s > t.t; bladesim test t.t; done
! t.t:2: cannot read the scenario faults.scnn: No such file or directory (the nearest file there: faults.scn)
! t.t:2: cannot read the scenario d: not a regular file
! t.t:2: cannot read the scenario nodir/x.scn: No such file or directory (its directory: No such file or directory)
? 2
$ printf 'source helper.sh\n== a\n$ true\n' > t.t; bladesim test t.t
! t.t:1: cannot read the file to source helper.sh: No such file or directory (the nearest file there: helpers.sh)
? 2

== lines written as other formats write them: what a command and a status line are
$ printf '== a\n  $ echo hi\n  hi\n' > t.t; bladesim test t.t
! t.t:2: an indented command line: a command begins in the first column with "$ "
? 2
$ printf 'A transcript:\n\n  $ echo hi\n  hi\n' > t.t; bladesim test t.t
! t.t:1: text before the first case (a case begins with "== NAME"; before it: source FILE, timeout S, retries N, markers NAME...)
? 2
$ printf '  $ echo hi\n  hi\n' > t.t; bladesim test t.t
! t.t:1: an indented command line before the first case: a case begins with "== NAME", its commands in the first column with "$ "
? 2
$ printf '== a\n$ false\n?1\n' > t.t; bladesim test t.t
t.t:2: a: standard output differs, exit status 1, not 0
    $ false
  standard output (- wanted, + got):
    - @?1
  line 3: "?1" is output; an exit status line is "? 1", with a blank after the ?
bladesim test: 0 passed, 1 failed
? 1

== it runs on the interpreter the build found, whatever python3 the PATH holds
$ mkdir bin; printf '#!/bin/sh\necho "not this one" >&2; exit 9\n' > bin/python3; chmod +x bin/python3; printf '== a\n$ true\n' > a.t
$ PATH=$PWD/bin:$PATH bladesim test a.t
bladesim test: 1 passed, 0 failed
$ PATH=/nonexistent "$(command -v bladesim)" test a.t
bladesim test: 1 passed, 0 failed
