// Scenario files: a blade written as one setting a line, applied to a blade
// whole or not at all.
//
//   KEY VALUE               as bladesim set takes it (names where the
//                           commands have them)
//   fail OP RESULT [COUNT]  as bladesim fail takes it
//   answer OP[(ARG,...)] [ANSWER...]
//                           appended to OP's queue of answers (answers.h)
//   # comment               blank lines too
#pragma once

#include "sim_state.h"

#include <cstddef>

namespace sim {

// A scenario file's text, every line of it checked.
struct Scenario {
    const char *name; // As given; "-" is standard input.
    const char *text;
    size_t len;
};

// Reads PATH ("-": standard input) and checks every line. When anything is
// wrong, prints why on standard error (for each bad line "FILE:LINE: what")
// and returns false. The text lives until the next call.
bool readScenario(const char *path, Scenario *out);

// Applies a checked scenario to doc, in order; false when the state has no
// room for it.
bool applyScenario(Doc &doc, const Scenario &scenario);
// Applies it to the blade in one change, whole or not at all; e says why not.
bool storeScenario(const Scenario &scenario, Error &e);

// bladesim load FILE / save FILE: the exit status. With a TRACE, save
// writes the default blade with that trace loaded, and no blade is read or
// changed.
int cmdLoad(const char *path);
int cmdSave(const char *path, const char *trace = nullptr);

} // namespace sim
