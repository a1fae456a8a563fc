// The keys of the simulated blade's state and the operations a fault can be
// set on: what bladesim accepts and what a loaded state may hold.
#pragma once

#include "platform_rows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

inline constexpr int32_t kSlots = 16;
// The register codes of the blade's MMI: the indexes of the mmi.N keys.
inline constexpr std::array<uint32_t, 19> kMmiRegisters{
    {0, 1, 5, 6, 9, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 27, 28, 29}};
inline constexpr size_t kRecordSize = 128; // The size of one slot's parameter record.

enum class Kind { Int, Bytes, Counts, IntOrNone, Output };

// The indexes a key takes: none (a plain key), a slot (KEY.N, N 0 to 15), or
// an MMI register code (mmi.R, R one of kMmiRegisters).
enum class Index : uint8_t { None, Slot, MmiRegister };

// Which of the commands' tables of names a key's values may be written with
// (bladesim set, scenario files, bladesim save): referenceclock's, the PLL
// states of getpllstatus, voltagemargin's, burninlogmode's, setMMI's data.
enum class Names : uint8_t { None, Clock, Pll, Margin, Mode, MmiData };

// One entry a key: everything the simulator knows of it. The default blade
// is these keys in this order, each with its initial value (a key of kind
// Output is not in it: it is set only while in use).
struct KeyInfo {
    std::string_view name; // For an indexed key, the part before ".N".
    Index index;
    Kind kind;
    int64_t min, max;
    // The default blade's value ("": the key alone), held in the entry: a
    // pointer would be one more relocation of the library at every start.
    char initial[12];
    Names names;
    bool indexed() const { return index != Index::None; }
    std::string_view initialValue() const { return std::string_view(initial); }
};

inline constexpr int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX, kU32Max = UINT32_MAX;

inline constexpr std::array<KeyInfo, 20> kKeys{{
    {"cpslot", Index::None, Kind::Int, kI32Min, kI32Max, "5", Names::None},
    {"refclock", Index::None, Kind::Int, kI32Min, kI32Max, "1", Names::Clock},
    {"modinit.handle", Index::None, Kind::Int, 0, kU32Max, "7", Names::None},
    {"cpu.hz", Index::None, Kind::Int, 0, kU32Max, "1000000000", Names::None},
    {"dev.entries", Index::None, Kind::Int, 0, kU32Max, "1", Names::None},
    {"dev.cpuentry", Index::None, Kind::Int, kI32Min, kI32Max, "1", Names::None},
    {"osc.khz", Index::None, Kind::Int, 0, kU32Max, "212500", Names::None},
    {"osc.counts", Index::None, Kind::Counts, kI32Min, kI32Max, "", Names::None},
    {"tmethod.FCdevide", Index::None, Kind::Int, kI32Min, kI32Max, "8", Names::None},
    {"tmethod.Smp", Index::None, Kind::Int, kI32Min, kI32Max, "16", Names::None},
    {"tmethod.asicWrap", Index::None, Kind::IntOrNone, kI32Min, kI32Max, "65536", Names::None},
    {"tmethod.status", Index::None, Kind::Int, 0, 255, "0", Names::None},
    {"tmethod.output", Index::None, Kind::Output, 0, 0, "", Names::None},
    {"spinfab.exit", Index::None, Kind::Int, 0, 255, "0", Names::None},
    {"pll", Index::Slot, Kind::Int, 0, 255, "3", Names::Pll},
    {"margin", Index::Slot, Kind::Int, kI32Min, kI32Max, "2", Names::Margin},
    {"logmode", Index::Slot, Kind::Int, kI32Min, kI32Max, "1", Names::Mode},
    {"trigger", Index::Slot, Kind::Int, 0, 1, "0", Names::None},
    {"nvram", Index::Slot, Kind::Bytes, 0, 0, "", Names::None},
    // setMMI writes any data name into whichever register it is given.
    {"mmi", Index::MmiRegister, Kind::Int, 0, 255, "0", Names::MmiData},
}};

namespace detail {
// Never defined: a constant evaluation that reaches it fails the build.
void notAKeyOfTheTable();
} // namespace detail

// NAME, checked against the table when the program is built: a key of
// kKeys (for an indexed key, the part before ".N"). The code that names a
// key names it through this, or through stateKey for a C string, so that a
// key not in the table fails the build instead of reading as 0.
consteval std::string_view tableKey(std::string_view name) {
    for (const KeyInfo &k : kKeys)
        if (k.name == name) return k.name;
    detail::notAKeyOfTheTable();
    return {};
}
// tableKey(NAME) as the C string the state's lookups take (kKeys' names are
// string literals, so their text ends with a NUL).
consteval const char *stateKey(std::string_view name) { return tableKey(name).data(); }

// The keys of the lines that come before the blade's: a fault on operation
// OP, "fail.OP", and a queue of answers for it, "answer.OP" (answers.h).
inline constexpr char kFaultPrefix[] = "fail.";
inline constexpr size_t kFaultPrefixLen = sizeof kFaultPrefix - 1;
inline constexpr char kAnswerPrefix[] = "answer.";
inline constexpr size_t kAnswerPrefixLen = sizeof kAnswerPrefix - 1;

