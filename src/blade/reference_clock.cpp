// referenceclock: not built yet.
#include "command.h"

#include <cstdio>

int32_t referenceClock_help() { return kUsageResult; }

int32_t cmdreferenceClock(usage_fn, int32_t, char **) {
    puts("referenceclock: not built yet");
    return 1;
}
