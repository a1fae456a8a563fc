#include "state_dir.h"

#include "sys_calls.h"
#include "text.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

enum class DirState : uint8_t { Unknown, Known, None, Relative, TooLong };
DirState g_dirState = DirState::Unknown;
char g_dir[kPathCap];
bool g_dirChecked = false; // True once the directory exists and passed its checks.

// The rule, applied to the environment as it is now.
DirState dirOf(char *out, size_t cap) {
    // Room for the names of the files inside.
    Line dir(out, cap - 16);
    // Each variable is used only when set to an absolute path; a relative one
    // would put the blade wherever the caller happens to run. A KORVA_SIM_DIR
    // names a blade on purpose, so one that is not absolute is refused rather
    // than passed over for another blade.
    DirState state = DirState::Known;
    if (const char *named = getenv("KORVA_SIM_DIR"); named && named[0] != '\0') {
        if (named[0] == '/') dir.add(named);
        else state = DirState::Relative;
    } else if (const char *xdg = getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
        dir.add(xdg).add("/korva-sim");
    } else if (const char *home = getenv("HOME"); home && *home == '/') {
        dir.add(home).add("/.local/state/korva-sim");
    } else {
        state = DirState::None;
    }
    if (state == DirState::Known && !dir.ok) state = DirState::TooLong;
    if (state != DirState::Known) out[0] = '\0';
    return state;
}

// fstat made as the system call (sys_calls.h): a C library function would be
// one more to bind at every start.
bool statOf(int fd, struct stat *st) { return sys::fileStat(fd, st) == 0; }

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISLNK(mode)) return FileKind::Link;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    if (S_ISDIR(mode)) return FileKind::Directory;
    return FileKind::Other;
}

bool cannotCreate(Error &e) {
    e.problem = Problem::CreateDir;
    e.err = errno;
    return false;
}

// Makes the directory and those above it that are missing, each 0700 (the
// mode set, not asked of the umask).
bool makeDirs(const char *path, Error &e) {
    char tmp[kPathCap];
    const size_t n = strlen(path);
    memcpy(tmp, path, n + 1);
    for (size_t i = 1; i <= n; ++i) {
        if (tmp[i] != '/' && tmp[i] != '\0') continue;
        const char saved = tmp[i];
        tmp[i] = '\0';
        if (mkdir(tmp, 0700) == 0) {
            if (sys::changeMode(tmp, 0700) != 0) return cannotCreate(e);
        } else if (errno != EEXIST) {
            return cannotCreate(e);
        }
        tmp[i] = saved;
    }
    return true; // A file in its place fails the directory's open, with ENOTDIR.
}

} // namespace

const char *stateDir() {
    if (g_dirState == DirState::Unknown) g_dirState = dirOf(g_dir, sizeof g_dir);
    return g_dir;
}

bool currentStateDir(char *out, size_t cap) { return cap > 16 && dirOf(out, cap) == DirState::Known; }

bool haveDir(Error &e) {
    stateDir();
    switch (g_dirState) {
    case DirState::Known: return true;
    case DirState::None: e.problem = Problem::NoDir; break;
    case DirState::Relative: e.problem = Problem::DirRelative; break;
    default: e.problem = Problem::DirTooLong; break;
    }
    return false;
}

bool pathInDir(const char *name, char *out) { return Line(out, kPathCap).add(g_dir).add("/").add(name).ok; }

bool checkedDir(bool create, Error &e) {
    if (g_dirChecked) return true;
    if (!haveDir(e)) return false;
    int fd = open(g_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (!makeDirs(g_dir, e)) return false;
        fd = open(g_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        // Missing, without create: no error, the caller decides.
        if (errno == ENOENT && !create) return false;
        e.problem = Problem::CreateDir;
        e.err = errno;
        return false;
    }
    // As ssh and gpg judge theirs: a blade another user could change is no
    // fixture to trust.
    struct stat st {};
    const bool statted = statOf(fd, &st);
    const int err = statted ? 0 : errno;
    close(fd);
    const uid_t me = sys::effectiveUid();
    if (!statted || st.st_uid != me || (st.st_mode & 022) != 0) {
        e.err = err;
        e.problem = !statted ? Problem::CreateDir : st.st_uid != me ? Problem::DirOwner : Problem::DirMode;
        return false;
    }
    g_dirChecked = true;
    return true;
}

int openInDir(const char *name, int flags, Error &e, FileId *id) {
    char path[kPathCap];
    if (!checkedDir((flags & O_CREAT) != 0, e) || !pathInDir(name, path)) {
        if (!e) e.err = ENOENT;
        return -1;
    }
    const int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        // A link (ELOOP), or a FIFO or socket without a reader (ENXIO): named
        // for what it is.
        const FileKind kind = (err == ELOOP || err == ENXIO) ? kindInDir(name) : FileKind::Regular;
        if (kind != FileKind::Regular && kind != FileKind::Directory) {
            e.name = name;
            e.kind = kind;
        }
        e.err = err;
        return -1;
    }
    struct stat st {};
    if (!statOf(fd, &st)) {
        e.err = errno;
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        const FileKind kind = kindOf(st.st_mode);
        close(fd);
        if (kind == FileKind::Directory) {
            e.err = EISDIR; // Reading or writing one would say so.
        } else {
            e.name = name;
            e.kind = kind;
        }
        return -1;
    }
    if (id) {
        *id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                     static_cast<int64_t>(st.st_mtim.tv_nsec)};
    }
    // Ours alone, whatever the umask made of it.
    if ((st.st_mode & 07777) != 0600 && sys::changeModeOf(fd, 0600) != 0) {
        e.err = errno;
        close(fd);
        return -1;
    }
    return fd;
}

FileKind kindInDir(const char *name) {
    char path[kPathCap];
    // The file itself, a link not followed, opened only to be looked at
    // (which never blocks): no lstat, for the reason statOf gives.
    const int fd = pathInDir(name, path) ? open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0) return FileKind::Regular;
    struct stat st {};
    const bool statted = statOf(fd, &st);
    close(fd);
    return statted ? kindOf(st.st_mode) : FileKind::Regular;
}

bool keptInDir(uint64_t dev, uint64_t ino) {
    const char *dir = stateDir();
    if (dir[0] == '\0') return false;
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    auto same = [dev, ino](const struct stat &st) {
        return static_cast<uint64_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino;
    };
    struct stat st {};
    bool kept = statOf(fd, &st) && same(st);
    // A file of another file system is none of the entries, whatever links
    // lead to it.
    if (!kept && static_cast<uint64_t>(st.st_dev) != dev) {
        close(fd);
        return false;
    }
    // Each entry looked at itself (a link not followed), "." and ".." passed
    // over: the latter is the directory above.
    alignas(8) char entries[2048];
    long got = 0;
    while (!kept && (got = sys::dirEntries(fd, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got && !kept;) {
            const char *entry = entries + at;
            uint16_t length = 0;
            memcpy(&length, entry + offsetof(struct dirent64, d_reclen), sizeof length);
            const char *name = entry + offsetof(struct dirent64, d_name);
            const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
            kept = !dots && sys::entryStat(fd, name, &st) == 0 && same(st);
            if (length == 0) break;
            at += length;
        }
    }
    close(fd);
    return kept;
}

bool removeInDir(const char *name) {
    char path[kPathCap];
    if (!pathInDir(name, path)) return false;
    if (unlink(path) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    return sys::removeDir(path) == 0 || errno == ENOENT;
}

} // namespace sim
