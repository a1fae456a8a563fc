// bladesim load --trace: a trace's lines turned into the blade's state and
// queues of answers (answers.h).
//
// The values a command read become the state they were read from: the first
// one of each key a setting of the blade, a later one that differs from
// what the replayed state would then hold a setting made with the answer of
// that call. Results become answers, in the order of the trace, one queue an
// operation, each for the calls of its selecting arguments
// (kAnswerSelectors). The values of one exchange go with the answer of its
// first call, as the simulated blade reads them there: the device's with
// dev.open. A test-method run's output and end status are an answer of its
// own (oscillatortest, for its parameters), and spinfab's exit status goes
// with its shell command's (for its arguments); both are always settings of
// the answer, which their stand-ins read as they take it, since runs for
// other arguments may come between in a replay.
#include "trace_load.h"

#include "answers.h"
#include "exit_status.h"
#include "platform_io.h"
#include "sim_keys.h"
#include "sim_names.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kFileCap = size_t{4} << 20;
constexpr size_t kArenaCap = size_t{4} << 20;
constexpr size_t kMaxAnswers = 32768;
constexpr size_t kMaxWords = 65536;
constexpr size_t kMaxSettings = 4;
constexpr size_t kMaxTracked = 160;
constexpr size_t kMaxProcesses = 256;

// Part of s, without substr: its range check would pull in the C++ runtime.
std::string_view piece(std::string_view s, size_t at, size_t n) { return std::string_view(s.data() + at, n); }
bool begins(std::string_view s, const char *start) {
    const size_t n = strlen(start);
    return s.size() >= n && memcmp(s.data(), start, n) == 0;
}

// Texts kept for the whole load.
char g_arena[kArenaCap];
size_t g_used = 0;

struct Span {
    size_t at = 0, len = 0;
    std::string_view view() const { return std::string_view(g_arena + at, len); }
};

bool keep(std::string_view text, Span *out) {
    if (text.size() > kArenaCap - g_used) return false;
    memcpy(g_arena + g_used, text.data(), text.size());
    *out = Span{g_used, text.size()};
    g_used += text.size();
    return true;
}

struct Answer {
    size_t op;
    Span args; // "(ARG,...)", or empty: for any call
    int32_t result;
    size_t settings;
    Span setting[kMaxSettings]; // KEY=VALUE
};
Answer g_answers[kMaxAnswers];
size_t g_answerCount = 0;

// What the replayed state holds for a key, as far as the trace tells.
struct Tracked {
    char key[32];
    bool known; // false: a store the trace does not follow changed it
    Span stored;
};
Tracked g_tracked[kMaxTracked];
size_t g_trackedCount = 0;
Span g_head[kMaxTracked]; // "KEY VALUE": the blade's settings
size_t g_headCount = 0;

struct Process {
    int64_t pid;
    size_t line;     // of its first line
    long devAnswer;  // the answer of its last dev.open, or -1
    long runAnswer;  // the answer of its test-method run's diagOpenTmethod, or -1
    bool open;
    Span params; // the parameter line its test method reads
};
Process g_processes[kMaxProcesses];

const char *g_path = "";
size_t g_line = 0;
size_t g_bad = 0;

// One line refused: "FILE:LINE: what", the file and the word at fault with
// their control bytes escaped, as a scenario's refusals show them.
bool refuse(const char *what, std::string_view culprit = {}) {
    ++g_bad;
    fprintf(stderr, "%s:%zu: %s", shown(g_path), g_line, what);
    if (!culprit.empty()) fprintf(stderr, ": %s", shown(piece(culprit, 0, culprit.size() > 60 ? 60 : culprit.size())));
    fputc('\n', stderr);
    return false;
}

// The words of a line: blanks separate them, except inside double quotes,
// where a backslash takes the byte after it.
std::string_view g_words[kMaxWords];
size_t g_wordCount = 0;

bool splitWords(std::string_view line) {
    g_wordCount = 0;
    size_t pos = 0;
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t e = pos;
        bool quoted = false;
        for (; e < line.size() && (quoted || line[e] != ' '); ++e) {
            if (line[e] == '"') quoted = !quoted;
            else if (quoted && line[e] == '\\' && e + 1 < line.size()) ++e;
        }
        if (quoted) return refuse("a text whose quote is not closed", piece(line, pos, line.size() - pos));
        if (g_wordCount == kMaxWords) return refuse("a line of more words than any trace line");
        g_words[g_wordCount++] = piece(line, pos, e - pos);
        pos = e;
    }
    return true;
}

bool number(size_t i, int64_t min, int64_t max, int64_t *out, const char *what) {
    if (i >= g_wordCount) return refuse(what);
    const std::string_view w = g_words[i];
    if (!parseInt(w.data(), w.size(), out) || *out < min || *out > max) return refuse(what, w);
    return true;
}

