// What every fuzz target sets up before its first input: it works only inside
// a scratch directory, on a simulated blade of its own, and finds only the
// simulator's stand-ins and the system's programs on PATH.
#pragma once

#include "sim_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// Open descriptors of this process, to catch one left open by a command.
inline int openDescriptors() {
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

} // namespace fuzz
