// What main does around the dispatch, for every command alike: standard
// descriptors that are really there, an exit status that shows a failure,
// and output that was really written.
#include "command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *invokedBaseName(int32_t argc, char **argv) {
    const char *invoked = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
    // What follows the last '/' (strrchr by hand: see argBeginsWith).
    const char *base = invoked;
    for (const char *p = invoked; *p != '\0'; ++p)
        if (*p == '/') base = p + 1;
    return base;
}

bool takeClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Standard input write-only, output and error read-only, so that any
        // use of them fails as it would on the closed descriptor. The lower
        // descriptors are open by now, so open takes this one.
        if (open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd) return false;
    }
    return true;
}

bool isStandardPlaceholder(int fd) {
    if (fd < 0 || fd > 2) return false;
    const int flags = fcntl(fd, F_GETFL);
    struct stat held {
    }, null{};
    return flags >= 0 && (flags & O_ACCMODE) == (fd == 0 ? O_WRONLY : O_RDONLY) && fstat(fd, &held) == 0 &&
           S_ISCHR(held.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           held.st_rdev == null.st_rdev;
}

int32_t exitStatusOf(int32_t result) {
    // The caller sees the low eight bits only.
    return (result != 0 && (static_cast<uint32_t>(result) & 0xffu) == 0) ? 255 : result;
}

int32_t finishStandardOutput(const char *name, int32_t status) {
    // An earlier failed write leaves its mark on the stream; closing writes
    // what is still buffered and closes the descriptor, and either can fail.
    // (The unlocked form is inline where the C library offers it, and the
    // process has one thread.)
    const bool failedBefore = ferror_unlocked(stdout) != 0;
    errno = 0;
    const bool closeFailed = fclose(stdout) != 0;
    if (!failedBefore && !closeFailed) return status;
    // The reason is known when the last write or the close failed.
    if (closeFailed && errno != 0) fprintf(stderr, "%s: write error: %s\n", name, strerror(errno));
    else fprintf(stderr, "%s: write error\n", name);
    return status != 0 ? status : 255;
}