// A quoted text's bytes.
uint8_t g_raw[kFileCap];
bool quotedText(size_t i, size_t *n, const char *what) {
    if (i >= g_wordCount) return refuse(what);
    const std::string_view w = g_words[i];
    const long got = (w.size() >= 2 && w.front() == '"' && w.back() == '"')
                         ? unescape(w.data() + 1, w.size() - 2, g_raw, sizeof g_raw)
                         : -1;
    if (got < 0) return refuse(what, w);
    *n = static_cast<size_t>(got);
    return true;
}

// The word after the field name NAME, from word i on.
size_t fieldAt(size_t from, std::string_view name) {
    for (size_t i = from; i + 1 < g_wordCount; ++i)
        if (g_words[i] == name) return i + 1;
    return g_wordCount;
}

Tracked *tracked(std::string_view key) {
    for (size_t i = 0; i < g_trackedCount; ++i)
        if (std::string_view(g_tracked[i].key) == key) return &g_tracked[i];
    return nullptr;
}

Tracked *track(std::string_view key) {
    if (Tracked *t = tracked(key)) return t;
    if (g_trackedCount == kMaxTracked) return nullptr;
    Tracked &t = g_tracked[g_trackedCount++];
    Line(t.key, sizeof t.key).add(key.data(), key.size());
    t.known = false;
    return &t;
}

// The state holds STORED for KEY from this answer on: the blade's own
// setting when nothing read or stored the key before, else a setting of the
// answer when the replayed state would hold something else. shown is the
// value as an answer's setting writes it.
bool settle(long answer, std::string_view key, std::string_view stored, std::string_view shown) {
    Tracked *t = tracked(key);
    if (t != nullptr && t->known && t->stored.view() == stored) return true;
    char line[48];
    if (t == nullptr) {
        t = track(key);
        const Line k = Line(line, sizeof line).add(key.data(), key.size()).add(" ");
        Span head{}, value{};
        if (t == nullptr || !keep(std::string_view(line, k.n), &head) || !keep(stored, &value) ||
            !keep(stored, &t->stored))
            return refuse("a trace larger than one blade can replay");
        head.len += value.len; // the value right after the key
        g_head[g_headCount++] = head;
        t->known = true;
        return true;
    }
    Answer &a = g_answers[answer];
    const Line k = Line(line, sizeof line).add(key.data(), key.size()).add("=");
    Span set{};
    if (answer < 0 || a.settings == kMaxSettings || !keep(std::string_view(line, k.n), &set) ||
        !keep(shown, &set))
        return refuse("a trace larger than one blade can replay");
    set.at -= k.n;
    set.len += k.n;
    a.setting[a.settings++] = set;
    // What the state stores, which the next read is compared with.
    t->known = keep(stored, &t->stored);
    return t->known || refuse("a trace larger than one blade can replay");
}

// A setting of the answer whatever the state would hold: for the values of
// answers that calls of other arguments may take before it.
bool attach(long answer, std::string_view key, std::string_view shown) {
    Answer &a = g_answers[answer];
    char line[48];
    const Line k = Line(line, sizeof line).add(key.data(), key.size()).add("=");
    Span set{};
    if (a.settings == kMaxSettings || !keep(std::string_view(line, k.n), &set) || !keep(shown, &set))
        return refuse("a trace larger than one blade can replay");
    set.at -= k.n;
    set.len += k.n;
    a.setting[a.settings++] = set;
    return true;
}

bool settleNumber(long answer, std::string_view key, int64_t v) {
    char digits[24];
    const Line d = Line(digits, sizeof digits).addInt(v);
    const std::string_view s(digits, d.n);
    return settle(answer, key, s, s);
}

// A text: the state's form of its bytes, and quoted with escapes for a setting.
bool settleText(long answer, std::string_view key, const uint8_t *bytes, size_t n) {
    static char stored[kFileCap], quoted[kFileCap];
    const size_t sn = escape(bytes, n, false, stored, sizeof stored);
    quoted[0] = '"';
    const size_t qn = escape(bytes, n, true, quoted + 1, sizeof quoted - 2);
    quoted[qn + 1] = '"';
    return settle(answer, key, std::string_view(stored, sn), std::string_view(quoted, qn + 2));
}

// A store the trace does not follow byte for byte: what the key holds is
// unknown from here on.
void unknownFrom(std::string_view key) {
    if (Tracked *t = track(key)) t->known = false;
}

// An answer of NAME for the calls of ARGS (as argsWord writes them).
long addAnswer(std::string_view name, int32_t result, const CallArgs &args = {}) {
    if (g_answerCount == kMaxAnswers) return refuse("a trace of more calls than one blade can replay"), -1;
    const int op = answerOpIndex(name);
    if (op < 0) return refuse("an operation whose answers cannot be queued", name), -1;
    char word[1200];
    Span kept{};
    const size_t n = argsWord(args, word, sizeof word);
    if ((args.numbers > 0 || args.text != nullptr) && (n == 0 || !keep(std::string_view(word, n), &kept)))
        return refuse("a trace larger than one blade can replay"), -1;
    Answer &a = g_answers[g_answerCount];
    a = Answer{static_cast<size_t>(op), kept, result, 0, {}};
    return static_cast<long>(g_answerCount++);
}

