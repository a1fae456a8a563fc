// logdata: not built yet.
#include "command.h"

#include <cstdio>

int32_t cmdlogdata(usage_fn, int32_t, char **) {
    puts("logdata: not built yet");
    return 1;
}
