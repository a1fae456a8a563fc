// A platform that does nothing: every operation of the hardware-access and
// diag test-method libraries returns a fixed value and touches none of its
// arguments. The target form of hwx_cmd links against it where the blade's
// own libraries are absent, so that form is built, linked and run here.
//
// The module never opens (the handle stays 0), so each blade command stops at
// its "sysModInit() failed." line; no test method starts, so diagosc stops at
// its first sample, after the CPU clock lookup on /dev/platform.
#include "diag.h"
#include "hil.h"

extern "C" {

int32_t sysModInit_v1(uint32_t *) { return 0; }
int32_t sysModClose(uint32_t *) { return 0; }

int32_t hilSetBladeBurnInData(uint32_t, int32_t, int32_t, int32_t, const char *) { return 0; }
int32_t hilGetBladeBurnInData(uint32_t, int32_t, int32_t, int32_t, char *) { return 0; }
int32_t hilSetMarginVoltage(uint32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t hilGetErrLogMode(uint32_t, int32_t, int32_t, int32_t *) { return 0; }
int32_t hilSetErrLogMode(uint32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t hilGetReferenceClock(uint32_t, int32_t *) { return 0; }
int32_t hilSetReferenceClock(uint32_t, int32_t) { return 0; }
int32_t hilGetPLLSync(uint32_t, int32_t, int32_t, uint8_t *) { return 0; }
int32_t sysCtrlGetCpSlot(uint32_t, int32_t *) { return 0; }
int32_t sysCtrlHWTrigger(uint32_t, sysCtrlTrigger_t *) { return 0; }
int32_t hilGetMMIData(uint32_t, int32_t, uint32_t, uint32_t *, uint8_t *) { return 0; }
int32_t hilSetMMIData(uint32_t, int32_t, uint32_t, uint32_t, const uint8_t *) { return 0; }

FILE *diagOpenTmethod(const char *) { return nullptr; }
int32_t diagSendparamToTmethod(FILE *, const char *, const char *) { return -1; }

} // extern "C"
