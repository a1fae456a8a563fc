// Queues of answers: what the next calls of one operation answer, in order,
// as a trace of a real blade gives them (bladesim load --trace) or a
// scenario's answer lines set them.
//
// The state keeps one line a queue, "answer.OP ANSWER...", before the
// blade's keys as faults are. An answer is a result, then the settings that
// come with it:
//
//   RESULT [KEY=VALUE...]
//
// A call of OP takes the first answer of its queue: its settings are made
// first (values as the state holds them, texts in double quotes with the
// call log's escapes); then a RESULT of 0 lets the call do its work on the
// state as it now is, and any other RESULT is returned without the work, as
// a fault's is. A queue that is there but empty answers nothing: each call
// then gets the simulated blade's own answer, and the process says so once
// on standard error. Without a queue for OP, its calls are as they were.
//
// The operations are those a fault can be set on, and spinfab: the shell
// command of the spinfab test.
#pragma once

#include "sim_state.h"

#include <cstdint>
#include <string_view>

namespace sim {

inline constexpr char kAnswerPrefix[] = "answer.";
inline constexpr size_t kAnswerPrefixLen = sizeof kAnswerPrefix - 1;

// True for OP that answers can be queued for.
bool answerOp(std::string_view op);
// True for "answer.OP" with such an OP.
bool answerKey(std::string_view key);

// Checks a queue's answers as the state and scenario lines write them:
// false, with *why and *culprit (the word at fault), when it is not one.
bool checkAnswers(std::string_view answers, const char **why, std::string_view *culprit);
// Appends the answers (checked) to the queue KEY, making it when it is not
// there; false when the state has no room.
bool appendAnswers(Doc &doc, const char *key, std::string_view answers);

// Takes the next answer queued for OP, with its settings, under the lock:
// true with *result when there was one. (spinfab's stand-in takes its own
// through the take-answer stand-in.)
bool answered(const char *op, int32_t *result);

} // namespace sim
