// savebladeparameters: not built yet.
#include "command.h"

#include <cstdio>

int32_t saveBladeParam_help() { return kUsageResult; }

int32_t cmdsaveBladeParameters(usage_fn, int32_t, char **) {
    puts("savebladeparameters: not built yet");
    return 1;
}
