#include "command.h"

#include <cstdlib>

int32_t strtol32(const char *text) {
    // As strtol in the C locale: leading white space, an optional sign, then
    // decimal digits up to the first other character; out of range clamps.
    // Done by hand: the C library's strtol costs more than most commands.
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = (*p == '-');
    if (*p == '-' || *p == '+') ++p;
    const uint32_t limit = negative ? 0x80000000u : 0x7fffffffu;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint32_t>(*p - '0');
        if (v > (limit - digit) / 10u) {
            v = limit; // saturated; the remaining digits change nothing
            break;
        }
        v = v * 10u + digit;
    }
    return negative ? static_cast<int32_t>(0u - v) : static_cast<int32_t>(v);
}

int32_t defaultSlot() {
    const char *env = getenv("KORVA_SLOTNO");
    return env ? strtol32(env) : 0;
}
