// voltagemargin: moves the supply voltages of one slot's blade to a margin point.
#include "command.h"
#include "hil.h"
#include "value_words.h"

#include <cstdio>
#include <string_view>

namespace {

// The margin point a value names exactly, or nullptr.
const ValueWord *findMargin(const char *value) {
    for (const ValueWord &m : marginWords) {
        // LOW matches, but low and LOWER do not: argIs compares case and needs the argument to end
        // with the word. The result points into marginWords, which lasts for the whole run.
        if (argIs(value, m.word)) return &m;
    }
    return nullptr;
}

} // namespace

int32_t voltageMargin_help() {
    puts("voltageMargin: USAGE");
    puts("         -margin  <HIGH, LOW, NOMINAL> which margin point");
    puts("         --slot    <slot> Slot to apply the voltage margin (OPTIONAL)");
    puts("  Example: voltageMargin --slot 3 -margin LOW");
    return kUsageResult;
}

int32_t cmdvoltageMargin(usage_fn usage, int32_t argc, char **argv) {
    uint32_t handle = 0;
    int32_t slot = defaultSlot();
    // Holds NOMINAL's code, but the marginSeen test below keeps this starting value from reaching
    // the hardware call.
    int32_t margin = 2;
    bool marginSeen = false;
    int32_t marginPos = 0; // The argv index of the last margin word taken.

    // The bare command gets the usage text without an error line.
    if (argc == 1) return usage();

    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        const bool last = (i == argc - 1);
        if (argBeginsWith(word, "-margin")) {
            // Moves together with margin, so after a repeated -margin the printed word and the
            // code sent both come from the last one. With -margin LOW --slot 3 it is 2 and margin
            // becomes 1.
            marginPos = i + 1;
            if (last) {
                puts("voltageMargin: No margin specified after -margin");
                return usage();
            }
            const ValueWord *m = findMargin(argv[i + 1]);
            if (m == nullptr) {
                printf("voltageMargin: Unknown margin specified %s.\n", argv[i + 1]);
                return usage();
            }
            margin = m->code;
            marginSeen = true;
        } else if (isSlotOption(word)) {
            if (last) {
                puts("voltageMargin: No slot specified after --slot.");
                return usage();
            }
            slot = strtol32(argv[i + 1]);
        } else {
            printf("voltageMargin: Unknown keyword %s.\n", word);
            return usage();
        }
    }

    // The slot may be left out, falling back to defaultSlot(), but a margin must be named.
    if (!marginSeen) {
        puts("voltageMargin: Not all required parameters specified. Need margin");
        return usage();
    }

    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("voltageMargin: sysModInit() failed.");
        return 1;
    }
    printf("Setting slot %d voltages to %s margin.\n", slot, argv[marginPos]);
    const int32_t rc = hilSetMarginVoltage(handle, 1, slot, margin);
    // Closed on success and failure alike; rc is saved first because it becomes the handler's
    // result.
    sysModClose(&handle);
    // The result is the whole report: no message follows a failure.
    return rc;
}
