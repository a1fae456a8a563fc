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
// Every queue of the blade is replaced by the trace's.
int cmdLoadTrace(const char *path);

// The default blade with the trace at PATH applied, in doc, touching no
// blade (bladesim save --trace); false, said on standard error, when the
// trace is refused or cannot be held.
bool traceState(const char *path, Doc &doc);

// A scenario's "answer OP[(ARG,...)] [ANSWER...]" line, the words after
// "answer": the state's key for OP's queue into key (cap bytes), the
// arguments the answers are for (empty: any call) and the answers to
// append, or false with *why and *culprit.
bool parseAnswerLine(std::string_view words, char *key, size_t cap, std::string_view *args, std::string_view *answers,
                     const char **why, std::string_view *culprit);

// KEY's value in the KEY VALUE lines being saved.
struct LinesFind {
    Text lines;
    bool operator()(const char *key, Text *value) const {
        size_t start, end;
        return findLine(lines.p, lines.n, false, key, &start, &end, value);
    }
};

// The queues of those lines as scenario lines, the answers for the same
// arguments on a line ("answer OP" for an empty queue).
void saveAnswerLines(const LinesFind &find, Line &out);

} // namespace sim
