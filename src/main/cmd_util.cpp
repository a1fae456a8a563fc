#include "command.h"

#include <cstdlib>

int32_t strtol32(const char *text) {
    const long v = strtol(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t defaultSlot() {
    const char *env = getenv("KORVA_SLOTNO");
    return env ? strtol32(env) : 0;
}
