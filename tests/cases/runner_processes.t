# What the programs of a case get from the runner that starts them: none of
# the runner's descriptors, and the signals Python ignores at their defaults.

== a descriptor bladesim test was given is not its commands', and SIGPIPE is at its default in them
$ printf '== inherits\n$ test -e /proc/$$/fd/7 && echo open || echo closed\nclosed\n$ yes | head -n 1\ny\n' > s.t
$ bladesim test s.t 7< s.t
bladesim test: 1 passed, 0 failed
$ bladesim test -j 2 s.t s.t 7< s.t
bladesim test: 2 passed, 0 failed
