// burninlogmode: sets or reads how the burn-in error log of one slot manages
// its entries.
#include "command.h"
#include "hil.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

struct ModeWord {
    std::string_view word; // matched as a prefix of the value, case-sensitive
    int32_t code;          // the mode code of hilSetErrLogMode/hilGetErrLogMode
};

constexpr std::array<ModeWord, 2> modeWords{{
    {"WRAP", 1},
    {"FIRST_IN", 2},
}};

// In the mode word, asks for a read; hilGetErrLogMode overwrites it.
constexpr int32_t kReadMarker = 999;
static_assert(kReadMarker != modeWords[0].code && kReadMarker != modeWords[1].code,
              "the read marker is no mode code");

constexpr int32_t kFirstIn = 2; // read back, every other code is reported as WRAP

} // namespace

int32_t burninLogMode_help() {
    puts("burninLogMode: USAGE");
    puts("         -mode  <WRAP, FIRST_IN> which log entry management");
    puts("         --slot    <slot> Slot to apply the log mode (OPTIONAL)");
    puts("         -get     <get> outputs current setting for the log mode (OPTIONAL)");
    puts("  Example: burninLogMode --slot 3 -mode FIRST_IN");
    puts("  Example: burninLogMode --slot 3 -get");
    return kUsageResult;
}

int32_t cmdburninLogMode(usage_fn usage, int32_t argc, char **argv) {
    uint32_t handle = 0;
    int32_t mode = 2;
    int32_t slot = defaultSlot();
    bool requestSeen = false;

    if (argc == 1) return usage();

    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        const bool last = (i == argc - 1);
        if (optionIs(word, "-mode")) {
            if (last) {
                puts("burninLogMode: No mode specified after -mode");
                return usage();
            }
            const std::string_view value = argv[i + 1];
            bool known = false;
            for (const ModeWord &m : modeWords) {
                if (value.starts_with(m.word)) {
                    mode = m.code;
                    known = true;
                    break;
                }
            }
            if (!known) {
                printf("burninLogMode: Unknown mode specified %s.\n", argv[i + 1]);
                return usage();
            }
            requestSeen = true;
        } else if (optionIs(word, "-slot") || optionIs(word, "--slot")) {
            if (last) {
                puts("burninLogMode: No slot specified after --slot.");
                return usage();
            }
            slot = strtol32(argv[i + 1]);
        } else if (optionIs(word, "-get")) {
            // Takes no value, yet the word after it is skipped with the pair.
            mode = kReadMarker;
            requestSeen = true;
        } else {
            printf("burninLogMode: Unknown keyword %s.\n", word);
            return usage();
        }
    }

    if (!requestSeen) {
        puts("burninLogMode: Not all required parameters specified. Need mode");
        return usage();
    }

    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("burninLogMode: sysModInit() failed.");
        return 1;
    }
    int32_t rc = 0;
    if (mode == kReadMarker) {
        rc = hilGetErrLogMode(handle, 1, slot, &mode);
        if (rc != 0)
            puts("burninLogMode: Get failed");
        else
            puts(mode == kFirstIn ? "burninLogMode: FIRST_IN" : "burninLogMode: WRAP");
    } else {
        rc = hilSetErrLogMode(handle, 1, slot, mode);
        if (rc != 0) puts("burninLogMode: Set failed");
    }
    sysModClose(&handle);
    return rc;
}
