// spinfab: not built yet.
#include "command.h"

#include <cstdio>

int32_t cmdSpinFabTest(usage_fn, int32_t, char **) {
    puts("spinfab: not built yet");
    return 1;
}
