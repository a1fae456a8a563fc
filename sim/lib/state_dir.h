// The state directory and the rules for the files in it.
//
// The directory is $KORVA_SIM_DIR, else $XDG_STATE_HOME/korva-sim, else
// $HOME/.local/state/korva-sim, each used only when set to an absolute path
// (a KORVA_SIM_DIR that is not one is refused). One the simulator creates is
// 0700, whatever the umask; an existing one is used only when it belongs to
// the user and no one else may write in it. Its files (the state, its new
// copy, the lock, the logs) are opened without following a link and without
// blocking, and used only when regular files, created 0600.
#pragma once

#include "sim_error.h"

#include <cstddef>
#include <cstdint>

namespace sim {

inline constexpr size_t kPathCap = 4096;

// The state directory (the rule's first answer in this process); empty when
// the rule gives none.
const char *stateDir();
// The state directory the same rule gives for the environment as it is now,
// worked out afresh; false when the rule gives none.
bool currentStateDir(char *out, size_t cap);
// True when the rule gives a directory; otherwise e says why.
bool haveDir(Error &e);

// True when the state directory is there and may be used (its owner, its
// mode), once it has been created when create and missing. False with e set
// (CreateDir, DirOwner, DirMode) when it cannot be used; with create false,
// false with e unset when it is missing.
bool checkedDir(bool create, Error &e);
// NAME's path in the state directory, into out (kPathCap bytes).
bool pathInDir(const char *name, char *out);

// What tells a file from any other, and from itself after a change.
struct FileId {
    uint64_t dev, ino, size;
    int64_t sec, nsec; // The time of the last change.
    bool operator==(const FileId &) const = default;
};
// Opens NAME in the state directory (flags as open's; with O_CREAT the file
// is made 0600, and a missing directory is made first). A file that is not a
// regular one is never used: -1 with e.name and e.kind set, or e.err (errno)
// for any other failure; the caller sets e.problem. Without O_CREAT a missing
// directory is not made: -1 with e unset and e.err ENOENT. When id is given,
// it gets the file's FileId.
int openInDir(const char *name, int flags, Error &e, FileId *id = nullptr);

// What NAME in the state directory is, without following a link; Regular
// too when it is missing.
FileKind kindInDir(const char *name);

// True when the file of this device and inode number is the state directory
// or one of the entries in it, whatever its name (a hard link elsewhere to a
// file there is that file); false when the rule gives no directory or it
// cannot be opened. Nothing in the directory is opened but the directory.
bool keptInDir(uint64_t dev, uint64_t ino);

// The ways to remove NAME from the state directory: a file or link, or an
// empty directory. False (errno set) when it is there still; true when gone
// or missing.
bool removeInDir(const char *name);

} // namespace sim
