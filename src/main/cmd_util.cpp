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
            v = limit; // Saturated: the remaining digits change nothing.
            break;
        }
        v = v * 10u + digit;
    }
    return negative ? static_cast<int32_t>(0u - v) : static_cast<int32_t>(v);
}

namespace {
char **g_environment = nullptr; // Main's environment, when main ran.
} // namespace

void useEnvironment(char **envp) { g_environment = envp; }

const char *environmentValue(std::string_view nameEq) {
    if (g_environment == nullptr) { // A command was called without main.
        char name[32] = {};
        if (nameEq.size() > sizeof name) return nullptr;
        nameEq.substr(0, nameEq.size() - 1).copy(name, sizeof name - 1);
        return getenv(name);
    }
    for (char **entry = g_environment; *entry != nullptr; ++entry) {
        if (argBeginsWith(*entry, nameEq)) return *entry + nameEq.size();
    }
    return nullptr;
}

int32_t defaultSlot() {
    const char *env = environmentValue("KORVA_SLOTNO=");
    return env ? strtol32(env) : 0;
}
