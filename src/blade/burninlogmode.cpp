// burninlogmode: sets or reads how the burn-in error log of one slot manages
// its entries.
#include "command.h"
#include "hil.h"
#include "value_words.h"

#include <cstdio>

namespace {

// In the mode word, asks for a read; hilGetErrLogMode overwrites it.
constexpr int32_t kReadMarker = 999;
static_assert(kReadMarker != modeWords[0].code && kReadMarker != modeWords[1].code, "the read marker is no mode code");

// Read back, FIRST_IN is reported as such and every other code as WRAP.
constexpr int32_t kFirstIn = modeWords[1].code;

// Opens the module, reads (mode holds the read marker) or writes the mode,
// reports, closes, and returns the operation's result.
int32_t readOrWriteLogMode(int32_t slot, int32_t mode) {
    uint32_t handle = 0;
    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("burninLogMode: sysModInit() failed.");
        return 1;
    }
    int32_t rc = 0;
    if (mode == kReadMarker) {
        rc = hilGetErrLogMode(handle, 1, slot, &mode);
        if (rc != 0) puts("burninLogMode: Get failed");
        else puts(mode == kFirstIn ? "burninLogMode: FIRST_IN" : "burninLogMode: WRAP");
    } else {
        rc = hilSetErrLogMode(handle, 1, slot, mode);
        if (rc != 0) puts("burninLogMode: Set failed");
    }
    sysModClose(&handle);
    return rc;
}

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
    int32_t mode = 2;
    int32_t slot = defaultSlot();
    bool requestSeen = false;

    if (argc == 1) return usage();

    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        const bool last = (i == argc - 1);
        if (argBeginsWith(word, "-mode")) {
            if (last) {
                puts("burninLogMode: No mode specified after -mode");
                return usage();
            }
            // WRAP is tried first.
            const ValueWord *m = firstWordBeginningArg(modeWords, argv[i + 1]); // It may be a prefix.
            if (m == nullptr) {
                printf("burninLogMode: Unknown mode specified %s.\n", argv[i + 1]);
                return usage();
            }
            mode = m->code;
            requestSeen = true;
        } else if (isSlotOption(word)) {
            if (last) {
                puts("burninLogMode: No slot specified after --slot.");
                return usage();
            }
            slot = strtol32(argv[i + 1]);
        } else if (argBeginsWith(word, "-get")) {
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

    return readOrWriteLogMode(slot, mode);
}
