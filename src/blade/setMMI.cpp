// setMMI: writes one byte, named by mmiDataTable, into one MMI register,
// named by mmiRegTable.
#include "command.h"
#include "hil.h"
#include "mmi_tables.h"

#include <cstdio>

int32_t setMMI_help() {
    puts("setMMI: USAGE");
    puts("         -reg    <reg_name> Listed below");
    puts("         -data   <data_name> Listed below");
    puts("  Example: setMMI -reg DIAG_STATUS -data DIAG_INIT");
    mmiPrintRegNames();
    mmiPrintDataNames();
    // Handlers return this value directly, so a usage error ends the command with 3.
    return kUsageResult;
}

int32_t cmdsetMMI(usage_fn usage, int32_t argc, char **argv) {
    uint8_t data = 0;
    uint32_t handle = 0;
    uint32_t reg = 0;

    // Options come in pairs, so i steps over the word and its value: with -reg A -data B, i is 1,
    // then 3. A repeated option overwrites the earlier one.
    for (int32_t i = 1; i < argc; i += 2) {
        const char *word = argv[i];
        // True when no value follows; both option branches test it before they read argv[i + 1].
        const bool last = (i == argc - 1);
        if (argBeginsWith(word, "-reg")) {
            if (last) {
                puts("setMMI: No command specified after -reg.");
                return usage();
            }
            const mmiReg_t *entry = mmiFirstNameBeginningWith(mmiRegTable, argv[i + 1]);
            if (entry == nullptr) {
                printf("setMMI: Unknown command %s.\n", argv[i + 1]);
                return usage();
            }
            reg = entry->code;
        } else if (argBeginsWith(word, "-data")) {
            if (last) {
                puts("setMMI: No value specified after -data.");
                return usage();
            }
            const mmiData_t *entry = mmiFirstNameBeginningWith(mmiDataTable, argv[i + 1]);
            if (entry == nullptr) {
                printf("setMMI: Unknown data %s.\n", argv[i + 1]);
                return usage();
            }
            data = entry->code;
        } else {
            printf("setMMI: Unknown keyword %s. should be -reg or -data\n", word);
            return usage();
        }
    }

    // Reached only after the whole command line has parsed, so no usage return has a handle to
    // close. A zero handle counts as failure even when the call returns 0.
    if (sysModInit_v1(&handle) != 0 || handle == 0) {
        puts("setMMI: sysModInit() failed.");
        return 1;
    }
    const int32_t rc = hilSetMMIData(handle, 8, reg, 1, &data);
    // The handle is closed before rc is looked at, so success and failure both release it.
    sysModClose(&handle);
    if (rc != 0) {
        printf("setMMIData: FAILED to complete, cmd %d, data 0x%x\n", static_cast<int>(reg),
               static_cast<unsigned>(data));
        return rc;
    }
    return 0;
}
