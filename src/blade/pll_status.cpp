// getpllstatus: not built yet.
#include "command.h"

#include <cstdio>

int32_t getPLLStatus_help() { return kUsageResult; }

int32_t cmdgetPLLStatus(usage_fn, int32_t, char **) {
    puts("getpllstatus: not built yet");
    return 1;
}
