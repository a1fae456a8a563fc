// referenceclock: switches the blade's reference clock on or off, or reads it.
#include "command.h"
#include "hil.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

struct ClockWord {
    // cppcheck-suppress unusedStructMember ; read by wordAtStartOf
    std::string_view word; // matched as a prefix of the argument, case-sensitive
    int32_t state;         // what hilSetReferenceClock takes
};

constexpr std::array<ClockWord, 2> clockWords{{
    {"ON", 1},
    {"OFF", 0},
}};

} // namespace

int32_t referenceClock_help() {
    puts("referenceClock: USAGE referenceClock <ON, OFF>");
    puts("referenceClock: Example referenceClock ON");
    return kUsageResult;
}

int32_t cmdreferenceClock(usage_fn usage, int32_t argc, char **argv) {
    uint32_t handle = 0;
    int32_t state = 2;

    // The module is opened before the argument is looked at, so even a bad
    // word is reported only when the module is there.
    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("referenceClock: sysModInit() failed.");
        return 1;
    }

    if (argc < 2) {
        const int32_t rc = hilGetReferenceClock(handle, &state);
        if (rc != 0)
            puts("referenceClock: Get failed.");
        else
            printf("Reference clock is %s\n", state != 0 ? "ON" : "OFF");
        sysModClose(&handle);
        return rc;
    }

    const ClockWord *c = wordAtStartOf(clockWords, argv[1]); // ON tried first
    if (c == nullptr) {
        printf("referenceClock: Invalid option %s\n", argv[1]);
        const int32_t result = usage();
        sysModClose(&handle);
        return result;
    }

    state = c->state;
    printf("Setting reference clock %s\n", argv[1]);
    const int32_t rc = hilSetReferenceClock(handle, state);
    if (rc != 0) puts("referenceClock: Set failed");
    sysModClose(&handle);
    return rc;
}