Process *processOf(int64_t pid) {
    for (Process &p : g_processes)
        if (p.open && p.pid == pid) return &p;
    return nullptr;
}

// The indexed key PREFIX.INDEX in key (cap bytes).
std::string_view keyFor(char *key, size_t cap, std::string_view prefix, int64_t index) {
    const Line line = Line(key, cap).add(prefix.data(), prefix.size()).add(".").addInt(index);
    return std::string_view(key, line.n);
}

// The simulated blade has unit 1 and slots 0 to 15, and refuses any other
// with a result of its own: a call the blade answered otherwise cannot be
// replayed.
bool slotOk(int64_t unit, int64_t slot) {
    if (unit == 1 && slot >= 0 && slot < kSlots) return true;
    char what[160];
    Line(what, sizeof what).add("unit ").addInt(unit).add(", slot ").addInt(slot)
        .add(": the simulated blade has unit 1, slots 0 to 15, and cannot answer this call as the blade did");
    return refuse(what);
}

bool mmiOk(int64_t dev, int64_t reg, int64_t count) {
    bool known = false;
    for (const uint32_t r : kMmiRegisters) known = known || r == reg;
    if (dev == 8 && count == 1 && known) return true;
    return refuse("an MMI call the simulated blade refuses (device 8, one byte, the registers of mmi.N)");
}

// One operation's line: its words from 2 to args + 1 are its arguments,
// res its result's, and after that the values returned.
struct Call {
    Process *proc;
    std::string_view op;
    size_t args, res;
    int64_t rc;
    bool argCount(size_t n) const { return args == n || refuse("an operation with other arguments than its own", op); }
    int32_t r32() const { return static_cast<int32_t>(rc); }
};

bool modInit(const Call &c) {
    int64_t v = 0;
    // The handle is written whatever the result.
    const long a = addAnswer(c.op, c.r32());
    return c.argCount(0) && number(fieldAt(c.res, "handle"), 0, kU32Max, &v, "a handle out of range") && a >= 0 &&
           settleNumber(a, tableKey("modinit.handle"), v);
}

bool modClose(const Call &c) { return c.argCount(0) && addAnswer(c.op, c.r32()) >= 0; }

bool burnInData(const Call &c) {
    const bool set = c.op == "hilSetBladeBurnInData";
    int64_t a0 = 0, a1 = 0, a2 = 0;
    char key[48];
    size_t n = 0;
    if (!c.argCount(set ? 4 : 3) || !number(2, kI32Min, kI32Max, &a0, "a unit out of range") ||
        !number(3, kI32Min, kI32Max, &a1, "a slot out of range") ||
        !number(4, 0, static_cast<int64_t>(kRecordSize) - 1, &a2, "an offset outside the record"))
        return false;
    const long a = addAnswer(c.op, c.r32(), numberArgs(a0, a1));
    if (a < 0 || c.rc != 0) return a >= 0;
    if (!slotOk(a0, a1)) return false;
    keyFor(key, sizeof key, tableKey("nvram"), a1);
    if (set) {
        unknownFrom(key);
        return quotedText(5, &n, "a text that is not in double quotes");
    }
    if (!quotedText(fieldAt(c.res, "record"), &n, "a record that is not in double quotes")) return false;
    // The record as the blade holds it: from the offset on, its last byte a zero.
    uint8_t record[kRecordSize] = {};
    const size_t room = kRecordSize - static_cast<size_t>(a2);
    memcpy(record + a2, g_raw, n < room ? n : room);
    record[kRecordSize - 1] = 0;
    size_t used = kRecordSize;
    while (used > 0 && record[used - 1] == 0) --used;
    return settleText(a, key, record, used);
}

// The calls of a unit, a slot and a third argument.
bool slotCall(const Call &c) {
    int64_t a0 = 0, a1 = 0, a2 = 0, v = 0;
    char key[48];
    if (!c.argCount(3) || !number(2, kI32Min, kI32Max, &a0, "a unit out of range") ||
        !number(3, kI32Min, kI32Max, &a1, "a slot out of range") ||
        !number(4, kI32Min, kI32Max, &a2, "an argument out of range"))
        return false;
    const long a = addAnswer(c.op, c.r32(), numberArgs(a0, a1));
    if (a < 0 || c.rc != 0) return a >= 0;
    if (!slotOk(a0, a1)) return false;
    if (c.op == "hilSetMarginVoltage") return true; // no command reads it back
    if (c.op == "hilSetErrLogMode") {
        if (a2 != 1 && a2 != 2) return refuse("a log mode the simulated blade refuses (1 or 2)");
        keyFor(key, sizeof key, tableKey("logmode"), a1);
        if (Tracked *t = track(key)) {
            char digits[24];
            const Line d = Line(digits, sizeof digits).addInt(a2);
            t->known = keep(std::string_view(digits, d.n), &t->stored);
        }
        return true;
    }
    const bool pll = c.op == "hilGetPLLSync";
    return number(fieldAt(c.res, pll ? "state" : "mode"), pll ? 0 : kI32Min, pll ? 255 : kI32Max, &v,
                  "a value out of range") &&
           settleNumber(a, keyFor(key, sizeof key, pll ? tableKey("pll") : tableKey("logmode"), a1), v);
}

