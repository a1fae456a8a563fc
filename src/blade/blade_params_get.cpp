// getbladeparameters: not built yet.
#include "command.h"

#include <cstdio>

int32_t getBladeParam_help() { return kUsageResult; }

int32_t cmdgetBladeParameters(usage_fn, int32_t, char **) {
    puts("getbladeparameters: not built yet");
    return 1;
}
