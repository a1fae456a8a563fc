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
// command of the spinfab test (kShellOp), whose stand-in takes its own
// (standin-state take-answer).
#pragma once

#include "sim_error.h"
#include "sim_keys.h"
#include "state_doc.h"

#include <cstdint>
#include <string_view>

namespace sim {

// True for OP that answers can be queued for.
inline bool answerOp(std::string_view op) { return answerOpIndex(op) >= 0; }
// True for "answer.OP" with such an OP.
bool answerKey(std::string_view key);

// Checks a queue's answers as the state and scenario lines write them:
// false, with *why and *culprit (the word at fault), when it is not one.
bool checkAnswers(std::string_view answers, const char **why, std::string_view *culprit);
// Appends the answers (checked) to the queue KEY, making it when it is not
// there; false when the state has no room.
bool appendAnswers(Doc &doc, const char *key, std::string_view answers);

// What a call of OP found in its queue.
enum class Taken : uint8_t {
    None,     // no queue for OP: the call is as it was
    Answer,   // its next answer, whose settings are now made
    NoneLeft, // a queue with no answer left: the simulated blade answers
    Failed,   // the state could not be changed (e says why)
};

// Takes the next answer queued for OP, with its settings, under the lock:
// Answer with *result when there was one. Whoever made the call says a
// queue with none left (noAnswerLeft, sim_error.h).
Taken takeAnswer(const char *op, int32_t *result, Error &e);

} // namespace sim