// The calls of one argument: the reference clock's and the CP slot's.
bool oneArgCall(const Call &c) {
    int64_t a0 = 0, v = 0;
    if (!c.argCount(1) || !number(2, kI32Min, kI32Max, &a0, "an argument out of range")) return false;
    const long a = addAnswer(c.op, c.r32());
    if (a < 0 || c.rc != 0) return a >= 0;
    if (c.op == "hilSetReferenceClock") {
        if (a0 != 0 && a0 != 1) return refuse("a clock state the simulated blade refuses (0 or 1)");
        if (Tracked *t = track(tableKey("refclock"))) t->known = keep(a0 ? "1" : "0", &t->stored);
        return true;
    }
    const bool clock = c.op == "hilGetReferenceClock";
    return number(fieldAt(c.res, clock ? "state" : "slot"), kI32Min, kI32Max, &v, "a value out of range") &&
           settleNumber(a, clock ? tableKey("refclock") : tableKey("cpslot"), v);
}

bool hwTrigger(const Call &c) {
    int64_t a0 = 0, a1 = 0, a2 = 0;
    if (!c.argCount(5) || !number(2, 0, kU32Max, &a0, "a unit out of range") ||
        !number(3, kI32Min, kI32Max, &a1, "a slot out of range") || !number(6, 0, kU32Max, &a2, "a state out of range"))
        return false;
    // The simulated blade takes the unit as a signed number, as the other calls' units.
    const int64_t unit = static_cast<int32_t>(static_cast<uint32_t>(a0));
    const long a = addAnswer(c.op, c.r32(), numberArgs(unit, a1));
    if (a < 0 || c.rc != 0) return a >= 0;
    return slotOk(a0, a1) && (a2 <= 1 || refuse("a trigger state the simulated blade refuses (0 or 1)"));
}

bool mmiData(const Call &c) {
    int64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0, v = 0;
    char key[48];
    if (!c.argCount(4) || !number(2, kI32Min, kI32Max, &a0, "a device out of range") ||
        !number(3, 0, kU32Max, &a1, "a register out of range") || !number(4, 0, kU32Max, &a2, "a count out of range") ||
        !number(5, 0, 255, &a3, "a byte out of range"))
        return false;
    const long a = addAnswer(c.op, c.r32(), numberArgs(a0, a1));
    if (a < 0 || c.rc != 0) return a >= 0;
    if (!mmiOk(a0, a1, a2)) return false;
    keyFor(key, sizeof key, tableKey("mmi"), a1);
    if (c.op == "hilSetMMIData") {
        if (Tracked *t = track(key)) {
            char digits[8];
            const Line d = Line(digits, sizeof digits).addInt(a3);
            t->known = keep(std::string_view(digits, d.n), &t->stored);
        }
        return true;
    }
    return number(fieldAt(c.res, "value"), 0, 255, &v, "a byte out of range") && settleNumber(a, key, v);
}

// Its result is the stream, or null: no number.
bool openTmethod(const Call &c) {
    if (!c.argCount(1)) return false;
    if (g_words[2] != "oscillatortest") return refuse("a test method the simulated blade does not have", g_words[2]);
    const bool stream = g_words[c.res] == "stream";
    if (!stream && g_words[c.res] != "null") return refuse("diagOpenTmethod gives stream or null", g_words[c.res]);
    c.proc->runAnswer = addAnswer(c.op, stream ? 0 : 1);
    c.proc->params = Span{};
    return c.proc->runAnswer >= 0;
}

bool sendParams(const Call &c) {
    size_t n = 0;
    if (!c.argCount(2) || !quotedText(2, &n, "parameters that are not in double quotes") ||
        addAnswer(c.op, c.r32(), textArg(reinterpret_cast<const char *>(g_raw), n)) < 0)
        return false;
    // What the test method reads of them: their first line (as a 512-byte
    // fgets takes it), or nothing when they were not sent.
    size_t line = 0;
    while (c.rc == 0 && line < n && line < 511 && g_raw[line++] != '\n') {
    }
    return keep(std::string_view(reinterpret_cast<const char *>(g_raw), line), &c.proc->params) ||
           refuse("a trace larger than one blade can replay");
}

