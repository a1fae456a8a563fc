#include "bladesim_run.h"

#include "exit_status.h"
#include "scenario.h"
#include "sim_names.h"
#include "sim_state.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int kCannotRun = 127; // A shell's status for a command it cannot run.

// The files the simulator makes in a state directory: all that a run removes
// from the directory it made, and all that a directory kept by an earlier run
// may hold (state.new: a new state being written, or the old one just
// exchanged for it, left by a writer killed before it removed it).
constexpr std::array<const char *, 5> kBladeFiles{{"state", "state.new", "lock", "calls", "errlog"}};

constexpr std::array<std::string_view, 2> kRunOptions{{"--scenario", "--keep"}};

int runUsage() {
    fputs("usage: bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]\n", stderr);
    return kFailed;
}

bool isBladeFile(const char *name) {
    for (const char *f : kBladeFiles)
        if (strcmp(f, name) == 0) return true;
    return false;
}

// The installation's bin directory: where the caller found bladesim (a path
// with a slash in argv[0], which is also how an emulator's wrapper starts
// it), else where the executable itself is.
bool binDir(const char *argv0, char *out) {
    if (!(strchr(argv0, '/') && realpath(argv0, out)) && !realpath("/proc/self/exe", out)) return false;
    char *slash = strrchr(out, '/');
    if (!slash) return false;
    slash[slash == out ? 1 : 0] = '\0';
    return true;
}

// The blade the caller uses, by the simulator's own rule (asked afresh:
// stateDir would keep the answer, and the run's blade is another), to keep a
// run off it.
bool callerBlade(struct stat *st) {
    char dir[PATH_MAX];
    return currentStateDir(dir, sizeof dir) && stat(dir, st) == 0;
}

bool refuseKeep(const char *dir, const char *why) {
    fprintf(stderr, "bladesim: cannot keep the blade in %s: %s\n", shown(dir), why);
    return false;
}

// A run holds its blade's directory locked (flock on the directory itself,
// which the state layer never locks) from before it looks into it until it
// has removed or left it: a second run on the same kept directory is refused
// instead of wiping the blade the first one uses.
bool lockRunDir(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The kept directory DIR, open and locked as fd: not the caller's blade, and
// empty or holding only a blade (an earlier run's).
bool keptIsUsable(const char *dir, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return refuseKeep(dir, strerror(errno));
    struct stat caller;
    if (callerBlade(&caller) && caller.st_dev == st.st_dev && caller.st_ino == st.st_ino)
        return refuseKeep(dir, "it is the blade in use");
    const int listed = dup(fd);
    DIR *d = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!d) {
        const int err = errno;
        if (listed >= 0) close(listed);
        return refuseKeep(dir, strerror(err));
    }
    bool blade = true, hasState = false, empty = true;
    for (;;) {
        errno = 0;
        const dirent *e = readdir(d);
        if (!e && errno != 0) {
            const int err = errno;
            closedir(d);
            return refuseKeep(dir, strerror(err));
        }
        if (!e) break;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        empty = false;
        struct stat f;
        if (!isBladeFile(e->d_name) || fstatat(dirfd(d), e->d_name, &f, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(f.st_mode))
            blade = false;
        hasState = hasState || strcmp(e->d_name, "state") == 0;
    }
    closedir(d);
    if (!empty && !(blade && hasState)) return refuseKeep(dir, "it holds files that are not a blade's");
    return true;
}

// --keep DIR: made when missing, then used when keptIsUsable says so. *fd:
// the directory, open and locked.
bool prepareKept(const char *dir, int *fd) {
    struct stat st;
    if (stat(dir, &st) != 0) {
        if (errno != ENOENT || mkdir(dir, 0700) != 0) return refuseKeep(dir, strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        return refuseKeep(dir, "not a directory");
    }
    *fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*fd < 0) return refuseKeep(dir, strerror(errno));
    if (!lockRunDir(*fd)) {
        const int err = errno;
        close(*fd);
        return refuseKeep(dir, err == EWOULDBLOCK ? "it is in use by another run" : strerror(err));
    }
    if (keptIsUsable(dir, *fd)) return true;
    close(*fd);
    return false;
}

// Removes the simulator's files from the directory open as fd; a name that
// is a link is removed itself, never followed.
void removeBladeFiles(int fd) {
    for (const char *f : kBladeFiles) unlinkat(fd, f, 0);
}

// Process ids, in a list that grows.
struct Pids {
    pid_t *ids = nullptr;
    size_t n = 0, cap = 0;
    Pids() = default;
    Pids(const Pids &) = delete;
    Pids &operator=(const Pids &) = delete;
    ~Pids() { free(static_cast<void *>(ids)); }
    bool add(pid_t id) {
        if (n == cap) {
            const size_t grown = cap ? cap * 2 : 64;
            void *more = realloc(static_cast<void *>(ids), grown * sizeof *ids);
            if (!more) return false;
            ids = static_cast<pid_t *>(more);
            cap = grown;
        }
        ids[n++] = id;
        return true;
    }
    bool has(pid_t id) const {
        for (size_t i = 0; ids && i < n; ++i)
            if (ids[i] == id) return true;
        return false;
    }
};

// Set once this process is the subreaper of the command's processes.
bool g_subreaper = false;

// Whether the process ID's environment holds exactly the entry given.
bool environmentHas(long id, const char *entry) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/environ", id);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char env[256 * 1024];
    size_t len = 0;
    const bool whole = readAll(fd, env, sizeof env, &len);
    close(fd);
    if (!whole) return false;
    const size_t n = strlen(entry) + 1; // The length counts the terminator.
    for (size_t at = 0; at < len;) {
        const char *end = static_cast<const char *>(memchr(env + at, '\0', len - at));
        const size_t size = end ? static_cast<size_t>(end - (env + at)) + 1 : len - at;
        if (size == n && memcmp(env + at, entry, n) == 0) return true;
        at += size;
    }
    return false;
}

