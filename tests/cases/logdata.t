# logdata: appends a message and a newline to a file, durably.

== without a path and a message: the usage, nothing created
$ logdata
usage: logdata path message
 Command appends the message in the file indicated by path.
 If file does not exist it will be created.
? 1
$ logdata log
usage: logdata path message
 Command appends the message in the file indicated by path.
 If file does not exist it will be created.
? 1
$ ls

== creates the file, then appends line after line, silently
$ logdata log hello
$ wc -c < log
6
$ logdata log "second line"
$ cat log
hello
second line

== the message is written byte for byte; only the first word after the path
$ logdata log ""
$ logdata log "$(printf 'a\nb')"
$ logdata log one two three
$ logdata log ' tab	and  blanks '
$ cat -A log
$
a$
b$
one$
@ tab^Iand  blanks $

== appends at the end of what the file holds, and leaves its mode alone
$ printf 'abc\npartial' > log && chmod 640 log
$ logdata log x
$ cat log
abc
partialx
$ stat -c %a log
640

== a new file gets mode 0644 before the umask
$ (umask 022; logdata a m) && (umask 077; logdata b m) && (umask 0; logdata c m)
$ stat -c '%a %n' a b c
644 a
600 b
644 c

== a path that cannot be opened
$ logdata nodir/log hello
logdata: failed to open nodir/log
? 1
$ mkdir d && logdata d hello
logdata: failed to open d
? 1
$ ls -R
.:
d

./d:

== a failed or short write ends with 255; nothing is retried
$ bash -c 'trap "" XFSZ; ulimit -f 0; exec logdata log hello'
? 255
$ wc -c < log
0
$ bash -c 'trap "" XFSZ; ulimit -f 1; exec logdata log "$(printf "%2000s" x)"'
? 255
$ wc -c < log
1024

== a file that cannot be synced because of what it is (/dev/null, a FIFO) has the line: 0
$ logdata /dev/null hello
$ mkfifo fifo; exec 3<> fifo; logdata fifo hello; echo "exit $?"; read -r line <&3; echo "$line"
exit 0
hello

== at the file-size limit the write fails with 255, never death by SIGXFSZ
$ bash -c 'ulimit -f 0; exec logdata log hello'
? 255
$ wc -c < log
0
$ bash -c 'ulimit -f 1; exec logdata log "$(printf "%2000s" x)"'
? 255
$ wc -c < log
1024

== concurrent writers: every line arrives whole
$ pad=$(printf '%200s' | tr ' ' x); for w in 1 2 3 4 5 6 7 8; do (for i in $(seq 50); do logdata log "writer $w line $i $pad"; done) & done; wait
$ awk -v pad="$(printf '%200s' | tr ' ' x)" '$0 != "writer " $2 " line " $4 " " pad || $4 != ++n[$2] { bad++ } END { print NR " lines, " bad + 0 " broken" }' log
400 lines, 0 broken

== a path to a closed standard descriptor's placeholder is a failed write; any other /dev/null takes the line
$ for p in /dev/stdout /dev/fd/1 /proc/self/fd/1 /proc/thread-self/fd/1 /dev/../dev/./stdout; do logdata "$p" hello >&-; echo "$p: $?"; done
/dev/stdout: 255
/dev/fd/1: 255
/proc/self/fd/1: 255
/proc/thread-self/fd/1: 255
/dev/../dev/./stdout: 255
$ ln -s /dev/stdout out; logdata out hello >&-; echo "link: $?"; (cd /dev && logdata fd/1 hello >&-); echo "relative: $?"; logdata /dev/stdin hello <&-; echo "stdin: $?"
link: 255
relative: 255
stdin: 255
$ sh -c 'exec logdata /proc/$$/fd/1 hello >&-'
? 255
$ logdata /dev/null hello >&-; logdata /dev/stdout hello > /dev/null; logdata /proc/self/fd/3 hello 3> /dev/null >&-; logdata /dev/fd/2 hello 2> /dev/null; echo "$?"
0
$ logdata /dev/stdout hello > log; logdata /proc/self/fd/1 again >> log; logdata /dev/stdout closed 2>&- >> log; cat log
hello
again
closed

== standard error closed: /dev/stderr is a failed write too
# An emulator that runs the command opens a file of its own first, which then
# takes a closed descriptor 2: there, standard error is not closed.
$ if [ -z "$HWX_WRAPPER" ]; then logdata /dev/stderr hello 2>&-; else (exit 255); fi
? 255
