// The simulated blade's state: a directory holding a plain-text file of
// KEY VALUE lines, a call log and an error log.
//
// The file's first line is a header: the format, its version, the number of
// bytes of the lines after it and a check of them. Readers take the file as it
// stands (it is only ever replaced, never changed); writers hold the
// directory's lock, write a new copy beside it and put it in its place in one
// step (an exchange of the two names, or a rename), so parallel commands
// neither lose an update nor see a torn file, and a killed one leaves the old
// state whole. A file that fails the header, the length or the check,
// or whose lines are not what the simulator writes, is damaged: it is never
// used or written over (only a reset replaces it), and one line on standard
// error says which file, which line and what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

inline constexpr int32_t kSlots = 16;
inline constexpr size_t kRecordSize = 128; // one slot's parameter record

// Results the simulated platform refuses with; never 1 or 3, which the
// commands' callers read as other failures.
inline constexpr int32_t kErrNoState = 5;    // the state directory is unusable
inline constexpr int32_t kErrNoSlot = 6;     // no such slot in the chassis
inline constexpr int32_t kErrBadHandle = 9;  // handle not handed out, or closed
inline constexpr int32_t kErrRange = 22;     // argument outside what the device takes

struct Text {
    const char *p = nullptr;
    size_t n = 0;
};

// An editable copy of the state file.
struct Doc {
    char *buf;
    size_t len;
    size_t cap;
};

// The name the one line of diagnostics starts with: "korvasim" unless set.
void setProgram(const char *name);
// True once that line has been printed (it is printed once per process).
bool said();

// The state directory: $KORVA_SIM_DIR, else $XDG_STATE_HOME/korva-sim, else
// $HOME/.local/state/korva-sim, each used only when set to an absolute path
// (a KORVA_SIM_DIR that is not one is refused). Empty when none can be used.
const char *stateDir();
// The state directory the same rule gives for the environment as it is now,
// worked out afresh (stateDir keeps its first answer); false when the rule
// gives none.
bool currentStateDir(char *out, size_t cap);
// True when the state directory is known; otherwise prints why, once.
bool haveDir();

// Loads the state once per process, creating the default blade on first use.
// False, with the line printed, when the directory is unusable or the state
// damaged.
bool load();
// Re-reads the state file (after another process may have changed it).
bool reload();
// The loaded state's KEY VALUE lines (without the header).
Text stateText();
// Replaces the state, damaged or not, with the default blade.
bool resetState();

// What is wrong with a damaged state file: its line (0 for the file as a
// whole) and a text.
struct Damage {
    size_t line;
    char what[320];
};
// Checks a whole state file, its header and every line: false, with *damage,
// when it is damaged. (Loading checks only the header, the length and the
// check; this names what is wrong when they fail.)
bool checkState(const char *text, size_t len, Damage *damage);
// Writes the header for these lines into out (kHeaderCap bytes); its length.
inline constexpr size_t kHeaderCap = 80;
size_t stateHeader(const char *lines, size_t len, char *out);

// KEY's value in the loaded state.
bool lookup(const char *key, Text *value);
// KEY's value as a decimal integer; fallback when absent or not a number.
int64_t lookupInt(const char *key, int64_t fallback);
// Same, for an indexed key such as pll.3.
int64_t lookupIntAt(const char *prefix, int64_t index, int64_t fallback);

// Under the lock: reads the current state into a Doc (its lines, without the
// header), runs edit, and when it returns true stores the result. The loaded
// state is the new one afterwards. Fails, storing nothing, when the state is
// damaged.
using Edit = bool (*)(Doc &doc, void *ctx);
bool transact(Edit edit, void *ctx);

bool docFind(const Doc &doc, const char *key, Text *value);
bool docSet(Doc &doc, const char *key, const char *value, size_t n);
bool docSetInt(Doc &doc, const char *key, int64_t value);
bool docRemove(Doc &doc, const char *key);
// Replaces the whole document with the default blade.
bool docDefault(Doc &doc);

// Writes all n bytes to fd, through short writes and EINTR; false (errno set)
// when a write fails.
bool writeAll(int fd, const char *p, size_t n);
// Reads fd to its end into buf: the length in *len. False (errno set) when a
// read fails, and with EFBIG when the data fills all cap bytes.
bool readAll(int fd, char *buf, size_t cap, size_t *len);

// Text built piece by piece into a fixed buffer: the simulator's start-up
// path uses it instead of snprintf, which costs far more.
struct Line {
    char *buf;
    size_t cap;
    size_t n = 0;
    bool ok = true;
    Line(char *b, size_t c) : buf(b), cap(c) { if (cap) buf[0] = '\0'; }
    Line &add(const char *text, size_t len);
    Line &add(const char *text);
    Line &addInt(int64_t v);
    Line &addUint(uint64_t v);
};

// Strict decimal parse of a whole text; false on anything else.
bool parseInt(const char *p, size_t n, int64_t *out);

// True when the next call of OP is to fail; *result is what it returns.
// A fault with a count is used up one call at a time. An unusable state fails
// every call with kErrNoState.
bool faulted(const char *op, int32_t *result);

// Appends one line to the call log (nothing while the state is unusable).
void logCall(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Empties both logs.
bool clearLogs();

// Byte text <-> its one-line form: a zero byte as \0, backslash as \\,
// newline as \n, other control bytes as \xHH; with quote, " as \".
size_t escape(const uint8_t *bytes, size_t n, bool quote, char *out, size_t cap);
// Returns the number of bytes, or -1 on a bad escape or overflow.
long unescape(const char *text, size_t n, uint8_t *out, size_t cap);

// Where the stand-in programs live: $KORVA_SIM_LIBEXEC, else the
// installation's <libexec>/korva-sim, found from the simulator library.
const char *libexecDir();

} // namespace sim
