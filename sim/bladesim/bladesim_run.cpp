#include "bladesim_run.h"

#include "exit_status.h"
#include "scenario.h"
#include "sim_state.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int kCannotRun = 127; // as a shell reports a command it cannot run

// The files the simulator makes in a state directory: all that a run removes
// from the directory it made, and all that a directory kept by an earlier run
// may hold (state.new: a new state being written, or the old one just
// exchanged for it, left by a writer killed before it removed it).
constexpr std::array<const char *, 5> kBladeFiles{{"state", "state.new", "lock", "calls", "errlog"}};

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
    fprintf(stderr, "bladesim: cannot keep the blade in %s: %s\n", dir, why);
    return false;
}

// --keep DIR: made when missing; an empty directory, or one holding only a
// blade (an earlier run's), is used; anything else is refused.
bool prepareKept(const char *dir) {
    struct stat st;
    if (stat(dir, &st) != 0) {
        if (errno == ENOENT && mkdir(dir, 0700) == 0) return true;
        return refuseKeep(dir, strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return refuseKeep(dir, "not a directory");
    struct stat caller;
    if (callerBlade(&caller) && caller.st_dev == st.st_dev && caller.st_ino == st.st_ino)
        return refuseKeep(dir, "it is the blade in use");
    DIR *d = opendir(dir);
    if (!d) return refuseKeep(dir, strerror(errno));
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

// Removes the simulator's files from the directory open as fd; a name that
// is a link is removed itself, never followed.
void removeBladeFiles(int fd) {
    for (const char *f : kBladeFiles) unlinkat(fd, f, 0);
}

volatile sig_atomic_t g_child = 0;

// SIGTERM and SIGHUP end the command too, so that the run can clean up.
void forward(int sig) {
    if (g_child > 0) kill(static_cast<pid_t>(g_child), sig);
}

// Starts the command and waits for it: its status, as a shell reports it.
int runCommand(char **command) {
    fflush(nullptr);
    constexpr std::array<int, 4> kSignals{{SIGINT, SIGQUIT, SIGTERM, SIGHUP}};
    sigset_t block, old;
    sigemptyset(&block);
    for (const int s : kSignals) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        execvp(command[0], command);
        fprintf(stderr, "bladesim: cannot run %s: %s\n", command[0], strerror(errno));
        _exit(kCannotRun);
    }
    if (pid < 0) {
        fprintf(stderr, "bladesim: cannot run %s: %s\n", command[0], strerror(errno));
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return kCannotRun;
    }
    // While the command runs: the terminal's SIGINT and SIGQUIT reach it
    // directly and are ignored here, as a shell waiting for it does.
    g_child = pid;
    struct sigaction ignore {}, pass {}, saved[kSignals.size()];
    sigemptyset(&ignore.sa_mask);
    sigemptyset(&pass.sa_mask);
    ignore.sa_handler = SIG_IGN;
    pass.sa_handler = forward;
    for (size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], i < 2 ? &ignore : &pass, &saved[i]);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved[i], nullptr);
    g_child = 0;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotRun;
}

} // namespace

int cmdRun(int argc, char **argv) {
    const char *scenarioPath = nullptr, *keep = nullptr;
    int i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        const char **option = strcmp(argv[i], "--scenario") == 0 ? &scenarioPath
                              : strcmp(argv[i], "--keep") == 0   ? &keep
                                                                 : nullptr;
        if (!option) {
            // A command before "--" gets the usage alone.
            if (argv[i][0] == '-') fprintf(stderr, "bladesim: unknown option for run: %s\n", argv[i]);
            return runUsage();
        }
        if (*option || i + 1 == argc) return runUsage();
        *option = argv[++i];
    }
    if (i + 1 >= argc) return runUsage(); // no -- or nothing after it
    char **command = argv + i + 1;

    Scenario scenario{};
    if (scenarioPath && !readScenario(scenarioPath, &scenario)) return kFailed;
    char bin[PATH_MAX], path[PATH_MAX * 2];
    if (!binDir(argv[0], bin)) {
        fprintf(stderr, "bladesim: cannot find the directory bladesim is in\n");
        return kFailed;
    }
    const char *callerPath = getenv("PATH");
    if (!Line(path, sizeof path).add(bin).add(":").add(callerPath && *callerPath ? callerPath : "/bin:/usr/bin").ok) {
        fprintf(stderr, "bladesim: PATH too long\n");
        return kFailed;
    }

    // The blade's directory: the kept one, or a new one of our own.
    char dir[PATH_MAX];
    if (keep) {
        if (!prepareKept(keep)) return kFailed;
        if (!realpath(keep, dir)) {
            refuseKeep(keep, strerror(errno));
            return kFailed;
        }
    } else {
        const char *tmp = getenv("TMPDIR");
        if (!tmp || tmp[0] != '/') tmp = "/tmp";
        if (!Line(dir, sizeof dir).add(tmp).add("/bladesim-run.XXXXXX").ok || !mkdtemp(dir)) {
            fprintf(stderr, "bladesim: cannot make a directory in %s: %s\n", tmp, strerror(errno));
            return kFailed;
        }
    }
    const int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat made {};
    if (dirFd < 0 || fstat(dirFd, &made) != 0) {
        fprintf(stderr, "bladesim: cannot use the state directory: %s\n", dir);
        if (dirFd >= 0) close(dirFd);
        if (!keep) rmdir(dir);
        return kFailed;
    }
    removeBladeFiles(dirFd); // a kept blade starts afresh too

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
        status = runCommand(command);
    }

    if (!keep) {
        removeBladeFiles(dirFd);
        // Only the directory made above, and only when empty: what the
        // command left there stays.
        struct stat now;
        if (lstat(dir, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino &&
            rmdir(dir) != 0)
            fprintf(stderr, "bladesim: left %s: %s\n", dir,
                    errno == ENOTEMPTY || errno == EEXIST ? "it holds files the simulator did not make"
                                                          : strerror(errno));
    }
    close(dirFd);
    return status;
}

} // namespace sim
