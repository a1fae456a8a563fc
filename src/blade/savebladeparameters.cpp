// savebladeparameters: stores a short text at a byte offset of a slot's
// non-volatile parameter record, to carry it across power cycles.
#include "command.h"
#include "hil.h"

#include <cstdio>
#include <cstring>

namespace {
// The text and its terminator fit in the 127-byte buffer: at most 126 characters.
constexpr uint32_t kMaxEnd = 126;
} // namespace

int32_t saveBladeParam_help() {
    puts("saveBladeParameters: USAGE saveBladeParameters [ --slot <slot_number>]");
    puts(" Stores upto 127 chracters of data in non-volitile storage");
    puts(" to support testing across power cycles.");
    puts("  --slot <slot_number>   Slot to save parameters from (OPTIONAL) default KORVA_SLOTNO");
    puts("  -offset <byte_offset> Offset from beginning of memory (OPTIONAL) default = 0");
    puts("  -data <string>        String to store at the offset\n");
    puts("  Example: saveBladeParameters --slot 3 -offset 20 -data \"$run_number\"");
    return kUsageResult;
}

// The option scan and the store in the order the system gives them, in one
// function so that it reads as they are given.
// NOLINTNEXTLINE(readability-function-size)
int32_t cmdsaveBladeParameters(usage_fn usage, int32_t argc, char **argv) {
    char data[kMaxEnd + 1] = {};
    uint32_t textLen = 0;
    int32_t offset = 0;
    uint32_t handle = 0;
    int32_t slot = defaultSlot();

    for (int32_t i = 1; i < argc;) {
        const char *word = argv[i];
        const bool last = (i == argc - 1);
        if (isSlotOption(word)) {
            if (last) {
                puts("saveBladeParameters: No slot specified after --slot.");
                return usage();
            }
            slot = strtol32(argv[i + 1]);
            i += 2;
        } else if (argBeginsWith(word, "-offset")) {
            if (last) {
                puts("saveBladeParameters: No offset specified after -offset.");
                return usage();
            }
            offset = strtol32(argv[i + 1]);
            i += 2;
        } else if (argBeginsWith(word, "-data")) {
            if (last) {
                puts("saveBladeParameters: No data specified after -data.");
                return usage();
            }
            // Every word to the end is text, joined with nothing between.
            // (Measured and copied by hand, as the matchers of command.h
            // compare.)
            for (int32_t j = i + 1; j < argc; ++j) {
                // Counted no further than the record: a longer word is too
                // much data whatever the rest of its length.
                size_t len = 0;
                while (len <= kMaxEnd && argv[j][len] != '\0') ++len;
                // offset + length is tested as an unsigned sum, so a negative
                // offset larger than the text wraps and fails. The text itself
                // must also fit the buffer, whatever the offset.
                if (len > kMaxEnd - textLen ||
                    static_cast<uint32_t>(offset) + textLen + static_cast<uint32_t>(len) > kMaxEnd) {
                    puts(
                        "saveBladeParameters: too much data to store. Must be less than 127 "
                        "characters");
                    return usage();
                }
                for (size_t k = 0; k < len; ++k) data[textLen + k] = argv[j][k];
                textLen += static_cast<uint32_t>(len);
            }
            break;
        } else {
            printf("saveBladeParameters: Unknown keyword %s.\n", word);
            return usage();
        }
    }

    // The text goes at the offset and ends inside the first 127 bytes of the
    // record: an offset outside them never reaches the store.
    if (offset < 0 || static_cast<uint32_t>(offset) > kMaxEnd) {
        printf("saveBladeParameters: offset %d is outside the record (0 to 126)\n", offset);
        return usage();
    }
    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("saveBladeParameters: sysModInit() failed.");
        return 1;
    }
    const int32_t rc = hilSetBladeBurnInData(handle, 1, slot, offset, data);
    if (rc != 0) {
        printf("saveBladeParameters: storage in hardware failed for slot %d\n", slot);
    }
    sysModClose(&handle);
    return rc;
}
