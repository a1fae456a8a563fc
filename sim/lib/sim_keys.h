// The keys of the simulated blade's state and the operations a fault can be
// set on: what bladesim accepts and what a loaded state may hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

inline constexpr int32_t kSlots = 16;
inline constexpr size_t kRecordSize = 128; // one slot's parameter record

enum class Kind { Int, Bytes, Counts, IntOrNone, Output };

struct KeyInfo {
    std::string_view name; // for an indexed key, the part before ".N"
    bool indexed;
    Kind kind;
    int64_t min, max;
};

inline constexpr int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX, kU32Max = UINT32_MAX;

inline constexpr std::array<KeyInfo, 20> kKeys{{
    {"cpslot", false, Kind::Int, kI32Min, kI32Max},
    {"refclock", false, Kind::Int, kI32Min, kI32Max},
    {"modinit.handle", false, Kind::Int, 0, kU32Max},
    {"cpu.hz", false, Kind::Int, 0, kU32Max},
    {"dev.entries", false, Kind::Int, 0, kU32Max},
    {"dev.cpuentry", false, Kind::Int, kI32Min, kI32Max},
    {"osc.khz", false, Kind::Int, 0, kU32Max},
    {"osc.counts", false, Kind::Counts, kI32Min, kI32Max},
    {"tmethod.FCdevide", false, Kind::Int, kI32Min, kI32Max},
    {"tmethod.Smp", false, Kind::Int, kI32Min, kI32Max},
    {"tmethod.asicWrap", false, Kind::IntOrNone, kI32Min, kI32Max},
    {"tmethod.status", false, Kind::Int, 0, 255},
    {"tmethod.output", false, Kind::Output, 0, 0},
    {"spinfab.exit", false, Kind::Int, 0, 255},
    {"pll", true, Kind::Int, 0, 255},
    {"margin", true, Kind::Int, kI32Min, kI32Max},
    {"logmode", true, Kind::Int, kI32Min, kI32Max},
    {"trigger", true, Kind::Int, 0, 1},
    {"nvram", true, Kind::Bytes, 0, 0},
    {"mmi", true, Kind::Int, 0, 255},
}};

// The operations a fault can be set on.
inline constexpr std::array<std::string_view, 20> kOps{{
    "sysModInit_v1", "sysModClose", "hilSetBladeBurnInData", "hilGetBladeBurnInData",
    "hilSetMarginVoltage", "hilGetErrLogMode", "hilSetErrLogMode", "hilGetReferenceClock",
    "hilSetReferenceClock", "hilGetPLLSync", "sysCtrlGetCpSlot", "sysCtrlHWTrigger",
    "hilGetMMIData", "hilSetMMIData", "diagOpenTmethod", "diagSendparamToTmethod",
    "dev.open", "dev.stats", "dev.table", "tmethod.status",
}};

// The register codes of the blade's MMI: the indexes of the mmi.N keys.
inline constexpr std::array<uint32_t, 19> kMmiRegisters{{0, 1, 5, 6, 9, 14, 15, 16, 17, 18,
                                                        19, 20, 21, 22, 23, 24, 27, 28, 29}};

// What is known of KEY, or nullptr when the state has no such key. KEY must be
// written exactly: a plain key as listed, or PREFIX.N with N in decimal
// without a sign or leading zeros, a slot (0 to 15) or an MMI register.
const KeyInfo *infoOf(std::string_view key);

// A value checked for its key, in the form the state stores it.
struct Checked {
    bool ok;
    std::string_view stored; // when ok: the text to store (may point into the value)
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
    char key[64];    // when ok: "fail.OP"
    char value[48];  // when ok: "RESULT COUNT", COUNT -1 for every call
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
// True when VALUE is a fault as the state stores it: "RESULT COUNT", RESULT a
// signed 32-bit number, COUNT -1 (every call) or 1 or more.
bool faultValue(std::string_view value);

} // namespace sim