bool tmethodStatus(const Call &c) {
    int64_t v = 0;
    if (!c.argCount(0) || addAnswer(c.op, c.r32()) < 0) return false;
    // The run's output and end status: an answer of the run's own, for its
    // parameters, which the stand-in takes.
    size_t n = 0;
    if (!quotedText(fieldAt(c.res, "output"), &n, "a test-method output that is not in double quotes")) return false;
    if (c.proc->runAnswer < 0) return refuse("a status request without a test-method run");
    if (c.rc == 0 && !number(fieldAt(c.res, "status"), 0, kU32Max, &v, "an end status out of range")) return false;
    if (v > 255) return refuse("an end status above 255, which the test method's stand-in cannot end with");
    const std::string_view params = c.proc->params.view();
    const long run = addAnswer(kTmethodOp, 0, textArg(params.data(), params.size()));
    static char quoted[kFileCap];
    quoted[0] = '"';
    const size_t qn = escape(g_raw, n, true, quoted + 1, sizeof quoted - 2);
    quoted[qn + 1] = '"';
    if (run < 0 || !attach(run, tableKey("tmethod.output"), std::string_view(quoted, qn + 2))) return false;
    // A failed status request gave no end status: the stand-in's is kept.
    if (c.rc != 0) return true;
    char digits[24];
    const Line d = Line(digits, sizeof digits).addInt(v);
    return attach(run, tableKey("tmethod.status"), std::string_view(digits, d.n));
}

bool devOpen(const Call &c) {
    int64_t v = 0;
    if (!c.argCount(0)) return false;
    if (c.rc >= 0) return (c.proc->devAnswer = addAnswer(c.op, 0)) >= 0;
    // A failed open: its errno is the answer, as bladesim fail dev.open takes it.
    if (!number(fieldAt(c.res, "errno"), 1, kI32Max, &v, "a failed open without its errno")) return false;
    c.proc->devAnswer = -1;
    return addAnswer(c.op, static_cast<int32_t>(v)) >= 0;
}

// The device's requests: its stats and its table.
bool devRequest(const Call &c) {
    int64_t v = 0;
    if (!c.argCount(0) || addAnswer(c.op, c.r32()) < 0) return false;
    if (c.rc != 0) return true;
    if (c.proc->devAnswer < 0) return refuse("a device request without the device's open");
    if (c.op == "dev.stats") {
        const size_t w = fieldAt(c.res, "record");
        return number(w + 2, 0, kU32Max, &v, "a sin_stats record of other than four words") &&
               settleNumber(c.proc->devAnswer, tableKey("dev.entries"), v);
    }
    const size_t w = fieldAt(c.res, "entries");
    if (!number(w, 0, kU32Max, &v, "a table without its entries")) return false;
    if (static_cast<int64_t>(g_wordCount - w - 1) != v) return refuse("a table of other than the entries it gives");
    // The first CPU clock entry (type 9, index 1) is the one the command takes.
    for (size_t e = w + 1; e < g_wordCount; ++e) {
        uint32_t word[kSinEntrySize / 4] = {};
        size_t k = 0, pos = 0;
        const std::string_view entry = g_words[e];
        while (pos <= entry.size() && k < sizeof word / sizeof word[0]) {
            size_t comma = entry.find(',', pos);
            if (comma == std::string_view::npos) comma = entry.size();
            int64_t x;
            if (!parseInt(entry.data() + pos, comma - pos, &x) || x < 0 || x > kU32Max)
                return refuse("a table entry that is not 21 words", entry);
            word[k++] = static_cast<uint32_t>(x);
            pos = comma + 1;
        }
        if (k != sizeof word / sizeof word[0] || pos <= entry.size())
            return refuse("a table entry that is not 21 words", entry);
        if (word[kSinEntryTypeOffset / 4] == 9 && word[kSinEntryIndexOffset / 4] == 1)
            return settleNumber(c.proc->devAnswer, tableKey("dev.cpuentry"), 1) &&
                   settleNumber(c.proc->devAnswer, tableKey("cpu.hz"), word[kSinEntryValueOffset / 4]);
    }
    return settleNumber(c.proc->devAnswer, tableKey("dev.cpuentry"), 0);
}

bool devClose(const Call &c) { return c.argCount(0); } // its result is looked at by no command

bool shell(const Call &c) {
    size_t n = 0;
    if (!c.argCount(1) || !quotedText(2, &n, "a shell command that is not in double quotes")) return false;
    const std::string_view command(reinterpret_cast<const char *>(g_raw), n);
    // The error log's command: its stand-in records the entry again.
    if (begins(command, kForceErrorPath)) return true;
    if (!begins(command, "spinfab "))
        return refuse("a shell command the simulated blade does not run", command);
    // The exit status is the stand-in's to give. A shell ended by a
    // signal (one that ran spinfab in its place) the stand-in cannot
    // give again: its shell reports the signal as an exit status.
    const auto status = static_cast<uint32_t>(c.r32());
    if ((status & 0xffff00ffu) != 0)
        return refuse("a spinfab shell command ended by a signal or with a status no shell gives, "
                      "which the stand-in cannot end with");
    // Its arguments as the stand-in is given them: the shell's words after
    // "spinfab", joined by one blank.
    static char args[kFileCap];
    Line joined(args, sizeof args);
    size_t pos = 8;
    while (pos < command.size()) {
        if (command[pos] == ' ' || command[pos] == '\t' || command[pos] == '\n') {
            ++pos;
            continue;
        }
        size_t e = pos;
        while (e < command.size() && command[e] != ' ' && command[e] != '\t' && command[e] != '\n') ++e;
        if (joined.n > 0) joined.add(" ");
        joined.add(command.data() + pos, e - pos);
        pos = e;
    }
    const long a = addAnswer(kShellOp, 0, textArg(args, joined.n));
    char digits[8];
    const Line d = Line(digits, sizeof digits).addUint((status >> 8) & 0xffu);
    return a >= 0 && attach(a, tableKey("spinfab.exit"), std::string_view(digits, d.n));
}

