// bladesim load --trace FILE: a platform trace (KORVA_TRACE) applied to the
// blade, so that the same commands run in the same order get the same
// answers; and the answer lines of scenario files.
#pragma once

#include "sim_state.h"

#include <string_view>

namespace sim {

// bladesim load --trace FILE: the exit status. Every line of the trace is
// checked first; a trace with any line that cannot be understood or
// replayed is refused whole, each such line named as "FILE:LINE: what".
int cmdLoadTrace(const char *path);

// A scenario's "answer OP [ANSWER...]" line, the words after "answer": the
// state's key for OP's queue into key (cap bytes) and the answers to append,
// or false with *why and *culprit.
bool parseAnswerLine(std::string_view words, char *key, size_t cap, std::string_view *answers,
                     const char **why, std::string_view *culprit);

// The blade's queues as scenario lines, one answer a line ("answer OP" for
// an empty queue).
void saveAnswerLines(Line &out);

} // namespace sim
