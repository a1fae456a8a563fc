// logdata: appends a message and a newline to a file with a durable write.
#include "command.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int kLogFlags = O_RDWR | O_CREAT | O_APPEND | O_DSYNC;
constexpr mode_t kLogMode = 0644; // The mode before the process's umask applies.
constexpr size_t kMostLinks = 40; // The kernel follows as many links in one path.

bool sameFile(int fd, const struct stat &st) {
    struct stat other {};
    return fd >= 0 && fstat(fd, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// The descriptor named by a link in this process's descriptor directory
// (/proc/self/fd, or the thread's own), or -1 for any other link. The open
// directories keep the same inode for their whole use.
int descriptorOfLink(int dir, const char *name, int selfFds, int threadFds) {
    struct stat st {};
    if (fstat(dir, &st) != 0 || !(sameFile(selfFds, st) || sameFile(threadFds, st))) return -1;
    int fd = 0;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || fd > 9999) return -1;
        fd = fd * 10 + (*c - '0');
    }
    return fd;
}

// The root directory, as the process's own: an emulator that runs the
// program may show it another tree as "/" (its library prefix), but never
// as /proc/self/root.
int openRoot() {
    const int root = open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return root >= 0 ? root : open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Walks PATH as the kernel resolves it, link by link: true when it reaches a
// standard descriptor that holds a placeholder (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1 with standard output closed). Opening that would give the
// placeholder's /dev/null, and the line would vanish without a failure.
bool leadsToPlaceholder(const char *path) {
    if (!isStandardPlaceholder(0) && !isStandardPlaceholder(1) && !isStandardPlaceholder(2)) return false;
    const int selfFds = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int threadFds = open("/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    char rest[PATH_MAX * 2];
    const size_t length = strlen(path);
    if (length >= sizeof rest) return false;
    memcpy(rest, path, length + 1);
    int dir = path[0] == '/' ? openRoot() : open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool found = false;
    size_t links = 0;
    char *at = rest;
    while (dir >= 0) {
        while (*at == '/') ++at;
        if (*at == '\0') break;
        char *slash = strchr(at, '/');
        if (slash) *slash = '\0';
        const char *name = at;
        char *after = slash ? slash + 1 : at + strlen(at);
        struct stat st {};
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(st.st_mode)) {
            const int fd = descriptorOfLink(dir, name, selfFds, threadFds);
            if (fd >= 0) { // A descriptor's link leads to its file, whatever its text says.
                found = isStandardPlaceholder(fd);
                break;
            }
            char target[PATH_MAX];
            const ssize_t n = readlinkat(dir, name, target, sizeof target - 1);
            const size_t tail = strlen(after);
            if (n <= 0 || ++links > kMostLinks || static_cast<size_t>(n) + 1 + tail >= sizeof rest) break;
            // The link's text, then what followed it.
            memmove(rest + n + 1, after, tail + 1);
            memcpy(rest, target, static_cast<size_t>(n));
            rest[n] = '/';
            at = rest;
            if (target[0] == '/') {
                close(dir);
                dir = openRoot();
            }
            continue;
        }
        if (!slash) break; // The last name is the file itself, not a link.
        const int next = openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(dir);
        dir = next;
        at = after;
    }
    if (dir >= 0) close(dir);
    if (selfFds >= 0) close(selfFds);
    if (threadFds >= 0) close(threadFds);
    return found;
}

} // namespace

int32_t cmdlogdata(usage_fn, int32_t argc, char **argv) {
    if (argc < 3) {
        puts(
            "usage: logdata path message\n"
            " Command appends the message in the file indicated by path.\n"
            " If file does not exist it will be created.");
        return 1;
    }
    const char *path = argv[1];
    char *message = argv[2];
    // A closed standard descriptor's placeholder takes no line: a failed write.
    if (leadsToPlaceholder(path)) return -1;

    const int fd = open(path, kLogFlags, kLogMode);
    if (fd < 0) {
        printf("logdata: failed to open %s\n", path);
        return 1;
    }
    // Message and newline in one write, so that another appender's data never
    // lands between them.
    char newline = '\n';
    const size_t length = strlen(message);
    const struct iovec line[2] = {{message, length}, {&newline, 1}};
    // A write past the file-size limit fails with EFBIG instead of ending the
    // process; nothing is started meanwhile that could inherit the ignoring.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    const bool held = sigaction(SIGXFSZ, &ignore, &before) == 0;
    const ssize_t written = writev(fd, line, 2);
    if (held) sigaction(SIGXFSZ, &before, nullptr);
    const bool wroteAll = written >= 0 && static_cast<size_t>(written) == length + 1;
    // A FIFO, a terminal or /dev/null cannot be synced (EINVAL): what was
    // written there has arrived.
    const bool synced = fdatasync(fd) == 0 || errno == EINVAL;
    close(fd);
    return (wroteAll && synced) ? 0 : -1;
}
