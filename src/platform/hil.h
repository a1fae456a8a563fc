// The platform's hardware-access library, as the blade commands call it.
// On the blade this is the platform's own shared library; on a development
// machine the simulator in sim/ provides the same functions.
#pragma once

#include <cstdint>

// The request of sysCtrlHWTrigger: five 32-bit words in host byte order.
struct sysCtrlTrigger_t {
    uint32_t unit;   // At offset 0; always 1.
    int32_t slot;    // At offset 4.
    uint32_t rsvd8;  // At offset 8; hwtrigger holds it at 0.
    uint32_t rsvd12; // At offset 12; hwtrigger holds it at 0.
    uint32_t state;  // At offset 16; 1 sets the trigger, 0 clears it.
};
static_assert(sizeof(sysCtrlTrigger_t) == 20, "the trigger request is five words");

extern "C" {

int32_t sysModInit_v1(uint32_t *handle);
int32_t sysModClose(uint32_t *handle);

int32_t hilSetBladeBurnInData(uint32_t handle, int32_t unit, int32_t slot, int32_t offset, const char *data);
int32_t hilGetBladeBurnInData(uint32_t handle, int32_t unit, int32_t slot, int32_t offset, char *buf);
int32_t hilSetMarginVoltage(uint32_t handle, int32_t unit, int32_t slot, int32_t margin);
int32_t hilGetErrLogMode(uint32_t handle, int32_t unit, int32_t slot, int32_t *mode);
int32_t hilSetErrLogMode(uint32_t handle, int32_t unit, int32_t slot, int32_t mode);
int32_t hilGetReferenceClock(uint32_t handle, int32_t *state);
int32_t hilSetReferenceClock(uint32_t handle, int32_t state);
int32_t hilGetPLLSync(uint32_t handle, int32_t unit, int32_t slot, uint8_t *state);
int32_t sysCtrlGetCpSlot(uint32_t handle, int32_t *slot);
int32_t sysCtrlHWTrigger(uint32_t handle, sysCtrlTrigger_t *request);
int32_t hilGetMMIData(uint32_t handle, int32_t dev, uint32_t reg, uint32_t *count, uint8_t *value);
int32_t hilSetMMIData(uint32_t handle, int32_t dev, uint32_t reg, uint32_t count, const uint8_t *value);

} // extern "C"
