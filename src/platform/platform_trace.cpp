// The platform trace (see platform_trace.h): opening the trace file safely,
// and the first and last lines of a command. The wrappers in front of the
// platform's functions, which write the lines between, are in
// trace_wrappers.cpp.
#include "platform_trace.h"

#include "platform_io.h"
#include "trace_line.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trace {

int g_fd = -1;
int64_t g_pid = 0;
const char *g_name = ""; // The command's name, for the line on standard error.
const char *g_path = "";

[[gnu::noinline]] int writeHeld(int fd, const char *bytes, size_t n) {
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
    const bool holding = sigprocmask(SIG_BLOCK, &held, &before) == 0;
    int err = 0;
    while (n > 0) {
        const ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : ENOSPC;
            break;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    if (!holding) return err;
    // The signal a failed write raised while held is that write's, already
    // seen as its error: taken before it can be delivered. One the caller
    // blocked already stays pending, as it would have.
    const int sig = err == EPIPE ? SIGPIPE : err == EFBIG ? SIGXFSZ : 0;
    if (sig != 0 && sigismember(&before, sig) != 1) {
        sigset_t raised;
        sigemptyset(&raised);
        sigaddset(&raised, sig);
        const timespec now{};
        while (sigtimedwait(&raised, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return err;
}

// The one line this costs the command, "NAME: KORVA_TRACE: cannot write
// FILE: REASON"; the trace ends here.
[[gnu::noinline]] void stopTracing(const char *reason) {
    TraceLine line{TraceLine::Start::Plain};
    line.shown(g_name).add(": KORVA_TRACE: cannot write ").shown(g_path).add(": ").add(reason);
    [[maybe_unused]] const int told = line.writeTo(2); // There is nowhere else to say it.
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

} // namespace trace

using trace::g_fd;
using trace::g_name;
using trace::g_path;
using trace::g_pid;
using trace::stopTracing;
using trace::TraceLine;
using trace::tracing;

namespace {

// The UTC time as 2026-12-31T10:31:02Z, in the width of time_t (the
// blade's 32 bits need no 64-bit division).
[[gnu::noinline]] void addTime(TraceLine &line, time_t t) {
    // Days since 1970-01-01 to a civil date, in 400-year eras of 146097 days.
    const time_t secs = ((t % 86400) + 86400) % 86400;
    const time_t z = (t - secs) / 86400 + 719468;
    const time_t era = (z >= 0 ? z : z - 146096) / 146097;
    const time_t doe = z - era * 146097;
    const time_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const time_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const time_t mp = (5 * doy + 2) / 153;
    const time_t day = doy - (153 * mp + 2) / 5 + 1;
    const time_t month = mp < 10 ? mp + 3 : mp - 9;
    const time_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    line.add(" ")
        .digits(year, 4)
        .add("-")
        .digits(month, 2)
        .add("-")
        .digits(day, 2)
        .add("T")
        .digits(secs / 3600, 2)
        .add(":")
        .digits(secs / 60 % 60, 2)
        .add(":")
        .digits(secs % 60, 2)
        .add("Z");
}

// An argument of the first line: as it is when it holds only characters a
// shell word needs no quotes for, else quoted.
bool plainWord(const char *s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s) {
        const char c = *s;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              strchr("_./:=+,@%-", c) != nullptr))
            return false;
    }
    return true;
}

constexpr int kAppend = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool keptByPlatform(const struct stat &st) {
    return platformKeepsFile(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)) != 0;
}

// The trace's own descriptor for the file NAME in the directory dirFd, opened
// to append without blocking (a FIFO without a reader fails at once), and
// never a file the platform keeps, found by the file itself (through links of
// either kind). A missing file is created there, not through a link: a link
// that names nothing fails as the name would. The file opened is described
// in *opened. -1 with errno set, or with *refused saying why.
int openIn(int dirFd, const char *name, const char **refused, struct stat *opened) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        int fd = -1;
        const bool there = fstatat(dirFd, name, &st, 0) == 0;
        if (there) {
            if (keptByPlatform(st)) {
                *refused = "a file the platform keeps";
                return -1;
            }
            fd = openat(dirFd, name, kAppend);
            if (fd < 0 && errno == ENOENT) continue; // It has gone since.
        } else if (errno == ENOENT) {
            fd = openat(dirFd, name, kAppend | O_CREAT | O_EXCL, 0600);
            if (fd < 0 && errno == EEXIST) continue; // It was made since, or is a link.
        }
        if (fd < 0) return -1;
        if (fstat(fd, opened) != 0) {
            const int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        // Another file put in its place since it was looked at: asked about too.
        if (there && !sameFile(st, *opened) && keptByPlatform(*opened)) {
            close(fd);
            *refused = "a file the platform keeps";
            return -1;
        }
        return fd;
    }
    // Each time the name was there in one look and gone in the next: a link
    // that names no file, most likely.
    errno = ENOENT;
    return -1;
}

// Opens the trace at path, or says why not (-1, errno or *refused). Nothing
// is opened or made in a directory the platform keeps. A trace that is the
// same file as standard output is refused: the command's output waits in its
// buffer and would be cut by trace lines. One that is the same file as
// standard error (unbuffered) is written through that descriptor, so that the
// two share one position and neither writes over the other.
int openTrace(const char *path, const char **refused) {
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/') base = p + 1;
    char dir[4096];
    const size_t dirLen = static_cast<size_t>(base - path);
    if (dirLen >= sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(dir, dirLen != 0 ? path : ".", dirLen != 0 ? dirLen : 1);
    dir[dirLen != 0 ? dirLen : 1] = '\0';
    const int dirFd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    struct stat st {};
    int fd = -1;
    if (fstat(dirFd, &st) == 0 && keptByPlatform(st)) *refused = "in a directory the platform keeps";
    else fd = openIn(dirFd, *base != '\0' ? base : ".", refused, &st);
    const int err = errno;
    close(dirFd);
    errno = err;
    if (fd < 0) return -1;
    // A file that holds what is written to it, or a pipe (devices, as a
    // terminal or /dev/null, are shared safely).
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) {
        struct stat standard {};
        if (fstat(1, &standard) == 0 && sameFile(st, standard)) {
            close(fd);
            *refused = "the same file as standard output";
            return -1;
        }
        if (fstat(2, &standard) == 0 && sameFile(st, standard)) {
            close(fd);
            return fcntl(2, F_DUPFD_CLOEXEC, 3);
        }
    }
    // Only the open must not wait: a write waits for a slow reader.
    if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

} // namespace

void traceBegin(int32_t argc, char **argv, const char *path, const char *name) {
    if (path == nullptr || *path == '\0') return;
    g_name = name;
    g_path = path;
    const char *refused = nullptr;
    g_fd = openTrace(path, &refused);
    if (g_fd < 0) return stopTracing(refused != nullptr ? refused : strerror(errno));
    g_pid = getpid();
    TraceLine line;
    line.word("trace 1");
    addTime(line, time(nullptr));
    for (int32_t i = 0; i < argc; ++i) {
        const char *arg = argv[i] != nullptr ? argv[i] : "";
        if (plainWord(arg)) line.word(arg);
        else line.quoted(arg, strlen(arg));
    }
    line.put();
}

int32_t traceEnd(int32_t status) {
    if (tracing()) {
        TraceLine().word("exit").num(status).put();
        close(g_fd);
        g_fd = -1;
    }
    return status;
}