// Into out: the live processes the command left, from each one's parent in
// /proc/PID/stat: those below this one (its children, theirs, ...) and,
// where this process cannot be their subreaper (an emulator may not pass
// that on), any other one whose environment names the run's blade
// (ENTRY, KORVA_SIM_DIR=DIR) too.
void leftovers(Pids &out, const char *entry) {
    out.n = 0;
    Pids pids, parents, named; // In named, 1 marks a process whose environment names the blade.
    DIR *proc = opendir("/proc");
    if (!proc) return;
    const pid_t self = getpid();
    while (const dirent *e = readdir(proc)) {
        char *end = nullptr;
        const long id = strtol(e->d_name, &end, 10);
        if (id <= 0 || *end != '\0' || id == self) continue;
        char path[64], line[512];
        snprintf(path, sizeof path, "/proc/%ld/stat", id);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t got = read(fd, line, sizeof line - 1);
        close(fd);
        if (got <= 0) continue;
        line[got] = '\0';
        // PID (COMMAND) STATE PPID ...: the command may hold blanks and parentheses.
        const char *paren = strrchr(line, ')');
        if (!paren || paren[1] != ' ' || paren[2] == '\0' || paren[2] == 'Z' || paren[3] != ' ') continue;
        const long parent = strtol(paren + 4, &end, 10);
        if (end == paren + 4) continue;
        if (!pids.add(static_cast<pid_t>(id)) || !parents.add(static_cast<pid_t>(parent)) ||
            !named.add(!g_subreaper && environmentHas(id, entry) ? 1 : 0))
            break;
    }
    closedir(proc);
    // Never one of the processes this run was started by.
    Pids ancestors;
    for (pid_t up = getppid(); up > 1 && !ancestors.has(up) && ancestors.add(up);) {
        pid_t next = 0;
        for (size_t i = 0; i < pids.n && i < parents.n; ++i)
            if (pids.ids[i] == up) next = parents.ids[i];
        up = next;
    }
    for (size_t i = 0; i < pids.n && i < named.n; ++i)
        if (named.ids[i] && !ancestors.has(pids.ids[i]) && !out.add(pids.ids[i])) return;
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < pids.n && i < parents.n; ++i) {
            const pid_t id = pids.ids[i], parent = parents.ids[i];
            if (out.has(id) || !(parent == self || out.has(parent))) continue;
            if (!out.add(id)) return;
            more = true;
        }
    }
}

