// getpllstatus: reads the sync state of the FC clock PLL of one slot's blade.
#include "command.h"
#include "hil.h"
#include "value_words.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kNotValid = "NOTVALID";

constexpr std::string_view pllStateName(uint8_t state) {
    return state < pllStateNames.size() ? pllStateNames[state] : kNotValid;
}
static_assert(pllStateName(3) == "SYNC" && pllStateName(4) == kNotValid && pllStateName(255) == kNotValid,
              "states above 3 are NOTVALID");

} // namespace

int32_t getPLLStatus_help() {
    puts("getPLLStatus: USAGE");
    puts("         --slot    <slot> Slot to get FC clock PLL status");
    puts("         possible outputs are:");
    puts("         <NOLOCAL_OR_BACKPLANE/NOLOCAL/NOBACKPLANE/SYNC>\n");
    puts("  Example: getPLLStatus --slot 3");
    puts("getPLLStatus: slot 3 SYNC");
    return kUsageResult;
}

int32_t cmdgetPLLStatus(usage_fn usage, int32_t argc, char **argv) {
    uint8_t state = 0;
    uint32_t handle = 0;
    int32_t slot = defaultSlot();

    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        if (isSlotOption(word)) {
            if (i == argc - 1) {
                puts("getPLLStatus: No slot specified after --slot.");
                return usage();
            }
            slot = strtol32(argv[i + 1]);
        } else {
            printf("getPLLStatus: Unknown keyword %s.\n", word);
            return usage();
        }
    }

    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("getPLLStatus: sysModInit() failed.");
        return 1;
    }
    const int32_t rc = hilGetPLLSync(handle, 1, slot, &state);
    sysModClose(&handle); // The module is closed before anything is printed.
    if (rc != 0) {
        printf("getPLLStatus: slot %d FAILED to complete\n", slot);
        return rc;
    }
    const std::string_view name = pllStateName(state);
    printf("getPLLStatus: slot %d %.*s state\n", slot, static_cast<int>(name.size()), name.data());
    return 0;
}