// The operations of kOps, the device's close and the shell, each with
// what replays its line.
struct Replay {
    std::string_view op;
    bool (*replay)(const Call &);
};
constexpr std::array<Replay, 22> kReplays{{
    {"sysModInit_v1", modInit},
    {"sysModClose", modClose},
    {"hilSetBladeBurnInData", burnInData},
    {"hilGetBladeBurnInData", burnInData},
    {"hilSetMarginVoltage", slotCall},
    {"hilGetErrLogMode", slotCall},
    {"hilSetErrLogMode", slotCall},
    {"hilGetReferenceClock", oneArgCall},
    {"hilSetReferenceClock", oneArgCall},
    {"hilGetPLLSync", slotCall},
    {"sysCtrlGetCpSlot", oneArgCall},
    {"sysCtrlHWTrigger", hwTrigger},
    {"hilGetMMIData", mmiData},
    {"hilSetMMIData", mmiData},
    {"diagOpenTmethod", openTmethod},
    {"diagSendparamToTmethod", sendParams},
    {"dev.open", devOpen},
    {"dev.stats", devRequest},
    {"dev.table", devRequest},
    {"tmethod.status", tmethodStatus},
    {"dev.close", devClose},
    {"system", shell},
}};

// The line's operation, its words from 2 on: arguments, "->", the result
// and the values returned.
bool operation(Process &proc, std::string_view op) {
    size_t arrow = 2;
    while (arrow < g_wordCount && g_words[arrow] != "->") ++arrow;
    if (arrow + 1 >= g_wordCount) return refuse("an operation without \"-> RESULT\"");
    const Replay *r = nullptr;
    for (const Replay &e : kReplays)
        if (e.op == op) r = &e;
    Call call{&proc, op, arrow - 2, arrow + 1, 0};
    // diagOpenTmethod's result is its stream; any other's, one known or not, a number.
    if (!(r != nullptr && r->replay == openTmethod) &&
        !number(call.res, kI32Min, kI32Max, &call.rc, "a result out of range"))
        return false;
    if (r == nullptr) return refuse("an operation the platform does not have", op);
    return r->replay(call);
}

bool traceLine(std::string_view line) {
    if (line.empty()) return refuse("an empty line");
    if (memchr(line.data(), '\0', line.size())) return refuse("a zero byte in the line");
    if (!splitWords(line)) return false;
    int64_t pid = 0;
    if (g_wordCount < 2 || !parseInt(g_words[0].data(), g_words[0].size(), &pid) || pid <= 0)
        return refuse("not a trace line: no process id", g_words[0]);
    const std::string_view what = g_words[1];
    Process *proc = processOf(pid);
    if (what == "trace") {
        if (g_wordCount > 2 && g_words[2] != "1") return refuse("a trace of another format than 1", g_words[2]);
        if (g_wordCount < 5) return refuse("a process's first line without its time and name");
        if (proc != nullptr) {
            char text[96];
            Line(text, sizeof text).add("process ").addInt(pid).add(" starts again: the trace of the one of line ")
                .addUint(proc->line).add(" is cut short");
            proc->open = false;
            return refuse(text);
        }
        for (Process &p : g_processes) {
            if (p.open) continue;
            p = Process{pid, g_line, -1, -1, true, {}};
            return true;
        }
        return refuse("more processes at once than one load replays");
    }
    if (proc == nullptr) return refuse("a line of a process whose start is not in the trace");
    if (what == "exit") {
        int64_t status;
        proc->open = false;
        if (g_wordCount != 3) return refuse("an exit line is the process id, exit and its status");
        return number(2, kI32Min, kI32Max, &status, "an exit status out of range");
    }
    return operation(*proc, what);
}

// One byte more than the largest trace: a file that fills it is larger.
char g_text[kFileCap + 1];

