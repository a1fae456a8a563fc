// getbladeparameters: prints the text of a slot's non-volatile parameter
// record, read from its start.
#include "command.h"
#include "hil.h"

#include <cstdio>

int32_t getBladeParam_help() {
    puts("getBladeParameters: USAGE getBladeParameters [ --slot <slot_number>]");
    puts(" Outputs the stored parameter from non-volitile storage");
    puts(" to support testing across power cycles.");
    puts("  --slot <slot_number> Slot to get parameters from (OPTIONAL)\n");
    puts("  Example: getBladeParameters --slot 3");
    return kUsageResult;
}

int32_t cmdgetBladeParameters(usage_fn usage, int32_t argc, char **argv) {
    char buf[128] = {};
    uint32_t handle = 0;
    int32_t slot = defaultSlot();

    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        if (!isSlotOption(word)) {
            printf("getBladeParameters: Unknown keyword %s.\n", word);
            return usage();
        }
        if (i == argc - 1) {
            puts("getBladeParameters: No slot specified after --slot.");
            return usage();
        }
        slot = strtol32(argv[i + 1]);
    }

    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("getBladeParameters: sysModInit() failed.");
        return 1;
    }
    const int32_t rc = hilGetBladeBurnInData(handle, 1, slot, 0, buf);
    if (rc == 0) {
        buf[sizeof buf - 1] = '\0'; // The print never reads past the buffer.
        puts(buf);
    } else {
        printf("getBladeParameters: retreival from hardare failed for slot %d\n", slot);
    }
    sysModClose(&handle);
    return rc;
}
