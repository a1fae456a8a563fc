// referenceclock: switches the blade's reference clock on or off, or reads it.
#include "command.h"
#include "hil.h"
#include "value_words.h"

#include <cstdio>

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
        if (rc != 0) puts("referenceClock: Get failed.");
        else printf("Reference clock is %s\n", state != 0 ? "ON" : "OFF");
        sysModClose(&handle);
        return rc;
    }

    // Matched as a prefix of the argument, ON tried first.
    const ValueWord *c = firstWordBeginningArg(clockWords, argv[1]);
    if (c == nullptr) {
        printf("referenceClock: Invalid option %s\n", argv[1]);
        const int32_t result = usage();
        sysModClose(&handle);
        return result;
    }

    state = c->code;
    printf("Setting reference clock %s\n", argv[1]);
    const int32_t rc = hilSetReferenceClock(handle, state);
    if (rc != 0) puts("referenceClock: Set failed");
    sysModClose(&handle);
    return rc;
}