bool editTrace(Doc &doc) {
    for (size_t i = 0; i < g_headCount; ++i) {
        const std::string_view h = g_head[i].view();
        const size_t blank = h.find(' ');
        char key[48];
        Line(key, sizeof key).add(h.data(), blank);
        if (!docSet(doc, key, h.data() + blank + 1, h.size() - blank - 1)) return false;
    }
    // One queue an operation, every operation's, each made anew: a call
    // beyond the trace is then named, never answered as if the trace had
    // held it.
    static char answers[kFileCap];
    for (size_t op = 0; op < kAnswerOps; ++op) {
        Line out(answers, sizeof answers);
        for (size_t i = 0; i < g_answerCount; ++i) {
            const Answer &a = g_answers[i];
            if (a.op != op) continue;
            if (out.n > 0) out.add(" ");
            if (a.args.len > 0) out.add(a.args.view().data(), a.args.len).add(" ");
            out.addInt(a.result);
            for (size_t s = 0; s < a.settings; ++s) out.add(" ").add(a.setting[s].view().data(), a.setting[s].len);
        }
        char key[64];
        const std::string_view name = answerOpName(op);
        Line(key, sizeof key).add(kAnswerPrefix).add(name.data(), name.size());
        // Queues that cannot be held are refused as the state is.
        if (!out.ok) doc.full = true;
        if (!out.ok || !docSet(doc, key, answers, out.n)) return false;
    }
    docRemove(doc, kTakenKey);
    return true;
}

// A value that every answer of OP sets for KEY alike is the blade's setting
// instead, as no answer can then change it: a trace of runs that all gave
// the same lines has them once.
bool hoistCommon(std::string_view op, std::string_view key) {
    const int index = answerOpIndex(op);
    std::string_view common;
    for (size_t i = 0; i < g_answerCount; ++i) {
        const Answer &a = g_answers[i];
        if (a.op != static_cast<size_t>(index)) continue;
        bool found = false;
        for (size_t s = 0; s < a.settings; ++s) {
            const std::string_view set = a.setting[s].view();
            if (set.size() <= key.size() || set[key.size()] != '=' || memcmp(set.data(), key.data(), key.size()) != 0)
                continue;
            const std::string_view value = piece(set, key.size() + 1, set.size() - key.size() - 1);
            if (!common.empty() && value != common) return true;
            common = value;
            found = true;
        }
        if (!found) return true;
    }
    if (common.empty() || tracked(key) != nullptr) return true;
    // The value as the state holds it: a text's bytes in its own form.
    std::string_view value = common;
    if (common[0] == '"') {
        static uint8_t raw[kFileCap];
        static char stored[kFileCap];
        const long n = unescape(common.data() + 1, common.size() - 2, raw, sizeof raw);
        if (n < 0) return true;
        value = std::string_view(stored, escape(raw, static_cast<size_t>(n), false, stored, sizeof stored));
    }
    char line[48];
    const Line k = Line(line, sizeof line).add(key.data(), key.size()).add(" ");
    Span head{}, v{};
    if (g_headCount == kMaxTracked || !keep(std::string_view(line, k.n), &head) || !keep(value, &v))
        return refuse("a trace larger than one blade can replay");
    head.len += v.len;
    g_head[g_headCount++] = head;
    for (size_t i = 0; i < g_answerCount; ++i) {
        Answer &a = g_answers[i];
        if (a.op != static_cast<size_t>(index)) continue;
        size_t out = 0;
        for (size_t s = 0; s < a.settings; ++s) {
            const std::string_view set = a.setting[s].view();
            if (!(set.size() > key.size() && set[key.size()] == '=' && memcmp(set.data(), key.data(), key.size()) == 0))
                a.setting[out++] = a.setting[s];
        }
        a.settings = out;
    }
    return true;
}

// Reads and checks the whole trace at PATH; false, each bad line said, when
// it cannot be replayed.
bool readTrace(const char *path) {
    g_path = path;
    const int fd = strcmp(path, "-") == 0 ? 0 : open(path, O_RDONLY | O_CLOEXEC);
    size_t len = 0;
    const bool ok = fd >= 0 && readAll(fd, g_text, sizeof g_text, &len);
    const int err = errno;
    if (fd > 0) close(fd);
    if (!ok) {
        fprintf(stderr, "bladesim: cannot read %s: %s\n", shown(path),
                err == EFBIG ? "larger than 4 MiB" : strerror(err));
        return false;
    }
    size_t pos = 0;
    while (pos < len) {
        ++g_line;
        const char *start = g_text + pos;
        const char *nl = static_cast<const char *>(memchr(start, '\n', len - pos));
        const size_t n = nl ? static_cast<size_t>(nl - start) : len - pos;
        pos += n + 1;
        if (!nl) {
            refuse("the last line has no newline: the trace is cut short");
            break;
        }
        traceLine(std::string_view(start, n));
    }
    if (len == 0) {
        g_line = 0;
        refuse("an empty trace");
    }
    for (const Process &p : g_processes) {
        if (!p.open) continue;
        g_line = p.line;
        char text[96];
        Line(text, sizeof text).add("process ").addInt(p.pid).add(" has no exit line: the trace is cut short");
        refuse(text);
    }
    return g_bad == 0 && hoistCommon(kTmethodOp, tableKey("tmethod.output")) &&
           hoistCommon(kTmethodOp, tableKey("tmethod.status")) && hoistCommon(kShellOp, tableKey("spinfab.exit"));
}