// The operations a fault can be set on: the platform's functions and the
// steps of the device and the test method, in the order of the list of
// platform operations (platform_ops.def).
inline constexpr std::array kOps{
#define PLATFORM_FUNCTION(name, ...) std::string_view(#name),
#define DEVICE_STEP(name, replay) std::string_view(name),
#include "platform_ops.def"
};

// What is known of KEY, or nullptr when the state has no such key. KEY must be
// written exactly: a plain key as listed, or PREFIX.N with N in decimal
// without a sign or leading zeros, a slot (0 to 15) or an MMI register.
const KeyInfo *infoOf(std::string_view key);

// A value checked for its key, in the form the state stores it.
struct Checked {
    bool ok;
    std::string_view stored; // When ok, the text to store; it may point into the value.
    // When not: what the key takes, with its range, written to follow the
    // key's name and to be followed by ": " and culprit, as in
    // "pll.3 takes a number from 0 to 255: 300".
    char why[512];
    std::string_view culprit;
};

// Checks VALUE for KEY's kind and range. scratch (cap bytes) holds a stored
// form that differs from the value as given.
Checked checkValue(const KeyInfo &info, std::string_view value, char *scratch, size_t cap);

// A fault as `bladesim fail OP RESULT [COUNT]` and a scenario's fail line
// give it, checked, with the state's key and value for it.
struct CheckedFault {
    bool ok;
    char key[64];   // When ok, "fail.OP".
    char value[48]; // When ok, "RESULT COUNT"; COUNT -1 is every call.
    size_t valueLen;
    // When not: as Checked::why, to be followed by ": " and culprit, as in
    // "fail sysModClose takes a count from 1 to 2147483647: 0".
    char why[128];
    std::string_view culprit;
    std::string_view stored() const { return std::string_view(value, valueLen); }
};

// Checks OP, RESULT and, when hasCount, COUNT (without one: every call).
CheckedFault checkFault(std::string_view op, std::string_view result, bool hasCount, std::string_view count);

// The index of OP in kOps, or -1.
int opIndex(std::string_view op);

namespace detail {
// Never defined: a constant evaluation that reaches it fails the build.
void notAnOperationOfTheList();
} // namespace detail

// An operation a fault can be set on, as the simulated platform names its
// own calls: a text checked against kOps when the program is built, so that
// an operation the list of platform operations lacks does not compile.
struct FaultOp {
    const char *name;
    // Not explicit: each call names its operation by the literal alone.
    // cppcheck-suppress noExplicitConstructor
    consteval FaultOp(const char *op) : name(op) {
        for (const std::string_view known : kOps)
            if (known == std::string_view(op)) return;
        detail::notAnOperationOfTheList();
    }
};

// The operations answers can be queued for, each with the arguments of a
// call that select its answer (answers.h): a call takes the first answer
// queued for its operation with the same arguments, or with none. kinds has
// a letter an argument, n a number and t a text; names says them as
// bladesim(1) does. Those of kOps come first, in its order, then the runs
// the stand-ins answer: the spinfab test's shell command and a run of the
// test method (platform_ops.def).
struct AnswerSelector {
    std::string_view op;
    std::string_view kinds;
    std::string_view names;
};
// The names of a row's selecting arguments, each after a comma, without the first.
consteval std::string_view afterComma(std::string_view names) {
    return names.empty() ? names : std::string_view(names.data() + 1, names.size() - 1);
}
inline constexpr std::array kAnswerSelectors{
#define PLATFORM_FUNCTION(name, type, nullResult, parameters, effect)                                                  \
    AnswerSelector{#name, KORVA_SELECT_KINDS(parameters), afterComma(KORVA_SELECT_NAMES(parameters))},
#define DEVICE_STEP(name, replay) AnswerSelector{name, "", ""},
#define STANDIN_RUN(name, select, arguments) AnswerSelector{name, select, arguments},
#include "platform_ops.def"
};
inline constexpr size_t kAnswerOps = kAnswerSelectors.size();
inline constexpr std::string_view answerOpName(size_t i) { return kAnswerSelectors[i].op; }
inline constexpr std::string_view kShellOp = "spinfab";
inline constexpr std::string_view kTmethodOp = "oscillatortest";
consteval bool selectorsInOrder() {
    for (size_t i = 0; i < kOps.size(); ++i)
        if (kAnswerSelectors[i].op != kOps[i]) return false;
    return kAnswerOps == kOps.size() + 2 && answerOpName(kOps.size()) == kShellOp &&
           answerOpName(kOps.size() + 1) == kTmethodOp;
}
static_assert(selectorsInOrder(), "the answer operations are those of kOps, then spinfab's and the test method's runs");
// The index of OP among them, or -1.
int answerOpIndex(std::string_view op);
// True when VALUE is a fault as the state stores it: "RESULT COUNT", RESULT a
// signed 32-bit number, COUNT -1 (every call) or 1 or more.
bool faultValue(std::string_view value);

} // namespace sim
