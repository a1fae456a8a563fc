// burninlogmode: not built yet.
#include "command.h"

#include <cstdio>

int32_t burninLogMode_help() { return kUsageResult; }

int32_t cmdburninLogMode(usage_fn, int32_t, char **) {
    puts("burninlogmode: not built yet");
    return 1;
}