// Reaps the children that have ended; true while any is left.
bool childrenLeft() {
    for (;;) {
        const pid_t id = waitpid(-1, nullptr, WNOHANG);
        if (id > 0) continue;
        return id == 0 || errno == EINTR;
    }
}

void pause10ms() {
    const timespec t{0, 10L * 1000 * 1000};
    nanosleep(&t, nullptr);
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the command left running ends with the run: SIGTERM to them all, a
// second for their traps, then SIGKILL to whatever is left. DIR: the run's
// blade.
void endLeftovers(const char *dir) {
    // As the subreaper, this process has every leftover below it.
    if (g_subreaper && !childrenLeft()) return;
    char entry[PATH_MAX + 32];
    Line(entry, sizeof entry).add("KORVA_SIM_DIR=").add(dir);
    Pids left;
    leftovers(left, entry);
    for (size_t i = 0; i < left.n; ++i) kill(left.ids[i], SIGTERM);
    const double grace = now() + 1.0, giveUp = grace + 5.0;
    for (;;) {
        childrenLeft();
        leftovers(left, entry);
        if (left.n == 0) return;
        const double t = now();
        if (t > giveUp) {
            fputs("bladesim: processes the command left could not be ended\n", stderr);
            return;
        }
        if (t > grace)
            for (size_t i = 0; i < left.n; ++i) kill(left.ids[i], SIGKILL);
        pause10ms();
    }
}

volatile sig_atomic_t g_child = 0;

// SIGTERM and SIGHUP end the command too, so that the run can clean up.
void forward(int sig) {
    if (g_child > 0) kill(static_cast<pid_t>(g_child), sig);
}

// Starts the command and waits for it: its status, as a shell reports it.
int runCommand(char **command, const char *dir) {
    fflush(nullptr);
    constexpr std::array<int, 4> kSignals{{SIGINT, SIGQUIT, SIGTERM, SIGHUP}};
    sigset_t block, old;
    sigemptyset(&block);
    for (const int s : kSignals) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &old);
    // Orphans of the command are handed here, to be ended with the run.
    g_subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    const pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        execvp(command[0], command);
        fprintf(stderr, "bladesim: cannot run %s: %s\n", shown(command[0]), strerror(errno));
        _exit(kCannotRun);
    }
    if (pid < 0) {
        fprintf(stderr, "bladesim: cannot run %s: %s\n", shown(command[0]), strerror(errno));
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return kCannotRun;
    }
    // While the command runs: the terminal's SIGINT and SIGQUIT reach it
    // directly and are ignored here, as a shell waiting for it does.
    g_child = pid;
    struct sigaction ignore {};
    struct sigaction pass {};
    struct sigaction saved[kSignals.size()];
    sigemptyset(&ignore.sa_mask);
    sigemptyset(&pass.sa_mask);
    ignore.sa_handler = SIG_IGN;
    pass.sa_handler = forward;
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], i < 2 ? &ignore : &pass, &saved[i]);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    endLeftovers(dir); // A signal that comes meanwhile ends nothing more.
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved[i], nullptr);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotRun;
}

// The options before "--": *scenarioPath and *keep, each given at most once.
// The index of the command's first word, or 0 for the usage.
int runArgs(int argc, char **argv, const char **scenarioPath, const char **keep) {
    int i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        const char **option = strcmp(argv[i], "--scenario") == 0 ? scenarioPath
                              : strcmp(argv[i], "--keep") == 0   ? keep
                                                                 : nullptr;
        if (!option) {
            // A command before "--" gets the usage alone.
            if (argv[i][0] == '-')
                fprintf(stderr, "bladesim: unknown option for run: %s%s\n", shown(argv[i]),
                        nearestWord(argv[i], kRunOptions.data(), kRunOptions.size()));
            return 0;
        }
        if (*option || i + 1 == argc) return 0;
        *option = argv[++i];
    }
    return i + 1 < argc ? i + 1 : 0; // 0: no "--", or nothing after it.
}

