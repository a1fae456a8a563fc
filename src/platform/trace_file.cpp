// The platform trace's file (see platform_trace.h): opened so that nothing
// the command does waits on it, refused where the platform keeps its own
// files or where it would cut the command's own lines, and written without
// a signal ending the command; and the byte-level helpers of its lines.
#include "trace_file.h"

#include "platform_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trace {

namespace {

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
        struct stat st; // NOLINT(cppcoreguidelines-pro-type-member-init): read only once filled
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

} // namespace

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
    struct stat st; // NOLINT(cppcoreguidelines-pro-type-member-init): read only once filled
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
        struct stat standard; // NOLINT(cppcoreguidelines-pro-type-member-init): read only once fstat has filled it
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

bool standardErrorKept() {
    struct stat st; // NOLINT(cppcoreguidelines-pro-type-member-init): read only once fstat has filled it
    return fstat(2, &st) == 0 && keptByPlatform(st);
}

// Writes the bytes whole to fd with SIGPIPE and SIGXFSZ held back, so that a
// reader gone away or a file past its size limit shows as the write's error
// and never ends the command: 0, or the error.
int writeHeld(int fd, const char *bytes, size_t n) {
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

// The length of text, at most max. (The trace's own, as every C library
// function it alone calls costs each command's start a relocation.)
size_t lengthOf(const char *text, size_t max) {
    size_t n = 0;
    while (n < max && text[n] != '\0') ++n;
    return n;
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

} // namespace trace
