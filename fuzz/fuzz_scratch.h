// What every fuzz target sets up before its first input: it works only inside
// a scratch directory, on a simulated blade of its own, and finds only the
// simulator's stand-ins and the system's programs on PATH.
#pragma once

#include "sim_state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fuzz {

// The scratch directory: $KORVA_FUZZ_SCRATCH (scripts/fuzz.sh makes one), or
// a new one under /tmp. It becomes the current directory and holds the
// simulator's state; nothing outside it is written.
inline void enterScratch() {
    const char *dir = getenv("KORVA_FUZZ_SCRATCH");
    if (!dir || !*dir) {
        static char made[] = "/tmp/korva-fuzz-XXXXXX";
        dir = mkdtemp(made);
    }
    if (!dir || chdir(dir) != 0) {
        perror("fuzz: scratch directory");
        abort();
    }
    char sim[4096];
    snprintf(sim, sizeof sim, "%s/sim", dir);
    setenv("KORVA_SIM_DIR", sim, 1);
    setenv("HOME", dir, 1);
    unsetenv("XDG_STATE_HOME");
    if (!getenv("KORVA_SIM_LIBEXEC")) setenv("KORVA_SIM_LIBEXEC", KORVA_FUZZ_LIBEXEC, 1);
    char path[4096];
    snprintf(path, sizeof path, "%s/bin:/usr/bin:/bin", getenv("KORVA_SIM_LIBEXEC"));
    setenv("PATH", path, 1);
    // The commands' output is not looked at; their children inherit this too.
    if (!freopen("/dev/null", "w", stdout)) abort();
}

// The default blade with empty logs, so that each input starts from the same
// state and the logs do not grow over a run (whatever the last one left).
inline void resetBlade() {
    sim::Error e;
    sim::resetState(e);
    sim::clearLogs(e);
}

[[noreturn]] inline void fail(const char *what) {
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}

// The descriptors a command may open: the soft limit is lowered to this
// many at start, so that one poll of them finds every descriptor an input
// opened (those inherited above them stay open and out of the way). No
// command holds more than a few at once.
inline constexpr int kDescriptors = 64;

inline void limitDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) fail("cannot read the descriptor limit");
    if (limit.rlim_cur <= rlim_t{kDescriptors}) return;
    limit.rlim_cur = kDescriptors;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("cannot lower the descriptor limit");
}

// The open descriptors of this process, a bit each: one poll, which says
// POLLNVAL for each closed one.
struct OpenDescriptors {
    uint64_t bits[kDescriptors / 64];
    bool operator==(const OpenDescriptors &) const = default;
};

inline OpenDescriptors openDescriptors() {
    pollfd fds[kDescriptors];
    for (int fd = 0; fd < kDescriptors; ++fd) fds[fd] = pollfd{fd, 0, 0};
    if (poll(fds, kDescriptors, 0) < 0) fail("cannot poll the descriptors");
    OpenDescriptors open{};
    for (int fd = 0; fd < kDescriptors; ++fd)
        if ((fds[fd].revents & POLLNVAL) == 0) open.bits[fd / 64] |= uint64_t{1} << (fd % 64);
    return open;
}

} // namespace fuzz