// The command's PATH into path (cap bytes): the directory bladesim is in,
// then the caller's PATH.
bool commandPath(const char *argv0, char *path, size_t cap) {
    char bin[PATH_MAX];
    if (!binDir(argv0, bin)) {
        fprintf(stderr, "bladesim: cannot find the directory bladesim is in\n");
        return false;
    }
    const char *callerPath = getenv("PATH");
    if (!Line(path, cap).add(bin).add(":").add(callerPath && *callerPath ? callerPath : "/bin:/usr/bin").ok) {
        fprintf(stderr, "bladesim: PATH too long\n");
        return false;
    }
    return true;
}

// The blade's directory into dir (PATH_MAX bytes): the kept one, or a new one
// of our own. *dirFd: the directory, open and locked, and *made what it is.
bool runDir(const char *keep, char *dir, int *dirFd, struct stat *made) {
    if (keep) {
        if (!prepareKept(keep, dirFd)) return false;
        if (!realpath(keep, dir)) {
            refuseKeep(keep, strerror(errno));
            close(*dirFd);
            return false;
        }
    } else {
        const char *tmp = getenv("TMPDIR");
        if (!tmp || tmp[0] != '/') tmp = "/tmp";
        if (!Line(dir, PATH_MAX).add(tmp).add("/bladesim-run.XXXXXX").ok || !mkdtemp(dir)) {
            fprintf(stderr, "bladesim: cannot make a directory in %s: %s\n", shown(tmp), strerror(errno));
            return false;
        }
        *dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (*dirFd >= 0 && !lockRunDir(*dirFd)) {
            close(*dirFd);
            *dirFd = -1;
        }
    }
    struct stat named {};
    // The directory named is the one locked.
    if (*dirFd < 0 || fstat(*dirFd, made) != 0 || stat(dir, &named) != 0 || named.st_dev != made->st_dev ||
        named.st_ino != made->st_ino) {
        fprintf(stderr, "bladesim: cannot use the state directory: %s\n", shown(dir));
        if (*dirFd >= 0) close(*dirFd);
        if (!keep) rmdir(dir);
        return false;
    }
    return true;
}

// Removes the directory made for the run (open as dirFd, made what it was
// when made), and only when empty: what the command left there stays.
void removeRunDir(const char *dir, int dirFd, const struct stat &made) {
    removeBladeFiles(dirFd);
    struct stat left;
    if (lstat(dir, &left) == 0 && left.st_dev == made.st_dev && left.st_ino == made.st_ino && rmdir(dir) != 0)
        fprintf(stderr, "bladesim: left %s: %s\n", shown(dir),
                errno == ENOTEMPTY || errno == EEXIST ? "it holds files the simulator did not make" : strerror(errno));
}

} // namespace

int cmdRun(int argc, char **argv) {
    const char *scenarioPath = nullptr, *keep = nullptr;
    const int first = runArgs(argc, argv, &scenarioPath, &keep);
    if (first == 0) return runUsage();
    char **command = argv + first;

    Scenario scenario{};
    if (scenarioPath && !readScenario(scenarioPath, &scenario)) return kFailed;
    char path[PATH_MAX * 2];
    if (!commandPath(argv[0], path, sizeof path)) return kFailed;
    char dir[PATH_MAX];
    int dirFd = -1;
    struct stat made {};
    if (!runDir(keep, dir, &dirFd, &made)) return kFailed;
    removeBladeFiles(dirFd); // A kept blade starts afresh too.

    // From here on the simulator works in that directory, and so does the command.
    setenv("KORVA_SIM_DIR", dir, 1);
    setenv("PATH", path, 1);
    unsetenv("KORVA_SLOTNO");

    int status;
    Error e;
    if (!load(e) || (scenarioPath && !storeScenario(scenario, e))) {
        reportOnce("bladesim", e);
        status = kFailed;
    } else {
        status = runCommand(command, dir);
    }
    if (!keep) removeRunDir(dir, dirFd, made);
    close(dirFd);
    return status;
}

} // namespace sim
