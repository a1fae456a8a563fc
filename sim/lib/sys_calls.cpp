#include "sys_calls.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim::sys {

#if defined(__x86_64__)
namespace {

// The system call NUMBER with up to four arguments; the C library's
// convention for the result. (x86-64's struct stat is the kernel's, so fstat
// needs no translation.)
long kernel(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    long result;
    register long fourth asm("r10") = d;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(fourth) : "rcx", "r11", "memory");
    if (result < 0 && result > -4096) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

} // namespace

int fileStat(int fd, struct stat *st) { return static_cast<int>(kernel(SYS_fstat, fd, reinterpret_cast<long>(st))); }
uid_t effectiveUid() { return static_cast<uid_t>(kernel(SYS_geteuid)); }
int changeMode(const char *path, mode_t mode) {
    return static_cast<int>(kernel(SYS_chmod, reinterpret_cast<long>(path), mode));
}
int changeModeOf(int fd, mode_t mode) { return static_cast<int>(kernel(SYS_fchmod, fd, mode)); }
int removeDir(const char *path) { return static_cast<int>(kernel(SYS_rmdir, reinterpret_cast<long>(path))); }
int nap(long nanoseconds) {
    const timespec pause{0, nanoseconds};
    return static_cast<int>(kernel(SYS_nanosleep, reinterpret_cast<long>(&pause), 0));
}
int entryStat(int dirFd, const char *name, struct stat *st) {
    return static_cast<int>(
        kernel(SYS_newfstatat, dirFd, reinterpret_cast<long>(name), reinterpret_cast<long>(st), AT_SYMLINK_NOFOLLOW));
}
long dirEntries(int fd, void *buf, size_t size) {
    return kernel(SYS_getdents64, fd, reinterpret_cast<long>(buf), static_cast<long>(size));
}

} // namespace sim::sys

// The library's open, read, write, close, flock and unlink, put in place of
// the C library's by the linker (--wrap, sim/CMakeLists.txt) in the shared
// library of an x86-64 build without sanitizers, whose interceptors they
// would pass by. The linker's names for them are __wrap_F.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
int __wrap_open(const char *path, int flags, ...) {
    long mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    return static_cast<int>(sim::sys::kernel(SYS_open, reinterpret_cast<long>(path), flags, mode));
}
ssize_t __wrap_read(int fd, void *buf, size_t n) {
    return sim::sys::kernel(SYS_read, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}
ssize_t __wrap_write(int fd, const void *buf, size_t n) {
    return sim::sys::kernel(SYS_write, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}
int __wrap_close(int fd) { return static_cast<int>(sim::sys::kernel(SYS_close, fd)); }
int __wrap_flock(int fd, int operation) { return static_cast<int>(sim::sys::kernel(SYS_flock, fd, operation)); }
int __wrap_unlink(const char *path) {
    return static_cast<int>(sim::sys::kernel(SYS_unlink, reinterpret_cast<long>(path)));
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace sim::sys {
#else
int fileStat(int fd, struct stat *st) { return fstat(fd, st); }
uid_t effectiveUid() { return geteuid(); }
int changeMode(const char *path, mode_t mode) { return chmod(path, mode); }
int changeModeOf(int fd, mode_t mode) { return fchmod(fd, mode); }
int removeDir(const char *path) { return rmdir(path); }
int nap(long nanoseconds) {
    const timespec pause{0, nanoseconds};
    return nanosleep(&pause, nullptr);
}
int entryStat(int dirFd, const char *name, struct stat *st) { return fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW); }
long dirEntries(int fd, void *buf, size_t size) { return static_cast<long>(getdents64(fd, buf, size)); }
#endif

} // namespace sim::sys
