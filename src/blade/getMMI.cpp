// getMMI: reads the byte of one MMI register, named by mmiRegTable.
#include "command.h"
#include "hil.h"
#include "mmi_tables.h"

#include <cstdio>

int32_t getMMI_help() {
    puts("getMMI: USAGE");
    puts("         -reg    <reg_name> Listed below");
    puts("  Example: getMMI -reg DIAG_STATUS");
    puts("   getMMIData: 48 (0x30)");
    mmiPrintRegNames();
    return kUsageResult;
}

int32_t cmdgetMMI(usage_fn usage, int32_t argc, char **argv) {
    uint32_t count = 1;
    uint8_t value = 0;
    uint32_t handle = 0;
    uint32_t reg = 0;

    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        if (!argBeginsWith(word, "-reg")) {
            printf("getMMI: Unknown keyword %s. use -reg\n", word);
            return usage();
        }
        if (i == argc - 1) {
            puts("getMMI: No command specified after -reg.");
            return usage();
        }
        const mmiReg_t *entry = mmiFirstNameBeginningWith(mmiRegTable, argv[i + 1]);
        if (entry == nullptr) {
            printf("getMMI: Unknown command %s.\n", argv[i + 1]);
            return usage();
        }
        reg = entry->code;
    }

    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("getMMI: sysModInit() failed.");
        return 1;
    }
    const int32_t rc = hilGetMMIData(handle, 8, reg, &count, &value);
    sysModClose(&handle);
    if (rc != 0) {
        puts("getMMIData: FAILED to complete");
        return rc;
    }
    printf("getMMIData: %d (0x%2x)\n", static_cast<int>(value), static_cast<unsigned>(value));
    return 0;
}
