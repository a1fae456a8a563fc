// What went wrong in the simulator's state layer, as a value: the layer
// returns it and never prints; its caller turns it into one line with
// errorText (each kind of failure has one text, in sim_error.cpp) and says it
// under its own name ("korvasim: ...", "bladesim: ...").
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

enum class Problem : uint8_t {
    None,
    NoDir,        // no state directory from the environment
    DirRelative,  // KORVA_SIM_DIR is not an absolute path
    DirTooLong,   // the state directory's path is too long
    CreateDir,    // cannot create the state directory
    DirOwner,     // an existing state directory another user owns
    DirMode,      // an existing state directory writable by group or others
    Lock,         // cannot lock the state
    LockHeld,     // the lock stayed held by another process
    Read,         // cannot read the state file
    Write,        // cannot write the state
    Damaged,      // the state file fails its header or its lines
    NoRoom,       // a change would take the state to its limit
    CallLog,      // cannot write the call log
    ReadLog,      // cannot read a log (name: which)
    ErrLog,       // cannot write the error log
    ClearLogs,    // cannot clear the logs
    ResetBlocked, // something in the state directory keeps a reset from working
    NotDefault,   // a reset's state, read back, is not the default blade
};

// What a file in the state directory is, when it is not a regular file.
enum class FileKind : uint8_t { Regular, Link, Fifo, Socket, Device, Directory, Other };

// What is wrong with a damaged state file: its line (0 for the file as a
// whole) and a text.
struct Damage {
    size_t line;
    char what[320];
};

struct Error {
    Problem problem = Problem::None;
    int err = 0;                       // The failure's errno, when it had one.
    const char *name = nullptr;        // The file of the state directory concerned.
    FileKind kind = FileKind::Regular; // ... and what it is, when that is the reason
    uint32_t seconds = 0;              // LockHeld: how long it was waited on
    Damage damage;                     // Damaged: where and what (set only then)
    explicit operator bool() const { return problem != Problem::None; }
};

// The one line for e (without program name or newline) in out; its length.
size_t errorText(const Error &e, char *out, size_t cap);

// Says e on standard error as "PROGRAM: TEXT", once per process: the
// simulated platform's face and its stand-ins fail every later operation
// with the same cause, which is said at the first.
void reportOnce(const char *program, const Error &e);

// Says "PROGRAM: no answer left for CALL in its queue: the simulated blade
// answers" on standard error, once per process: a call whose queue of
// answers (answers.h) has none left for it gets the simulated blade's own
// answer, never silently. CALL is the operation and its selecting
// arguments, "hilGetPLLSync(1,3)" (takeAnswer, answers.h).
void noAnswerLeft(const char *program, const char *call);

} // namespace sim
