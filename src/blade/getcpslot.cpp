// getcpslot: prints the slot of the control processor.
#include "command.h"
#include "hil.h"

#include <cstdio>

int32_t cmdgetCPSlot(usage_fn, int32_t, char **) {
    int32_t slot = 2;
    uint32_t handle = 0;
    // This command looks only at the low eight bits of the open's result.
    const int32_t opened = sysModInit_v1(&handle);
    if ((static_cast<uint32_t>(opened) & 0xffu) != 0 || handle == 0) {
        puts("getCPSlot: sysModInit() failed.");
        return 1;
    }
    const int32_t rc = sysCtrlGetCpSlot(handle, &slot);
    sysModClose(&handle);
    if (rc != 0) {
        puts("getCPSlot: FAILED to complete");
        return rc;
    }
    printf("getCPSlot: slot %d\n", slot);
    return 0;
}
