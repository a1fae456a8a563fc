// diagosc: not built yet.
#include "command.h"

#include <cstdio>

int32_t cmddiagOSC(usage_fn, int32_t, char **) {
    puts("diagosc: not built yet");
    return 1;
}
