// The words the blade commands take and print for a value, with the codes
// the platform uses for them; bladesim takes the same words for its keys.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct ValueWord {
    // cppcheck-suppress unusedStructMember ; read by firstWordBeginningArg
    std::string_view word; // Matched with case.
    int32_t code;          // The code the platform takes and returns.
};

// referenceclock: ON is tried first.
inline constexpr std::array<ValueWord, 2> clockWords{{
    {"ON", 1},
    {"OFF", 0},
}};

// voltagemargin: matched exactly, over the whole value.
inline constexpr std::array<ValueWord, 3> marginWords{{
    {"HIGH", 0},
    {"LOW", 1},
    {"NOMINAL", 2},
}};

// burninlogmode: WRAP is tried first.
inline constexpr std::array<ValueWord, 2> modeWords{{
    {"WRAP", 1},
    {"FIRST_IN", 2},
}};

// getpllstatus: the names of the PLL states 0 to 3; every state above them
// is NOTVALID.
inline constexpr std::array<std::string_view, 4> pllStateNames{{
    "NOLOCAL_OR_BACKPLANE",
    "NOLOCAL",
    "NOBACKPLANE",
    "SYNC",
}};
