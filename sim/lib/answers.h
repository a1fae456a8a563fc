// Queues of answers: what the next calls of one operation answer, in order,
// as a trace of a real blade gives them (bladesim load --trace) or a
// scenario's answer lines set them.
//
// The state keeps one line a queue, "answer.OP ANSWER...", before the
// blade's keys as faults are. An answer is the arguments of the calls it is
// for, when it is for some only, then a result and the settings that come
// with it:
//
//   [(ARG,...)] RESULT [KEY=VALUE...]
//   [(ARG,...)] *
//
// The arguments are those that select what the call reads or writes
// (kAnswerSelectors, sim_keys.h), numbers in decimal and texts in double
// quotes with the call log's escapes, exactly as argsWord writes them. A
// call of OP takes the first answer of its queue for its arguments or for
// any: its settings are made first (values as the state holds them, texts
// in double quotes with the call log's escapes); then a RESULT of 0 lets the
// call do its work on the state as it now is, and any other RESULT is
// returned without the work, as a fault's is. The answer "*", never used up,
// gives the calls it is for the simulated blade's own answer, as if no queue
// were there (a fault set on OP included), and says nothing: a queue that
// ends with it answers every call. A queue that is there but has
// no answer for the call answers nothing: the call then gets the simulated
// blade's own answer, and the process says so once on standard error.
// Without a queue for OP, its calls are as they were.
//
// The operations are those a fault can be set on, spinfab, the shell
// command of the spinfab test (kShellOp), and oscillatortest, a run of the
// test method (kTmethodOp), whose stand-ins take their own
// (standin-state spinfab, oscillatortest.cpp).
//
// Each answer taken is counted in the state's line "answer.taken N" until
// the next load, so that a save can say what the saved queues no longer
// hold.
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
// The line that counts the answers taken since the last load.
inline constexpr char kTakenKey[] = "answer.taken";
// A load's start of the count: the line goes and, when the state holds
// queues of answers, it must have room for the line the first take adds. A take never makes the state longer otherwise
// (each answer's words are longer than what it sets, and each count that needs one more digit takes an answer of at
// least one byte), so every answer a load accepts can be taken. False when there is no room (doc.full).
bool restartTaken(Doc &doc);

// The selecting arguments of one call: up to two numbers, or one text.
struct CallArgs {
    uint8_t numbers = 0;
    int64_t number[2] = {};
    const char *text = nullptr;
    size_t textLen = 0;
};
inline CallArgs numberArgs(int64_t a, int64_t b) { return CallArgs{2, {a, b}, nullptr, 0}; }
inline CallArgs textArg(const char *text, size_t n) { return CallArgs{0, {}, text, n}; }
// The arguments' word, "(1,3)" or "(\"-ports 3/0\\n\")", into out ("" for
// none); its length, or 0 when it does not fit.
size_t argsWord(const CallArgs &args, char *out, size_t cap);

// One answer of a queue: where its words begin and end, its arguments
// (empty for any call), where its result is, the result and where its settings are.
struct Unit {
    size_t begin, end;
    std::string_view args;
    size_t resultAt;
    int32_t result;
    size_t settings; // the position after the result
    bool lasting;    // "*": never used up, the blade's own answer
};
// The answer of q from *pos on; false at the end or on a word out of place.
bool nextUnit(std::string_view q, size_t *pos, Unit *u);

// Checks a queue's answers for operation OP (answerOpIndex) as the state
// writes them, or as a scenario's answer line does (argsAllowed false: the
// line's arguments go with OP): false, with *why and *culprit (the word at
// fault), when it is not one.
bool checkAnswers(int op, std::string_view answers, bool argsAllowed, const char **why, std::string_view *culprit);
// Checks the word ARGS, "(ARG,...)", for OP: false, with *why, when OP is
// not selected by such arguments or they are not written as argsWord
// writes them.
bool checkArgsWord(int op, std::string_view args, const char **why);
// Appends the answers (checked), each for the calls of ARGS ("" for any
// call), to the queue KEY, making it when it is not there; false, with
// doc.full, when the state has no room.
bool appendAnswers(Doc &doc, const char *key, std::string_view args, std::string_view answers);

// What a call of OP found in its queue.
enum class Taken : uint8_t {
    None,     // no queue for OP: the call is as it was
    Answer,   // its next answer, whose settings are now made
    NoneLeft, // a queue with no answer left for the call: the simulated blade answers
    Failed,   // the state could not be changed (e says why)
};

// What the taker reads from the state as the answer left it, in the same
// step as the taking (under the lock, before any other process can change
// it): read(ctx, doc) after the settings; false gives up the whole take.
struct AnswerRead {
    bool (*read)(void *ctx, Doc &doc) = nullptr;
    void *ctx = nullptr;
};
template <typename Read>
AnswerRead answerRead(Read &r) {
    return AnswerRead{[](void *f, Doc &doc) { return (*static_cast<Read *>(f))(doc); }, &r};
}

// Takes the next answer queued for OP for the call's arguments, with its
// settings, under the lock: Answer with *result when there was one, after
// read (when given) has read the state. A queue with none left for the call
// is NoneLeft, said on standard error (noAnswerLeft, sim_error.h), naming
// the call as "OP" or "OP(ARGS)".
Taken takeAnswer(const char *op, const CallArgs &args, int32_t *result, Error &e, AnswerRead read = {});

} // namespace sim
