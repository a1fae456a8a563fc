// The parts of bladesim load --trace that its files share: the texts kept
// for the whole load, the words of the line being read, the processes of
// the trace, and the answers and settings the replay of each line makes.
// trace_read.cpp reads the lines, trace_replay.cpp replays each operation's,
// trace_answers.cpp builds the queues and the blade's settings from them and
// writes them into the state, and trace_load.cpp holds the verbs.
#pragma once

#include "answers.h"
#include "sim_state.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sim::trace {

constexpr size_t kFileCap = size_t{4} << 20;
constexpr size_t kArenaCap = size_t{4} << 20;
constexpr size_t kMaxAnswers = 32768;
constexpr size_t kMaxWords = 65536;
constexpr size_t kMaxSettings = 4;
constexpr size_t kMaxTracked = 160;
constexpr size_t kMaxProcesses = 256;

// Part of s, without substr: its range check would pull in the C++ runtime.
inline std::string_view piece(std::string_view s, size_t at, size_t n) { return std::string_view(s.data() + at, n); }
inline bool begins(std::string_view s, const char *start) {
    const size_t n = strlen(start);
    return s.size() >= n && memcmp(s.data(), start, n) == 0;
}

struct Span {
    size_t at = 0, len = 0;
    // The text, kept for the whole load.
    std::string_view view() const;
};

// A copy of text kept for the whole load, in *out; false when the load
// holds no more.
bool keep(std::string_view text, Span *out);

// A process of the trace, from its first line to its exit line.
struct Process {
    int64_t pid;
    size_t line;    // of its first line
    long devAnswer; // the answer of its last dev.open, or -1
    long runAnswer; // the answer of its test-method run's diagOpenTmethod, or -1
    bool open;
    Span params; // the parameter line its test method reads
};

// One line refused: "FILE:LINE: what", the file and the word at fault with
// their control bytes escaped, as a scenario's refusals show them.
bool refuse(const char *what, std::string_view culprit = {});

// The words of the line being read: blanks separate them, except inside
// double quotes, where a backslash takes the byte after it. wordAt(i) is
// word i, from 0, while i is below wordCount().
std::string_view wordAt(size_t i);
size_t wordCount();

// Word i as a number from min to max, into *out; refused with WHAT when it
// is missing or is not one.
bool number(size_t i, int64_t min, int64_t max, int64_t *out, const char *what);

// Word i as a quoted text, its bytes at rawText() and their count into
// *n; refused with WHAT when it is missing or is not one.
const uint8_t *rawText();
bool quotedText(size_t i, size_t *n, const char *what);

// The word after the field name NAME, from word i on.
size_t fieldAt(size_t from, std::string_view name);

// Reads and checks the whole trace at PATH, each line replayed; false, each
// bad line said, when it cannot be replayed.
bool readTrace(const char *path);

// Replays the line of operation OP of the process (trace_replay.cpp).
bool operation(Process &proc, std::string_view op);

// What the replayed state holds for a key, as far as the trace tells.
struct Tracked {
    char key[32];
    bool known; // false: a store the trace does not follow changed it
    Span stored;
};

// KEY's entry, or nullptr when nothing read or stored it yet.
Tracked *tracked(std::string_view key);
// KEY's entry, made when there is none; nullptr when no more can be held.
Tracked *track(std::string_view key);

// The state holds STORED for KEY from this answer on: the blade's own
// setting when nothing read or stored the key before, else a setting of the
// answer when the replayed state would hold something else. shown is the
// value as an answer's setting writes it.
bool settle(long answer, std::string_view key, std::string_view stored, std::string_view shown);
bool settleNumber(long answer, std::string_view key, int64_t v);
// A text: the state's form of its bytes, and quoted with escapes for a setting.
bool settleText(long answer, std::string_view key, const uint8_t *bytes, size_t n);
// The bytes in double quotes with the call log's escapes, as an answer's
// setting writes a text; the buffer is reused by the next call.
std::string_view quotedForm(const uint8_t *bytes, size_t n);
// A setting of the answer whatever the state would hold: for the values of
// answers that calls of other arguments may take before it.
bool attach(long answer, std::string_view key, std::string_view shown);
// A store the trace does not follow byte for byte: what the key holds is
// unknown from here on.
void unknownFrom(std::string_view key);

// An answer of NAME for the calls of ARGS (as argsWord writes them): its
// index, or -1 when refused.
long addAnswer(std::string_view name, int32_t result, const CallArgs &args = {});

// A value that every answer of OP sets for KEY alike is the blade's setting
// instead, as no answer can then change it: a trace of runs that all gave
// the same lines has them once.
bool hoistCommon(std::string_view op, std::string_view key);

// The blade's settings and every operation's queue, made anew, into doc.
bool editTrace(Doc &doc);

} // namespace sim::trace
