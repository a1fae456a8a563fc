// The simulated diag test-method library and platform seam: the test method
// runs as a real child process, /dev/platform answers from the state, and the
// platform's error-log command is a stand-in that records its arguments.
#include "diag.h"
#include "platform_io.h"
#include "sim_calls.h"
#include "sim_state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h> // environ, with the GNU extensions g++ enables

namespace {

using namespace sim;

// Test methods started by this process, by the descriptor of their stream.
struct Tmethod {
    int fd;
    pid_t pid;
    bool ended; // Reaped already, as it could not start; status holds its end.
    int status;
};
Tmethod g_tmethods[8];
int g_devFd = -1;
// The sin_table entries the last sin_stats request reported to this process:
// the caller's table is sized from it, so the table request writes no more.
uint32_t g_entriesReported = 0;

// A caller that ignores SIGCHLD would have the kernel reap each test method
// as it ends, and its status could not be collected. While a test method of
// this process has not been collected, SIGCHLD is then at its default here;
// the test method itself starts with the caller's action, as it inherits it.
struct sigaction g_chldCaller;
bool g_chldHeld = false;

void holdChildStatus() {
    struct sigaction now {};
    if (g_chldHeld || sigaction(SIGCHLD, nullptr, &now) != 0) return;
    if (now.sa_handler != SIG_IGN && (now.sa_flags & SA_NOCLDWAIT) == 0) return;
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    if (sigaction(SIGCHLD, &deflt, nullptr) == 0) {
        g_chldCaller = now;
        g_chldHeld = true;
    }
}

// Once no test method is left to collect, the caller's action again.
void releaseChildStatus() {
    if (!g_chldHeld) return;
    for (const Tmethod &t : g_tmethods)
        if (t.pid > 0 && !t.ended) return;
    sigaction(SIGCHLD, &g_chldCaller, nullptr);
    g_chldHeld = false;
}

Tmethod *tmethodOf(int fd) {
    for (Tmethod &t : g_tmethods)
        if (t.pid > 0 && t.fd == fd) return &t;
    return nullptr;
}

// An entry for a new test method, once those whose stream was closed are
// reaped; nullptr when every entry is in use.
// Not inlined: in diagOpenTmethod, whose frame vfork shares with the child,
// gcc cannot tell that these locals are done with before the vfork.
[[gnu::noinline]] Tmethod *freeTmethod() {
    Tmethod *slot = nullptr;
    for (Tmethod &t : g_tmethods) {
        if (t.pid > 0 && fcntl(t.fd, F_GETFD) < 0) { // Its stream is closed: the child is reaped.
            if (!t.ended) waitpid(t.pid, nullptr, 0);
            t.pid = 0;
        }
        if (t.pid <= 0 && !slot) slot = &t;
    }
    releaseChildStatus(); // Those reaped above may have been the last.
    return slot;
}

// Where the stand-in programs live: $KORVA_SIM_LIBEXEC, else the
// installation's <libexec>/korva-sim, found from the simulator library.
const char *libexecDir() {
    static char dir[kPathCap];
    if (dir[0]) return dir;
    const char *env = getenv("KORVA_SIM_LIBEXEC");
    if (env && *env) {
        Line(dir, sizeof dir).add(env);
        return dir;
    }
    // Where the installation puts them, seen from this library's directory
    // (the build passes the way there: ../libexec/korva-sim by default).
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&diagOpenTmethod), &info) && info.dli_fname) {
        const char *slash = strrchr(info.dli_fname, '/');
        const int len = slash ? static_cast<int>(slash - info.dli_fname) : 1;
        snprintf(dir, sizeof dir, "%.*s/%s", len, slash ? info.dli_fname : ".", KORVA_SIM_STANDINS);
    }
    return dir;
}

// The path of the stand-in NAME into out (kPathCap bytes); false when too long.
bool standIn(char *out, const char *name) { return Line(out, kPathCap).add(libexecDir()).add("/").add(name).ok; }

