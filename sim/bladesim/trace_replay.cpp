// The replay of each operation's line of a trace: its arguments and values
// checked against what the simulated blade can answer, its result an answer
// of the operation's queue for the call's selecting arguments
// (kAnswerSelectors), and the values it read settings of the blade or of
// that answer. The values of one exchange go with the answer of its first
// call, as the simulated blade reads them there: the device's with
// dev.open. A test-method run's output and end status are an answer of its
// own (oscillatortest, for its parameters), and spinfab's exit status goes
// with its shell command's (for its arguments); both are always settings of
// the answer, which their stand-ins read as they take it, since runs for
// other arguments may come between in a replay.
#include "trace_internal.h"

#include "platform_io.h"
#include "platform_rows.h"
#include "sim_keys.h"

#include <array>
#include <limits>
#include <type_traits>

namespace sim::trace {
namespace detail {
// Never defined: a constant evaluation that reaches one fails the build.
void notAParameterOfTheRow();
void notTheRoleTheEffectNeeds();
void notAKeyOfTheEffect();
} // namespace detail
namespace {

// The simulated blade has unit 1 and slots 0 to 15, and refuses any other
// with a result of its own: a call the blade answered otherwise cannot be
// replayed.
bool slotOk(int64_t unit, int64_t slot) {
    if (unit == 1 && slot >= 0 && slot < kSlots) return true;
    char what[160];
    Line(what, sizeof what)
        .add("unit ")
        .addInt(unit)
        .add(", slot ")
        .addInt(slot)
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
    indexedKey(key, sizeof key, tableKey("nvram"), a1);
    if (set) {
        unknownFrom(key);
        return quotedText(5, &n, "a text that is not in double quotes");
    }
    if (!quotedText(fieldAt(c.res, "record"), &n, "a record that is not in double quotes")) return false;
    // The record as the blade holds it: from the offset on, its last byte a zero.
    uint8_t record[kRecordSize] = {};
    const size_t room = kRecordSize - static_cast<size_t>(a2);
    memcpy(record + a2, rawText(), n < room ? n : room);
    record[kRecordSize - 1] = 0;
    size_t used = kRecordSize;
    while (used > 0 && record[used - 1] == 0) --used;
    return settleText(a, key, record, used);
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

// Its result is the stream, or null: no number.
bool openTmethod(const Call &c) {
    if (!c.argCount(1)) return false;
    if (wordAt(2) != "oscillatortest") return refuse("a test method the simulated blade does not have", wordAt(2));
    const bool stream = wordAt(c.res) == "stream";
    if (!stream && wordAt(c.res) != "null") return refuse("diagOpenTmethod gives stream or null", wordAt(c.res));
    c.proc->runAnswer = addAnswer(c.op, stream ? 0 : 1);
    c.proc->params = Span{};
    return c.proc->runAnswer >= 0;
}

bool sendParams(const Call &c) {
    size_t n = 0;
    if (!c.argCount(2) || !quotedText(2, &n, "parameters that are not in double quotes") ||
        addAnswer(c.op, c.r32(), textArg(reinterpret_cast<const char *>(rawText()), n)) < 0)
        return false;
    // What the test method reads of them: their first line (as a 512-byte
    // fgets takes it), or nothing when they were not sent.
    size_t line = 0;
    while (c.rc == 0 && line < n && line < 511 && rawText()[line++] != '\n') {
    }
    return keep(std::string_view(reinterpret_cast<const char *>(rawText()), line), &c.proc->params) ||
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
    if (run < 0 || !attach(run, tableKey("tmethod.output"), quotedForm(rawText(), n))) return false;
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
    if (static_cast<int64_t>(wordCount() - w - 1) != v) return refuse("a table of other than the entries it gives");
    // The first CPU clock entry (type 9, index 1) is the one the command takes.
    for (size_t e = w + 1; e < wordCount(); ++e) {
        uint32_t words[kSinEntrySize / 4] = {};
        size_t k = 0, pos = 0;
        const std::string_view entry = wordAt(e);
        while (pos <= entry.size() && k < sizeof words / sizeof words[0]) {
            size_t comma = entry.find(',', pos);
            if (comma == std::string_view::npos) comma = entry.size();
            int64_t x;
            if (!parseInt(entry.data() + pos, comma - pos, &x) || x < 0 || x > kU32Max)
                return refuse("a table entry that is not 21 words", entry);
            words[k++] = static_cast<uint32_t>(x);
            pos = comma + 1;
        }
        if (k != sizeof words / sizeof words[0] || pos <= entry.size())
            return refuse("a table entry that is not 21 words", entry);
        if (words[kSinEntryTypeOffset / 4] == 9 && words[kSinEntryIndexOffset / 4] == 1)
            return settleNumber(c.proc->devAnswer, tableKey("dev.cpuentry"), 1) &&
                   settleNumber(c.proc->devAnswer, tableKey("cpu.hz"), words[kSinEntryValueOffset / 4]);
    }
    return settleNumber(c.proc->devAnswer, tableKey("dev.cpuentry"), 0);
}

bool devClose(const Call &c) { return c.argCount(0); } // its result is looked at by no command

bool shell(const Call &c) {
    size_t n = 0;
    if (!c.argCount(1) || !quotedText(2, &n, "a shell command that is not in double quotes")) return false;
    const std::string_view command(reinterpret_cast<const char *>(rawText()), n);
    // The error log's command: its stand-in records the entry again.
    if (begins(command, kForceErrorPath)) return true;
    if (!begins(command, "spinfab ")) return refuse("a shell command the simulated blade does not run", command);
    // The exit status is the stand-in's to give. A shell ended by a
    // signal (one that ran spinfab in its place) the stand-in cannot
    // give again: its shell reports the signal as an exit status.
    const auto status = static_cast<uint32_t>(c.r32());
    if ((status & 0xffff00ffu) != 0)
        return refuse(
            "a spinfab shell command ended by a signal or with a status no shell gives, "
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

// Each row of the list of platform operations (platform_ops.def), as the
// replay reads it: its parameters by role, and what its call does to the
// blade. A regular row's line is replayed from these alone (regularCall).
enum class Role : uint8_t { Handle, Out, InOut, Number, Selector, Text, Word, Record, Stream, Trigger };
// Whether the line shows the parameter among its arguments, before "->".
constexpr bool argument(Role r) { return r == Role::InOut || r == Role::Number || r == Role::Selector; }
struct Param {
    Role role;
    std::string_view name;
    int64_t min = 0, max = 0; // the range of a number's type
};
template <typename T>
constexpr Param numberParam(Role role, std::string_view name) {
    using U = std::remove_cv_t<T>;
    return Param{role, name, std::numeric_limits<U>::min(), std::numeric_limits<U>::max()};
}
enum class Effect : uint8_t { None, Settles, Stores, Replay };
// What a row's EFFECT says, by names, as the row writes it.
struct RowEffect {
    Effect effect = Effect::None;
    std::string_view key, value, index;
    int64_t min = 0, max = 0;
    const char *what = nullptr; // what the value is, for its refusal
    bool (*replay)(const Call &) = nullptr;
};
constexpr size_t kMaxParams = 6;
constexpr int kNone = -1;

struct Row {
    std::string_view op;
    Param params[kMaxParams];
    size_t count = 0;
    RowEffect does;
    // Resolved when the program is built: the parameters the effect and the
    // key's index check name, and the key's entry.
    size_t selectors = 0, arguments = 0;
    int value = kNone, index = kNone, unit = kNone, device = kNone, countArg = kNone;
    int selector[2] = {kNone, kNone};
    Index keyIndex = Index::None;
};

consteval int paramOf(const Row &row, std::string_view name, bool needed) {
    for (size_t i = 0; i < row.count; ++i)
        if (row.params[i].name == name) return static_cast<int>(i);
    if (needed) detail::notAParameterOfTheRow();
    return kNone;
}

// The row checked and resolved: the effect's value is an output of a read
// or an argument of a write, the key is one of kKeys of a number, indexed
// exactly when the row gives an index, and an index has the arguments its
// check takes (a slot's unit when there is one; an MMI register's device
// and count).
consteval Row resolved(Row row) {
    for (size_t i = 0; i < row.count; ++i) {
        if (argument(row.params[i].role)) ++row.arguments;
        if (row.params[i].role == Role::Selector && row.selectors < 2)
            row.selector[row.selectors++] = static_cast<int>(i);
    }
    const RowEffect &e = row.does;
    if (e.effect != Effect::Settles && e.effect != Effect::Stores) return row;
    row.value = paramOf(row, e.value, true);
    const Role role = row.params[static_cast<size_t>(row.value)].role;
    if (e.effect == Effect::Settles ? role != Role::Out && role != Role::InOut : role != Role::Number)
        detail::notTheRoleTheEffectNeeds();
    // The key's entry by its place (a pointer into the table is no constant
    // in a sanitizer's build).
    size_t key = kKeys.size();
    for (size_t k = 0; k < kKeys.size(); ++k)
        if (kKeys[k].name == e.key) key = k;
    if (key == kKeys.size()) {
        detail::notAKeyOfTheEffect();
        return row;
    }
    const KeyInfo &info = kKeys[key];
    if (info.kind != Kind::Int || (info.index != Index::None) != !e.index.empty()) detail::notAKeyOfTheEffect();
    row.keyIndex = info.index;
    if (!e.index.empty()) row.index = paramOf(row, e.index, true);
    row.unit = paramOf(row, "unit", false);
    if (row.keyIndex == Index::MmiRegister) {
        row.device = paramOf(row, "device", true);
        row.countArg = paramOf(row, "count", true);
    }
    return row;
}

// A row's parameters and effect, as the list writes them.
#define KORVA_ROW_HANDLE(n)                                                                                            \
    Param { Role::Handle, #n, 0, 0 }
#define KORVA_ROW_HANDLE_AT(n)                                                                                         \
    Param { Role::Handle, #n, 0, 0 }
#define KORVA_ROW_OUT(t, n) numberParam<t>(Role::Out, #n)
#define KORVA_ROW_IN_OUT(t, n) numberParam<t>(Role::InOut, #n)
#define KORVA_ROW_NUMBER(t, n) numberParam<t>(Role::Number, #n)
#define KORVA_ROW_NUMBER_AT(t, n) numberParam<t>(Role::Number, #n)
#define KORVA_ROW_SELECTOR(t, n) numberParam<t>(Role::Selector, #n)
#define KORVA_ROW_TEXT(n, shown)                                                                                       \
    Param { Role::Text, #n, 0, 0 }
#define KORVA_ROW_SELECTOR_TEXT(n, shown)                                                                              \
    Param { Role::Text, #n, 0, 0 }
#define KORVA_ROW_WORD(n)                                                                                              \
    Param { Role::Word, #n, 0, 0 }
#define KORVA_ROW_RECORD(n, size)                                                                                      \
    Param { Role::Record, #n, 0, 0 }
#define KORVA_ROW_STREAM(n)                                                                                            \
    Param { Role::Stream, #n, 0, 0 }
#define KORVA_ROW_TRIGGER(n)                                                                                           \
    Param { Role::Trigger, #n, 0, 0 }
#define KORVA_EFFECT_SETTLES(key, out)                                                                                 \
    RowEffect { Effect::Settles, #key, #out, {}, 0, 0, nullptr, nullptr }
#define KORVA_EFFECT_SETTLES_AT(key, out, at)                                                                          \
    RowEffect { Effect::Settles, #key, #out, #at, 0, 0, nullptr, nullptr }
#define KORVA_EFFECT_STORES(key, v, lo, hi, what)                                                                      \
    RowEffect { Effect::Stores, #key, #v, {}, lo, hi, what, nullptr }
#define KORVA_EFFECT_STORES_AT(key, v, at, lo, hi, what)                                                               \
    RowEffect { Effect::Stores, #key, #v, #at, lo, hi, what, nullptr }
#define KORVA_EFFECT_NO_KEY                                                                                            \
    RowEffect { Effect::None, {}, {}, {}, 0, 0, nullptr, nullptr }
#define KORVA_EFFECT_REPLAY(fn)                                                                                        \
    RowEffect { Effect::Replay, {}, {}, {}, 0, 0, nullptr, fn }
#define KORVA_EFFECT_BY_HAND(fn)                                                                                       \
    RowEffect { Effect::Replay, {}, {}, {}, 0, 0, nullptr, fn }

// Each operation's line of the trace: those of kOps, then the trace's lines
// that take no fault (the device's close, the shell).
constexpr Row kRows[] = {
#define PLATFORM_FUNCTION(name, type, nullResult, parameters, effect)                                                  \
    resolved(Row{#name,                                                                                                \
                 {KORVA_EACH(KORVA_ROW_, KORVA_COMMA, parameters)},                                                    \
                 KORVA_COUNT(KORVA_UNPAREN parameters),                                                                \
                 KORVA_CAT(KORVA_EFFECT_, effect)}),
#define DEVICE_STEP(name, replay) Row{name, {}, 0, RowEffect{Effect::Replay, {}, {}, {}, 0, 0, nullptr, replay}},
#define TRACE_STEP(name, replay) Row{name, {}, 0, RowEffect{Effect::Replay, {}, {}, {}, 0, 0, nullptr, replay}},
#include "platform_ops.def"
};
// Every operation a fault can be set on has its row, in kOps' order.
consteval bool everyOpReplayed() {
    for (size_t i = 0; i < kOps.size(); ++i)
        if (kRows[i].op != kOps[i]) return false;
    return true;
}
static_assert(everyOpReplayed(), "every operation of kOps has its row in kRows");

// A's words, "a unit out of range", or "an argument out of range" for an
// argument that selects nothing.
const char *outOfRange(const Param &p) {
    static char what[64];
    if (p.role != Role::Selector) return "an argument out of range";
    Line(what, sizeof what).add("a ").add(p.name.data(), p.name.size()).add(" out of range");
    return what;
}

// The key's index, checked as the simulated blade checks it.
bool indexOk(const Row &row, const int64_t *v) {
    if (row.keyIndex == Index::Slot) return slotOk(row.unit != kNone ? v[row.unit] : 1, v[row.index]);
    if (row.keyIndex == Index::MmiRegister) return mmiOk(v[row.device], v[row.index], v[row.countArg]);
    return true;
}

// A regular row's line: its arguments in their types' ranges, its answer
// for its selecting arguments, then, when it succeeded, the value it read
// settled in its key or the value it wrote kept as the key's.
bool regularCall(const Call &c, const Row &row) {
    int64_t v[kMaxParams] = {};
    if (!c.argCount(row.arguments)) return false;
    for (size_t i = 0, w = 2; i < row.count; ++i)
        if (argument(row.params[i].role) &&
            !number(w++, row.params[i].min, row.params[i].max, &v[i], outOfRange(row.params[i])))
            return false;
    const CallArgs args = row.selectors == 2 ? numberArgs(v[row.selector[0]], v[row.selector[1]]) : CallArgs{};
    const long a = addAnswer(c.op, c.r32(), args);
    if (a < 0 || c.rc != 0) return a >= 0;
    const RowEffect &e = row.does;
    if (e.effect == Effect::None) return indexOk(row, v);
    if (!indexOk(row, v)) return false;
    char buf[48];
    const std::string_view key = row.index == kNone ? e.key : indexedKey(buf, sizeof buf, e.key, v[row.index]);
    const Param &p = row.params[static_cast<size_t>(row.value)];
    if (e.effect == Effect::Settles) {
        int64_t got = 0;
        return number(fieldAt(c.res, p.name), p.min, p.max, &got, "a value out of range") && settleNumber(a, key, got);
    }
    const int64_t stored = v[row.value];
    if (stored < e.min || stored > e.max) {
        char what[128];
        Line(what, sizeof what)
            .add(e.what)
            .add(" the simulated blade refuses (")
            .addInt(e.min)
            .add(e.max == e.min + 1 ? " or " : " to ")
            .addInt(e.max)
            .add(")");
        return refuse(what);
    }
    if (Tracked *t = track(key)) {
        char digits[24];
        const Line d = Line(digits, sizeof digits).addInt(stored);
        t->known = keep(std::string_view(digits, d.n), &t->stored);
    }
    return true;
}

} // namespace

// The line's operation, its words from 2 on: arguments, "->", the result
// and the values returned.
bool operation(Process &proc, std::string_view op) {
    size_t arrow = 2;
    while (arrow < wordCount() && wordAt(arrow) != "->") ++arrow;
    if (arrow + 1 >= wordCount()) return refuse("an operation without \"-> RESULT\"");
    const Row *r = nullptr;
    for (const Row &e : kRows)
        if (e.op == op) r = &e;
    Call call{&proc, op, arrow - 2, arrow + 1, 0};
    // diagOpenTmethod's result is its stream; any other's, one known or not, a number.
    if (!(r != nullptr && r->does.replay == openTmethod) &&
        !number(call.res, kI32Min, kI32Max, &call.rc, "a result out of range"))
        return false;
    if (r == nullptr) return refuse("an operation the platform does not have", op);
    return r->does.effect == Effect::Replay ? r->does.replay(call) : regularCall(call, *r);
}

} // namespace sim::trace
