// setMMI: not built yet.
#include "command.h"

#include <cstdio>

int32_t setMMI_help() { return kUsageResult; }

int32_t cmdsetMMI(usage_fn, int32_t, char **) {
    puts("setMMI: not built yet");
    return 1;
}
