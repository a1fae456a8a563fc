// A platform that does nothing: every operation of the hardware-access and
// diag test-method libraries returns a fixed value and touches none of its
// arguments. The target form of hwx_cmd links against it where the blade's
// own libraries are absent, so that form is built, linked and run here.
//
// The module never opens (the handle stays 0), so each blade command stops at
// its "sysModInit() failed." line; no test method starts, so diagosc stops at
// its first sample, after the CPU clock lookup on /dev/platform.
//
// Each function of the list of platform operations is defined with the type
// the list gives, which must be the one of its header (a C function of
// another type does not compile), and returns the list's null result.
#include "diag.h"
#include "hil.h"
#include "platform_rows.h"

extern "C" {

#define PLATFORM_FUNCTION(name, type, nullResult, parameters, effect)                                                  \
    type name(KORVA_TYPES(parameters)) { return nullResult; }
#include "platform_ops.def"

} // extern "C"
