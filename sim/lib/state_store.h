// The store of the simulated blade's state: the state file under its header,
// read once per process, and replaced under the directory's lock.
//
// The file's first line is a header: the format, its version, the number of
// bytes of the lines after it and a check of them. Readers take the file as it
// stands (it is only ever replaced, never changed); writers hold the
// directory's lock, write a new copy beside it and put it in its place in one
// step (an exchange of the two names, or a rename), so parallel commands
// neither lose an update nor see a torn file, and a killed one leaves the old
// state whole. A file that fails the header, the length or the check is
// damaged: it is never used or written over (only a reset replaces it).
//
// Every function that can fail returns false and says why in an Error; none
// prints.
#pragma once

#include "sim_error.h"
#include "sim_keys.h"
#include "state_doc.h"
#include "text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

inline constexpr size_t kStateCap = size_t{64} * 1024; // No state file reaches this size.
inline constexpr size_t kHeaderCap = 80;
inline constexpr char kMagic[] = "korva-sim-state 1 bytes ";
inline constexpr size_t kMagicLen = sizeof kMagic - 1;

// Writes the header for these lines into out (kHeaderCap bytes); its length.
size_t stateHeader(const char *lines, size_t len, char *out);
// True when text starts with a header that holds for the lines after it
// (format, version, length, check); *at is where they start.
bool headerHolds(const char *text, size_t len, size_t *at);

// Loads the state once per process, creating the default blade on first use.
// An unusable or damaged state stays so for the process: every later load
// gives the same error.
bool load(Error &e);
// Re-reads the state file (after another process may have changed it).
bool reload(Error &e);
// The loaded state's KEY VALUE lines (without the header).
Text stateText();
// Replaces the state, damaged or not, with the default blade, clearing the
// simulator's own leftovers; the new state is read back.
bool resetState(Error &e);

// KEY's value in the loaded state (false when not loaded or absent).
bool lookup(const char *key, Text *value);
// KEY's value as a decimal integer. A loaded state holds every key (the
// state the simulator writes always does); one without KEY's line, which
// only a hand-made file could be, reads as the key table's initial value.
int64_t lookupInt(const char *key);
// Same, for an indexed key such as pll.3.
int64_t lookupIntAt(const char *prefix, int64_t index);
// The value of the line PREFIX OP in the loaded state (a fault, "fail.OP",
// or a queue of answers, "answer.OP"), found among the fault lines and
// queues alone, which the load's pass has found at the front.
bool frontLine(std::string_view prefix, std::string_view op, Text *value);
inline bool faultLine(std::string_view op, Text *value) { return frontLine(kFaultPrefix, op, value); }
inline bool answerLine(std::string_view op, Text *value) { return frontLine(kAnswerPrefix, op, value); }
// False when the loaded state holds no fault line and no queue at all.
bool anyFault();
// False when it holds no queue of answers.
bool anyAnswer();
// True when the state is loaded and holds no fault line and no queue of
// answers. Every platform call asks, and most states hold none, so the
// answer is a flag read in the caller, not a call (docs/startup.md, "The
// state layer with the largest state").
namespace detail {
// A declaration, of a flag made constant-initialised in state_store.cpp.
extern bool g_loadedWithoutFaults; // NOLINT(bugprone-dynamic-static-initializers)
} // namespace detail
inline bool loadedWithoutFaults() { return detail::g_loadedWithoutFaults; }

// An edit of the state: called with the current lines; true to store them.
// One that returns false leaves the state as it is (an error only when the
// change did not fit: NoRoom).
struct EditRef {
    bool (*call)(void *edit, Doc &doc);
    void *edit;
};
bool transactRef(EditRef edit, Error &e);

// Under the lock: reads the current state, runs edit(doc) on it and stores
// the result when it returns true. The loaded state is the new one
// afterwards. Fails, storing nothing, when the state is damaged.
template <typename Edit>
bool transact(Error &e, Edit edit) {
    return transactRef(EditRef{[](void *f, Doc &doc) { return (*static_cast<Edit *>(f))(doc); }, &edit}, e);
}

} // namespace sim
