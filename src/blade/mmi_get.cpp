// getMMI: not built yet.
#include "command.h"

#include <cstdio>

int32_t getMMI_help() { return kUsageResult; }

int32_t cmdgetMMI(usage_fn, int32_t, char **) {
    puts("getMMI: not built yet");
    return 1;
}
