// The contract between the dispatcher, the command handlers and their usage
// functions, and the helpers every command shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A usage function prints its lines with puts and returns 3.
using usage_fn = int32_t (*)();
// A handler gets its entry's usage function (or nullptr), argc and argv as the
// process received them, and returns the exit status.
using handler_fn = int32_t (*)(usage_fn usage, int32_t argc, char **argv);

inline constexpr int32_t kUsageResult = 3;

// The matchers below compare by hand rather than through strncmp, strlen or
// memcmp: every C library function a command calls costs it a lazy binding
// at its first call, which is most of what a command's start-up adds to the
// loader's (docs/startup.md, "Where the instructions go").

// Whether the argument begins with the given text: an option word matches
// by prefix ("-slots" is -slot; "-slo" is not).
constexpr bool argBeginsWith(const char *arg, const char *prefix) {
    for (; *prefix != '\0'; ++arg, ++prefix) {
        if (*arg != *prefix) return false; // This also stops where the argument ends first.
    }
    return true;
}

// The same for a table's word (a view: its length is known, no strlen).
constexpr bool argBeginsWith(const char *arg, std::string_view prefix) {
    for (const char c : prefix) {
        if (*arg != c) return false;
        ++arg;
    }
    return true;
}

// Whether the argument is exactly the given word.
constexpr bool argIs(const char *arg, std::string_view word) {
    return argBeginsWith(arg, word) && arg[word.size()] == '\0';
}

// The slot option goes by two names, each matched by prefix.
constexpr bool isSlotOption(const char *word) { return argBeginsWith(word, "-slot") || argBeginsWith(word, "--slot"); }

// The first entry of a word table whose word begins the argument
// (case-sensitive; the table's order decides between words that share a
// start), or nullptr. Entry has a std::string_view member named word.
template <typename Entry, std::size_t N>
constexpr const Entry *firstWordBeginningArg(const std::array<Entry, N> &table, const char *arg) {
    for (const Entry &e : table) {
        if (argBeginsWith(arg, e.word)) return &e;
    }
    return nullptr;
}

// strtol base 10, clamped to the signed 32-bit limits as on the 32-bit target.
int32_t strtol32(const char *text);

// The default slot: KORVA_SLOTNO converted base 10, or 0 when unset.
int32_t defaultSlot();
// The environment main was started with, where defaultSlot and
// environmentValue look (else they ask getenv). Of the commands only diagosc
// changes the environment (for its test method), and it takes no default
// slot.
void useEnvironment(char **envp);
// The value of the first NAME=VALUE entry of that environment, or nullptr;
// nameEq is "NAME=". Searched by hand: a command that looks up nothing else
// would bind getenv for this alone (docs/startup.md).
const char *environmentValue(std::string_view nameEq);

// Handlers and usage functions of the command table, one pair a line of
// commands.def.
#define COMMAND(link, handler, usage)                                                                                  \
    int32_t handler(usage_fn, int32_t, char **);                                                                       \
    int32_t usage();
#define COMMAND_WITHOUT_USAGE(link, handler) int32_t handler(usage_fn, int32_t, char **);
#include "commands.def"
#undef COMMAND
#undef COMMAND_WITHOUT_USAGE

// Runs the command table's dispatch on argc/argv; main returns its result.
int32_t dispatch(int32_t argc, char **argv);

// The name the program was started under without its directory ("" when
// there is none).
const char *invokedBaseName(int32_t argc, char **argv);
// Puts a placeholder on each of descriptors 0, 1 and 2 that is closed: /dev/null,
// opened so that using it fails. False when /dev/null cannot be opened.
bool takeClosedStandardDescriptors();
// True when descriptor fd (0, 1 or 2) holds such a placeholder: /dev/null
// open the way takeClosedStandardDescriptors opens it there.
bool isStandardPlaceholder(int fd);
// A handler's result as the exit status: a nonzero result whose low eight
// bits are zero would be seen as success, and becomes 255.
int32_t exitStatusOf(int32_t result);
// Writes out and closes standard output. When that or an earlier write
// failed, prints "NAME: write error: REASON" on standard error and returns
// 255, or status when that is already a failure.
int32_t finishStandardOutput(const char *name, int32_t status);
