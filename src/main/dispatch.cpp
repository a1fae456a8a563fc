// The command table and the dispatch on the invocation name.
#include "command.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

struct CmdEntry {
    std::string_view link; // Matched, ignoring case, as a prefix of the base name.
    handler_fn handler;
    usage_fn usage; // Null for a command without a usage text.
};

// One entry a line of commands.def, in its order.
#define COMMAND(link, handler, usage) CmdEntry{#link, handler, usage},
#define COMMAND_WITHOUT_USAGE(link, handler) CmdEntry{#link, handler, nullptr},
constexpr std::array availCmds{
#include "commands.def"
};
#undef COMMAND
#undef COMMAND_WITHOUT_USAGE

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the invoked name begins with the link name, ignoring ASCII case
// (strncasecmp in the C locale, compared by hand: see argBeginsWith).
constexpr bool nameBeginsWithNoCase(const char *name, std::string_view link) {
    for (const char c : link) {
        if (*name == '\0' || lowerAscii(*name) != lowerAscii(c)) return false;
        ++name;
    }
    return true;
}
static_assert(nameBeginsWithNoCase("GetCpSlot.sh", "getcpslot"));
static_assert(!nameBeginsWithNoCase("getcp", "getcpslot"));

// The matching rule selects at most one entry only while no link name is a
// prefix of another.
constexpr bool noLinkIsPrefixOfAnother() {
    for (size_t i = 0; i < availCmds.size(); ++i)
        for (size_t j = 0; j < availCmds.size(); ++j)
            // (The link names are string literals: each view ends before a '\0'.)
            if (i != j && nameBeginsWithNoCase(availCmds[j].link.data(), availCmds[i].link)) return false;
    return true;
}
static_assert(noLinkIsPrefixOfAnother(), "a link name is a prefix of another");

} // namespace

int32_t dispatch(int32_t argc, char **argv) {
    // No argument vector at all: nothing to select by, refused like an unknown name.
    const char *base = invokedBaseName(argc, argv);

    for (const CmdEntry &entry : availCmds) {
        if (nameBeginsWithNoCase(base, entry.link)) return entry.handler(entry.usage, argc, argv);
    }
    printf(" %s Can not call directly, must call through links named:\n", base);
    puts(
        "hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, "
        "saveBladeParameters, logData orgetPLLStatus");
    return 1;
}
