// The few system calls the state layer makes besides open, read, write and
// close. On x86-64 they are made as the system calls themselves: each C
// library function is one more for every command's start to relocate and
// bind, and fstat one more symbol version to check, paid even by a command
// that never reaches them (docs/startup.md, "The state layer with the
// largest state"). Elsewhere they are the C library's. Each returns as the
// C library's does (-1 with errno set on failure).
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace sim::sys {

int fileStat(int fd, struct stat *st);         // As fstat.
uid_t effectiveUid();                          // As geteuid.
int changeMode(const char *path, mode_t mode); // As chmod.
int changeModeOf(int fd, mode_t mode);         // As fchmod.
int removeDir(const char *path);               // As rmdir.
int nap(long nanoseconds);                     // As nanosleep, for less than a second.
// fstatat of NAME in the directory dirFd, a link not followed.
int entryStat(int dirFd, const char *name, struct stat *st);
// getdents64: the directory's next entries into buf, as struct dirent64
// records; their length in bytes, 0 at the end.
long dirEntries(int fd, void *buf, size_t size);

} // namespace sim::sys