// The word of q at *pos (after blanks), *pos moved past it; empty at the end.
std::string_view savedWord(std::string_view q, size_t *pos) {
    size_t b = *pos;
    while (b < q.size() && q[b] == ' ') ++b;
    size_t e = b;
    bool quoted = false;
    for (; e < q.size() && (quoted || q[e] != ' '); ++e) {
        if (q[e] == '"') quoted = !quoted;
        else if (quoted && q[e] == '\\') ++e;
    }
    if (e > q.size()) e = q.size();
    *pos = e;
    return piece(q, b, e - b);
}

bool startsAnswer(std::string_view word) {
    return !word.empty() && (word[0] == '(' || word[0] == '-' || (word[0] >= '0' && word[0] <= '9'));
}

// The next answer of a queue as the state holds it: its arguments (empty
// for any call), the text of its result and settings, and whether it has
// settings.
bool nextSaved(std::string_view q, size_t *pos, std::string_view *args, std::string_view *answer, bool *settings) {
    std::string_view word = savedWord(q, pos);
    if (word.empty()) return false;
    *args = {};
    if (word[0] == '(') {
        *args = word;
        word = savedWord(q, pos);
    }
    const char *begin = word.data();
    const char *end = word.data() + word.size();
    *settings = false;
    for (size_t look = *pos;;) {
        const std::string_view next = savedWord(q, &look);
        if (next.empty() || startsAnswer(next)) break;
        *settings = true;
        end = next.data() + next.size();
        *pos = look;
    }
    *answer = std::string_view(begin, static_cast<size_t>(end - begin));
    return true;
}

} // namespace

int cmdLoadTrace(const char *path) {
    if (!readTrace(path)) return kFailed;
    Error e;
    if (transact(e, editTrace)) return 0;
    reportOnce("bladesim", e);
    return kFailed;
}

bool traceState(const char *path, Doc &doc) {
    if (!readTrace(path)) return false;
    if (docDefault(doc) && editTrace(doc)) return true;
    fputs("bladesim: not stored: the state would reach 64 KiB\n", stderr);
    return false;
}

bool parseAnswerLine(std::string_view words, char *key, size_t cap, std::string_view *args, std::string_view *answers,
                     const char **why, std::string_view *culprit) {
    size_t b = 0;
    while (b < words.size() && (words[b] == ' ' || words[b] == '\t')) ++b;
    // OP, or OP(ARG,...) up to its closing parenthesis (a text in it may hold blanks).
    size_t e = b;
    while (e < words.size() && words[e] != '(' && words[e] != ' ' && words[e] != '\t') ++e;
    const std::string_view op = piece(words, b, e - b);
    *culprit = op;
    *why = op.empty() ? "answer takes OP and its answers, RESULT [KEY=VALUE...] each" : "unknown operation";
    if (op.empty() || !answerOp(op)) return false;
    *args = {};
    if (e < words.size() && words[e] == '(') {
        const size_t open = e;
        bool quoted = false;
        for (; e < words.size() && (quoted || (words[e] != ' ' && words[e] != '\t')); ++e) {
            if (words[e] == '"') quoted = !quoted;
            else if (quoted && words[e] == '\\' && e + 1 < words.size()) ++e;
        }
        *args = piece(words, open, e - open);
        *culprit = *args;
        if (quoted) {
            *why = "a text whose quote is not closed";
            return false;
        }
        if (!checkArgsWord(answerOpIndex(op), *args, why)) return false;
    }
    *why = nullptr;
    while (e < words.size() && (words[e] == ' ' || words[e] == '\t')) ++e;
    size_t end = words.size();
    while (end > e && (words[end - 1] == ' ' || words[end - 1] == '\t')) --end;
    *answers = piece(words, e, end - e);
    if (!checkAnswers(answerOpIndex(op), *answers, false, why, culprit)) return false;
    Line(key, cap).add(kAnswerPrefix).add(op.data(), op.size());
    return true;
}

void saveAnswerLines(const LinesFind &find, Line &out) {
    for (size_t op = 0; op < kAnswerOps; ++op) {
        const std::string_view name = answerOpName(op);
        char key[64];
        Line(key, sizeof key).add(kAnswerPrefix).add(name.data(), name.size());
        Text t;
        if (!find(key, &t)) continue;
        const std::string_view q(t.p, t.n);
        // The plain results of a run of answers for the same arguments on
        // one line, an answer with settings on a line of its own.
        if (q.empty()) out.add("answer ").add(name.data(), name.size()).add("\n");
        bool open = false;
        std::string_view lineArgs, args, answer;
        size_t pos = 0;
        bool settings = false;
        while (nextSaved(q, &pos, &args, &answer, &settings)) {
            if (open && (settings || args != lineArgs)) out.add("\n"), open = false;
            if (!open) {
                out.add("answer ").add(name.data(), name.size()).add(args.data(), args.size());
                lineArgs = args;
            }
            out.add(" ").add(answer.data(), answer.size());
            open = !settings;
            if (settings) out.add("\n");
        }
        if (open) out.add("\n");
    }
}

} // namespace sim
