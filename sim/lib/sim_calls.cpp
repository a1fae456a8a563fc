/*
 * Reports the errors of the call log and fault check itself, so a failed log write does not stop
 * the call.
 */
#include "sim_calls.h"

#include "answers.h"
#include "call_log.h"
#include "faults.h"
#include "state_store.h"

#include <cstdarg>

namespace sim {

void say(const Error &e) { reportOnce("korvasim", e); }

void logged(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Error e;
    if (!logCallV(e, fmt, ap)) say(e);
    va_end(ap);
}

void loggedLine(const char *line, size_t n) {
    Error e;
    if (!logCallLine(e, line, n)) say(e);
}

bool faultedCall(FaultOp op, const CallArgs &args, int32_t *result) {
    if (loadedWithoutFaults()) return false;
    Error e;
    const bool failed = faulted(op.name, args, result, e);
    // Said even on false: an answer queue that has run out reports it while the call goes on.
    say(e);
    return failed;
}

} // namespace sim
