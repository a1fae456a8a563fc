// voltagemargin: not built yet.
#include "command.h"

#include <cstdio>

int32_t voltageMargin_help() { return kUsageResult; }

// Ignores its arguments and returns 1, which the caller sees as failure.
int32_t cmdvoltageMargin(usage_fn, int32_t, char **) {
    puts("voltagemargin: not built yet");
    return 1;
}