// Whether the file at path is the one at other.
bool sameFile(const char *path, const char *other) {
    struct stat a {};
    struct stat b {};
    return stat(path, &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the first "spinfab" along PATH, as the shell looks it up, is the
// program this process runs: the executable the kernel (or an emulator)
// names, or the file it was started from by path.
bool spinfabOnPathIsSelf() {
    const char *path = getenv("PATH");
    if (!path) return false;
    for (const char *entry = path;; ++entry) {
        const char *end = strchr(entry, ':');
        const size_t len = end ? static_cast<size_t>(end - entry) : strlen(entry);
        char found[kPathCap];
        Line line(found, sizeof found);
        if (len) {
            line.add(entry, len);
        } else {
            line.add(".");
        }
        line.add("/spinfab");
        struct stat st {};
        if (line.ok && stat(found, &st) == 0 && S_ISREG(st.st_mode) && access(found, X_OK) == 0) {
            char exe[kPathCap] = {};
            const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
            return sameFile(found, "/proc/self/exe") || (n > 0 && sameFile(found, exe)) ||
                   (strchr(program_invocation_name, '/') && sameFile(found, program_invocation_name));
        }
        if (!end) return false;
        entry = end;
    }
}

// On a blade the spinfab wrapper's shell finds the platform's spinfab test on
// the search path; in the simulator that program is the stand-in in
// <libexec>/korva-sim/bin. Where the wrapper would find itself instead (the
// commands' directory first on PATH, as bladesim test, bladesim run and the
// pytest plugin put it, or as an installation's bin usually is), the
// stand-in's directory goes first on this process's PATH, so that the
// wrapper reaches the simulated platform's fabric test. Any other spinfab
// first on PATH is left to run, as on a blade.
__attribute__((constructor)) void putSpinfabStandInFirst() {
    if (strncasecmp(program_invocation_short_name, "spinfab", 7) != 0 || !spinfabOnPathIsSelf()) return;
    char path[kPathCap * 2];
    if (Line(path, sizeof path).add(libexecDir()).add("/bin:").add(getenv("PATH")).ok) setenv("PATH", path, 1);
}

void putWord(uint8_t *at, uint32_t v) { memcpy(at, &v, sizeof v); }

// The test-method status request on a test method's stream: waits for it to
// end and puts its exit status (128 + the signal, when a signal ended it).
int tmethodStatus(int fd, void *arg) {
    logged("tmethod.status");
    int32_t result;
    if (faultedCall("tmethod.status", &result)) return result;
    Tmethod *t = tmethodOf(fd);
    if (!t) {
        errno = ENOTTY;
        return -1;
    }
    int status = t->status;
    while (!t->ended && waitpid(t->pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    t->pid = 0;
    releaseChildStatus();
    const uint32_t end = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                                           : 128u + static_cast<uint32_t>(WTERMSIG(status));
    memcpy(arg, &end, sizeof end);
    return 0;
}

// The device's sin_stats request: the record, with the number of table
// entries the state gives.
int devStats(uint8_t *out, uint32_t entries) {
    logged("dev.stats");
    g_entriesReported = 0; // It stays 0 until this request reports a count.
    int32_t result;
    if (faultedCall("dev.stats", &result)) {
        errno = EIO;
        return result;
    }
    memset(out, 0, kSinStatsSize);
    putWord(out + 0, 1); // The record's version.
    putWord(out + kSinStatsCountOffset, entries);
    g_entriesReported = entries;
    return 0;
}

// The device's sin_table request: the entries, the CPU clock last when the
// state holds it.
int devTable(uint8_t *out, uint32_t entries) {
    logged("dev.table");
    int32_t result;
    if (faultedCall("dev.table", &result)) {
        errno = EIO;
        return result;
    }
    const bool cpuEntry = lookupInt(stateKey("dev.cpuentry")) != 0;
    const auto hz = static_cast<uint32_t>(lookupInt(stateKey("cpu.hz")));
    // No more entries than the caller was told of (and made room for).
    const uint32_t written = entries < g_entriesReported ? entries : g_entriesReported;
    for (uint32_t i = 0; i < written; ++i) {
        uint8_t *e = out + static_cast<size_t>(i) * kSinEntrySize;
        memset(e, 0, kSinEntrySize);
        putWord(e, i);
        if (i + 1 == entries && cpuEntry) { // The CPU clock is the last entry.
            putWord(e + kSinEntryTypeOffset, 9);
            putWord(e + kSinEntryIndexOffset, 1);
            putWord(e + kSinEntryValueOffset, hz);
        } else { // Other clocks and sensors, each differing in one field.
            putWord(e + kSinEntryTypeOffset, (i % 2) ? 2 : 9);
            putWord(e + kSinEntryIndexOffset, (i % 2) ? 1 : 2 + i);
            putWord(e + kSinEntryValueOffset, 25000000u + i);
        }
    }
    return 0;
}

} // namespace

// The test method's parameters, sent (its call logged by hil_sim.cpp).
namespace sim::body {

int32_t diagSendparamToTmethod(FILE *stream, const char *params, [[maybe_unused]] const char *name) {
    int32_t result;
    const int fd = fileno(stream);
    // The parameters select the call's answer.
    if (faultedCall("diagSendparamToTmethod", textArg(params, strlen(params)), &result)) {
        // Nothing is sent, but the test method's input still ends: a result
        // that claims delivery must not leave it waiting for its parameters
        // while the caller waits for its output.
        if (tmethodOf(fd)) shutdown(fd, SHUT_WR);
        return result;
    }
    if (!tmethodOf(fd)) return -EBADF;
    return sendParams(fd, params);
}

} // namespace sim::body

extern "C" {

FILE *diagOpenTmethod(const char *name) {
    logged("diagOpenTmethod %s", name);
    int32_t result;
    if (faultedCall("diagOpenTmethod", &result) || strcmp(name, "oscillatortest") != 0) return nullptr;
    Tmethod *slot = freeTmethod();
    static char path[kPathCap]; // The path is the same for every run.
    int sv[2];
    if (!slot || (!path[0] && !standIn(path, name)) || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return nullptr;
    // Closed by a successful exec; a failed one writes a byte first.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        close(sv[0]);
        close(sv[1]);
        return nullptr;
    }
    holdChildStatus();
    // The test method's standard input and output are its end of the pair.
    // vfork: the child only rearranges descriptors and execs, and every run of
    // the oscillator test starts one, so the cheapest start is worth having.
    // cppcheck-suppress variableScope ; made before vfork, so the child only execs
    char *argv[] = {const_cast<char *>(name), nullptr};
    const pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0) {
        // The child's actions are its own (vfork shares memory, not them),
        // and these system calls change nothing of the memory it shares.
        // NOLINTBEGIN(clang-analyzer-unix.Vfork)
        if (g_chldHeld) sigaction(SIGCHLD, &g_chldCaller, nullptr);
        if (dup2(sv[1], 0) == 0 && dup2(sv[1], 1) == 1) execve(path, argv, environ);
        // NOLINTEND(clang-analyzer-unix.Vfork)
        static constexpr char kNotStarted = 1;
        [[maybe_unused]] const ssize_t told = write(started[1], &kNotStarted, 1);
        _exit(127);
    }
    close(sv[1]);
    close(started[1]);
    // Wait for the exec, as vfork does natively and a fork (under an
    // emulator) does not. A stand-in that cannot be started is a test method
    // that ended with 127 before it read anything: reaped here, so that the
    // send always finds it gone.
    char failed = 0;
    ssize_t got;
    while ((got = read(started[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(started[0]);
    FILE *stream = (pid > 0) ? fdopen(sv[0], "r+") : nullptr;
    if (!stream) {
        close(sv[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        releaseChildStatus();
        return nullptr;
    }
    *slot = Tmethod{sv[0], pid, false, 0};
    if (got == 1) {
        while (waitpid(pid, &slot->status, 0) < 0 && errno == EINTR) {
        }
        slot->ended = true;
    }
    return stream;
}

int platformOpen(const char *path, int flags) {
    if (strcmp(path, kPlatformDevice) != 0) return open(path, flags);
    logged("dev.open");
    int32_t result;
    if (faultedCall("dev.open", &result)) {
        errno = result;
        return -1;
    }
    g_devFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return g_devFd;
}

int platformIoctl(int fd, uint32_t request, void *arg) {
    if (request == kTmethodStatusRequest) return tmethodStatus(fd, arg);
    if (fd < 0 || fd != g_devFd) return ioctl(fd, request, arg);
    auto *out = static_cast<uint8_t *>(arg);
    const auto entries = static_cast<uint32_t>(lookupInt(stateKey("dev.entries")));
    if (request == kSinStatsRequest) return devStats(out, entries);
    if (request == kSinTableRequest) return devTable(out, entries);
    errno = ENOTTY;
    return -1;
}

int platformClose(int fd) {
    if (fd >= 0 && fd == g_devFd) {
        logged("dev.close");
        g_devFd = -1;
    }
    return close(fd);
}

int platformSystem(const char *command) {
    const size_t n = strlen(kForceErrorPath);
    if (strncmp(command, kForceErrorPath, n) != 0 || (command[n] != ' ' && command[n] != '\0')) return system(command);
    // The error-log command is the stand-in beside the simulator, its path
    // quoted for the shell (an installation's may hold blanks or quotes).
    char path[kPathCap];
    if (!standIn(path, "forceerror")) return -1;
    size_t quotes = 0;
    for (const char *p = path; *p; ++p) quotes += *p == '\'' ? 1 : 0;
    const size_t pathLen = strlen(path);
    const size_t restLen = strlen(command + n);
    // 'PATH', each ' in it as '\'' (4 characters).
    char *line = static_cast<char *>(malloc(pathLen + 3 * quotes + 2 + restLen + 1));
    if (!line) return -1;
    char *at = line;
    *at++ = '\'';
    for (const char *p = path; *p; ++p) {
        if (*p == '\'') {
            memcpy(at, "'\\''", 4);
            at += 4;
        } else {
            *at++ = *p;
        }
    }
    *at++ = '\'';
    memcpy(at, command + n, restLen + 1);
    const int rc = system(line);
    free(line);
    return rc;
}

// The state directory and every file in it are the simulated blade's own.
int platformKeepsFile(uint64_t dev, uint64_t ino) { return keptInDir(dev, ino) ? 1 : 0; }

} // extern "C"
