#include "out_file.h"

#include "exit_status.h"
#include "sim_names.h"
#include "state_dir.h"
#include "text.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kPathMax = 4096;

int refuse(const char *path, const char *why) {
    fprintf(stderr, "bladesim: cannot write %s: %s\n", shown(path), why);
    return kFailed;
}

int failed(const char *path, int err) { return refuse(path, strerror(err)); }

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool kept(const struct stat &st) {
    return keptInDir(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// Why the file st must not be written, or nullptr: a file of the blade, or
// the regular file the trace was read from (by any of its names).
const char *refusal(const struct stat &st, const char *trace) {
    if (kept(st)) return "a file the platform keeps";
    if (trace == nullptr) return nullptr;
    struct stat in {};
    const bool have = strcmp(trace, "-") == 0 ? fstat(0, &in) == 0 : stat(trace, &in) == 0;
    if (have && S_ISREG(in.st_mode) && sameFile(st, in)) return "the same file as the trace";
    return nullptr;
}

// Whether the directory the name is in is the blade's own; 0 when not, or
// the error of looking.
int inKeptDir(const char *path, bool *keptDir) {
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/') base = p + 1;
    char dir[kPathMax];
    const size_t dirLen = static_cast<size_t>(base - path);
    if (dirLen >= sizeof dir) return ENAMETOOLONG;
    memcpy(dir, dirLen != 0 ? path : ".", dirLen != 0 ? dirLen : 1);
    dir[dirLen != 0 ? dirLen : 1] = '\0';
    struct stat st {};
    if (stat(dir, &st) != 0) return errno;
    *keptDir = kept(st);
    return 0;
}

// Writes the text to fd with SIGPIPE and SIGXFSZ ignored, so that a reader
// gone away or a file past its size limit shows as the write's error: 0, or
// the error.
int writeQuietly(int fd, const char *text, size_t n) {
    struct sigaction ignore {
    }, pipe{}, size{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool pipeIgnored = sigaction(SIGPIPE, &ignore, &pipe) == 0;
    const bool sizeIgnored = sigaction(SIGXFSZ, &ignore, &size) == 0;
    const int err = writeAll(fd, text, n) ? 0 : errno;
    if (pipeIgnored) sigaction(SIGPIPE, &pipe, nullptr);
    if (sizeIgnored) sigaction(SIGXFSZ, &size, nullptr);
    return err;
}

// Puts the temporary in the name's place: over the regular file *was, or
// where nothing was (never over a file put there since). EAGAIN when the
// name has changed since it was looked at.
int putInPlace(const char *tmp, const char *path, const struct stat *was) {
    if (was == nullptr) {
        // RENAME_NOREPLACE; a link and an unlink where a file system has no such rename.
        if (syscall(SYS_renameat2, AT_FDCWD, tmp, AT_FDCWD, path, 1U) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? EAGAIN : errno;
        if (link(tmp, path) != 0) return errno == EEXIST ? EAGAIN : errno;
        unlink(tmp);
        return 0;
    }
    struct stat now {};
    if (lstat(path, &now) != 0 || !S_ISREG(now.st_mode) || !sameFile(now, *was)) return EAGAIN;
    return rename(tmp, path) == 0 ? 0 : errno;
}

// A regular file, or a name not there: written beside it, then renamed over
// it, so that a reader sees the old file or the new one. -1 when the name
// has changed meanwhile, to be looked at again.
int replaceFile(const char *path, const char *text, size_t n, const struct stat *was) {
    char tmp[kPathMax];
    if (!Line(tmp, sizeof tmp).add(path).add(".XXXXXX").ok) return failed(path, ENAMETOOLONG);
    const int fd = mkostemp(tmp, O_CLOEXEC);
    if (fd < 0) return failed(path, errno);
    struct stat made {};
    const bool statted = fstat(fd, &made) == 0;
    const mode_t mask = umask(0);
    umask(mask);
    int err = fchmod(fd, 0666 & ~mask) == 0 ? writeQuietly(fd, text, n) : errno;
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0) err = putInPlace(tmp, path, was);
    if (err == 0) return 0;
    // The temporary goes only when it is still the file made here.
    struct stat now {};
    if (statted && lstat(tmp, &now) == 0 && sameFile(now, made)) unlink(tmp);
    return err == EAGAIN ? -1 : failed(path, err);
}

// Any other file, or a link: opened and written as a shell's > does, a
// FIFO refused when nobody reads it. Nothing is cut before the file opened
// has passed its checks.
int writeThrough(const char *path, const char *text, size_t n, const char *trace) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENXIO && stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) return refuse(path, "a FIFO nobody reads");
        return failed(path, err);
    }
    struct stat st {};
    int err = fstat(fd, &st) == 0 ? 0 : errno;
    const char *why = err == 0 ? refusal(st, trace) : nullptr;
    if (why != nullptr) {
        close(fd);
        return refuse(path, why);
    }
    if (err == 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (S_ISREG(st.st_mode) ? ftruncate(fd, 0) != 0 : flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            err = errno;
    }
    if (err == 0) err = writeQuietly(fd, text, n);
    if (err == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    return err == 0 ? 0 : failed(path, err);
}

} // namespace

int writeOutFile(const char *path, const char *text, size_t n, const char *trace) {
    bool keptDir = false;
    if (const int err = inKeptDir(path, &keptDir); err != 0) return failed(path, err);
    if (keptDir) return refuse(path, "in a directory the platform keeps");
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat named {};
        const bool there = lstat(path, &named) == 0;
        if (!there && errno != ENOENT) return failed(path, errno);
        if (there && !S_ISREG(named.st_mode)) return writeThrough(path, text, n, trace);
        if (const char *why = there ? refusal(named, trace) : nullptr; why != nullptr) return refuse(path, why);
        const int status = replaceFile(path, text, n, there ? &named : nullptr);
        if (status >= 0) return status;
    }
    // The name changed each time it was looked at.
    return failed(path, EAGAIN);
}

const char *readInFile(const char *path, char *buf, size_t cap, size_t *len, const char *too_large) {
    const bool stdinput = strcmp(path, "-") == 0;
    // A FIFO opened without O_NONBLOCK waits for a writer; opened with it,
    // it is then read as any file, and one nobody writes ends at once.
    const int fd = stdinput ? 0 : open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return strerror(errno);
    struct stat st {};
    const bool fifo = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    if (!stdinput) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *len = 0;
    const bool ok = readAll(fd, buf, cap, len);
    const int err = errno;
    if (!stdinput) close(fd);
    if (!ok) return err == EFBIG ? too_large : strerror(err);
    if (fifo && !stdinput && *len == 0) return "a FIFO that nobody writes";
    return nullptr;
}

bool outputKept() {
    struct stat st {};
    if (fstat(1, &st) != 0 || !S_ISREG(st.st_mode) || !kept(st)) return false;
    fputs("bladesim: cannot write standard output: a file the platform keeps\n", stderr);
    return true;
}

} // namespace sim
