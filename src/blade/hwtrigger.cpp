// hwtrigger: sets or clears the hardware trigger of one slot.
#include "command.h"
#include "hil.h"

#include <cstdio>

int32_t hwtrigger_help() {
    puts("hwtrigger: USAGE");
    puts("         -slot   Slot number to trigger (optional - default 0)");
    puts("         -state  1 to set trigger, 0 to clear trigger");
    puts("  Example: hwtrigger -slot 1 -state 1");
    return kUsageResult;
}

int32_t cmdhwtrigger(usage_fn usage, int32_t argc, char **argv) {
    uint32_t handle = 0;
    int32_t slot = defaultSlot();
    int32_t state = 0;

    if (argc == 1) return usage();

    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        const bool last = (i == argc - 1);
        if (isSlotOption(word)) {
            if (last) {
                puts("hwtrigger: No slot specified after --slot.");
                return usage();
            }
            slot = strtol32(argv[i + 1]);
        } else if (argBeginsWith(word, "-state")) {
            if (last) {
                puts("hwtrigger: No state specified after -state.");
                return usage();
            }
            state = strtol32(argv[i + 1]);
        } else {
            printf("hwtrigger: Unknown keyword %s.\n", word);
            return usage();
        }
    }

    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("hwtrigger: sysModInit() failed.");
        return 1;
    }
    sysCtrlTrigger_t request{};
    request.unit = 1;
    request.slot = slot;
    request.state = (state != 0) ? 1u : 0u;
    const int32_t rc = sysCtrlHWTrigger(handle, &request);
    sysModClose(&handle);
    if (rc != 0) {
        puts("hwtrigger: FAILED to complete");
        return rc;
    }
    return 0;
}
